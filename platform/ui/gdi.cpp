/*
 * Carries out the drawing calls of device contexts with QPainter and keeps bitmaps as QImage. A
 * context either borrows the painter of a window being painted or, as a memory context, opens its
 * own painter on the bitmap selected into it; without a painter nothing is drawn. Selected fonts,
 * pens, brushes and bitmaps are held as plain pointers, so they must outlive their selection. A
 * memory context needs CreateCompatibleDC first, then a bitmap that already has an image, then the
 * drawing. Points are logical: the window origin is applied to the painter as a shift and
 * subtracted by hand where pixels are read from an image.
 */
#include "platform/ui/gdi.h"

#include <QFontMetrics>
#include <map>
#include <mutex>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())); }

// Compares names without regard to case; "MS Sans" matches as a prefix, the others in full. A null
// or empty name gives the sans face, and an unlisted name passes through unchanged for Qt to
// resolve.
QString MapFontFace(const char* face) {
  QString f = QString::fromLocal8Bit(face ? face : "");
  if (f.isEmpty() || f.compare("Arial", Qt::CaseInsensitive) == 0 || f.startsWith("MS Sans", Qt::CaseInsensitive) ||
      f.compare("Tahoma", Qt::CaseInsensitive) == 0 || f.compare("Verdana", Qt::CaseInsensitive) == 0)
    return "Liberation Sans";
  if (f.compare("Times New Roman", Qt::CaseInsensitive) == 0) return "Liberation Serif";
  if (f.compare("Courier New", Qt::CaseInsensitive) == 0) return "Liberation Mono";
  return f;
}

BOOL CBitmap::LoadBitmap(UINT id) {
  image_ = LoadBitmapResource(int(id));
  // One pixel format without alpha, as in CreateFromImage; CreateTransparentBitmap is the creator
  // that keeps an alpha channel.
  if (!image_.isNull() && image_.format() != QImage::Format_RGB32)
    image_ = image_.convertToFormat(QImage::Format_RGB32);
  return image_.isNull() ? FALSE : TRUE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  // A refused size leaves the previous image in place.
  if (width <= 0 || height <= 0) return FALSE;
  image_ = QImage(width, height, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  image_.fill(Qt::black);
  return TRUE;
}

BOOL CBitmap::CreateFromImage(const QImage& image) {
  image_ = image.convertToFormat(QImage::Format_RGB32);
  return image_.isNull() ? FALSE : TRUE;
}

BOOL CBitmap::CreateTransparentBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return FALSE;
  image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
  return TRUE;
}

BOOL CFont::CreateFont(int height, int, int, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut, BYTE,
                       BYTE, BYTE, BYTE, BYTE, const char* face) {
  font_ = QFont(MapFontFace(face));
  // Height 16 gives 14 pixels, 1 gives 0 and is raised to 1, and -12 gives 12. Height 0 sets no
  // size, so Qt's default size stays.
  if (height != 0) {
    // A positive height is the cell height; the character height is about 7/8 of it here.
    int px = height > 0 ? std::max(1, height * 7 / 8) : -height;
    font_.setPixelSize(px);
  }
  // Three steps only: 700 and up is bold, 1 to 399 light, and the rest normal, so 0 and 600 both
  // come out normal.
  font_.setWeight(weight >= FW_BOLD ? QFont::Bold : (weight > 0 && weight < FW_NORMAL ? QFont::Light : QFont::Normal));
  font_.setItalic(italic != 0);
  font_.setUnderline(underline != 0);
  font_.setStrikeOut(strikeOut != 0);
  valid_ = true;
  return TRUE;
}

BOOL CFont::CreatePointFont(int tenths, const char* face) {
  font_ = QFont(MapFontFace(face));
  // The size is in tenths of a point: 85 gives 8.5 points.
  font_.setPointSizeF(tenths / 10.0);
  valid_ = true;
  return TRUE;
}

BOOL CPen::CreatePen(int, int width, COLORREF colour) {
  pen_ = QPen(ToQColor(colour));
  // Width 0 becomes one pixel.
  pen_.setWidth(std::max(1, width));
  return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
  brush_ = QBrush(ToQColor(colour));
  return TRUE;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
  // The right and bottom edges lie outside: (10, 10, 30, 20) covers 20 by 10 pixels. Reversed
  // edges give an empty region, not a negative size.
  region_ = QRegion(l, t, std::max(0, r - l), std::max(0, b - t));
  return TRUE;
}

BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
  region_ = QRegion(QRect(l, t, std::max(0, r - l), std::max(0, b - t)), QRegion::Ellipse);
  return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 3) return FALSE;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  region_ = QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  return TRUE;
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  // Both operands are copied before region_ is written, so this region may itself be one of them.
  // A null operand counts as empty.
  QRegion ra = a ? a->region_ : QRegion();
  QRegion rb = b ? b->region_ : QRegion();
  switch (mode) {
    case RGN_AND: region_ = ra.intersected(rb); break;
    case RGN_OR: region_ = ra.united(rb); break;
    case RGN_XOR: region_ = ra.xored(rb); break;
    case RGN_DIFF: region_ = ra.subtracted(rb); break;
    case RGN_COPY: region_ = ra; break;
    // An unknown mode leaves the region as it was.
    default: return RGN_ERROR;
  }
  if (region_.isEmpty()) return NULLREGION;
  return region_.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

CDC::~CDC() { DeleteDC(); }

BOOL CDC::CreateCompatibleDC(CDC*) {
  DeleteDC();
  memory_ = true;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  // A window's painter is shared with the rest of its paint: give it back unshifted.
  if (!memory_ && painter_ && !origin_.isNull()) painter_->translate(origin_);
  // The context's own painter must end while its bitmap still exists, so this comes before the
  // bitmap is let go.
  own_.reset();
  // In a memory context painter_ pointed into own_ and would dangle now. A borrowed window painter
  // is kept.
  if (memory_) painter_ = nullptr;
  memory_ = false;
  bitmap_ = nullptr;
  origin_ = QPoint();
  return TRUE;
}

// Opens a painter on the selected bitmap. A new QPainter starts with Qt's defaults, so the
// selected font, pen, brush and origin are applied again here. With no bitmap, or one without an
// image, the context is left without a painter.
void CDC::BeginOnBitmap() {
  // An image takes one active painter at a time, so the old one ends first, even when the same
  // bitmap is selected again.
  own_.reset();
  painter_ = nullptr;
  if (bitmap_ && !bitmap_->IsNull()) {
    own_ = std::make_unique<QPainter>(&bitmap_->Image());
    painter_ = own_.get();
    if (font_) painter_->setFont(font_->Font());
    if (pen_) painter_->setPen(pen_->Pen());
    if (brush_) painter_->setBrush(brush_->Brush());
    if (!origin_.isNull()) painter_->translate(-origin_);
  }
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = bitmap_;
  // Only a memory context takes a bitmap; a window context ignores the call.
  if (!memory_) return old;
  own_.reset();  // finish drawing on the old bitmap before it is read elsewhere
  bitmap_ = bitmap;
  BeginOnBitmap();
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  CFont* old = font_;
  font_ = font;
  // The painter copies the font now, so changing the font object later shows only after it is
  // selected again.
  if (painter_ && font) painter_->setFont(font->Font());
  return old;
}

CPen* CDC::SelectObject(CPen* pen) {
  CPen* old = pen_;
  pen_ = pen;
  // Selecting back "no pen" (the context's first one) gives the painter its default pen again.
  if (painter_) painter_->setPen(pen ? pen->Pen() : QPen());
  return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  CBrush* old = brush_;
  brush_ = brush;
  if (painter_) painter_->setBrush(brush ? brush->Brush() : QBrush());
  return old;
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF colour) {
  if (painter_) painter_->fillRect(x, y, w, h, ToQColor(colour));
  // The fill colour stays as the background colour for later opaque text, even when nothing could
  // be drawn.
  bk_ = colour;
}

void CDC::FillRect(const RECT& r, CBrush* brush) {
  if (painter_ && brush) painter_->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush->Brush());
}

BOOL CDC::FillRgn(const CRgn* region, CBrush* brush) {
  if (!painter_ || !region || !brush) return FALSE;
  // The rectangles of a QRegion do not overlap, so a translucent brush covers each pixel once.
  for (const QRect& r : region->Region()) painter_->fillRect(r, brush->Brush());
  return TRUE;
}

// The raster operation is not read; the source is drawn as an image. With the source origin at
// (10, 0), sx 10 reads pixel column 0.
BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD) {
  if (!painter_ || !src || !src->bitmap_ || src->bitmap_->IsNull()) return FALSE;
  // Drawing the source bitmap while its own painter is open is fine for QImage in Qt 6.
  painter_->drawImage(QPoint(x, y), src->bitmap_->Image(), QRect(QPoint(sx, sy) - src->origin_, QSize(w, h)));
  return TRUE;
}

BOOL CDC::MaskedBitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, CDC* mask, int mx, int my) {
  if (!painter_ || w <= 0 || h <= 0 || !src || !src->bitmap_ || src->bitmap_->IsNull() || !mask || !mask->bitmap_ ||
      mask->bitmap_->IsNull())
    return FALSE;
  const QImage& si = src->bitmap_->Image();
  const QImage& mi = mask->bitmap_->Image();
  QPoint s0 = QPoint(sx, sy) - src->origin_, m0 = QPoint(mx, my) - mask->origin_;
  // The result is gathered in a transparent piece and drawn in one go, so pixels left untouched
  // here keep the destination.
  QImage piece(w, h, QImage::Format_ARGB32_Premultiplied);
  piece.fill(Qt::transparent);
  for (int j = 0; j < h; ++j) {
    auto* out = reinterpret_cast<QRgb*>(piece.scanLine(j));
    for (int i = 0; i < w; ++i) {
      QPoint sp = s0 + QPoint(i, j), mp = m0 + QPoint(i, j);
      // Points outside the source or the mask are skipped, which also keeps the destination there.
      if (!si.valid(sp) || !mi.valid(mp)) continue;
      if ((mi.pixel(mp) & 0x00FFFFFF) != 0) continue;  // white in the mask: the destination stays
      // Copied pixels are made fully opaque, since the alpha byte of a source pixel may not be
      // meaningful.
      out[i] = si.pixel(sp) | 0xFF000000;
    }
  }
  painter_->drawImage(QPoint(x, y), piece);
  return TRUE;
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD) {
  if (!painter_ || !src || !src->bitmap_ || src->bitmap_->IsNull()) return FALSE;
  painter_->drawImage(QRect(x, y, w, h), src->bitmap_->Image(), QRect(QPoint(sx, sy) - src->origin_, QSize(sw, sh)));
  return TRUE;
}

namespace {

// What an HICON points at: the handle is this object's address, cast.
struct IconData {
  QImage image;
};

}  // namespace

HICON LoadIconResource(UINT id) {
  static std::mutex lock;
  static auto* icons = new std::map<UINT, std::unique_ptr<IconData>>();  // shared to the end, never freed
  // The lock is held through the load as well, so two threads asking for the same id get one entry
  // and one handle.
  std::lock_guard<std::mutex> g(lock);
  auto it = icons->find(id);
  if (it == icons->end()) {
    QImage image = LoadBitmapResource(int(id));
    // A failed load is not remembered; the next call tries again.
    if (image.isNull()) return nullptr;
    it = icons->emplace(id, std::make_unique<IconData>(IconData{image.convertToFormat(QImage::Format_ARGB32)})).first;
  }
  // The map owns the data through unique_ptr, so the address stays valid as more icons are added.
  return reinterpret_cast<HICON>(it->second.get());
}

QImage IconImage(HICON icon) { return icon ? reinterpret_cast<const IconData*>(icon)->image : QImage(); }

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  const QImage image = IconImage(icon);
  if (!painter_ || image.isNull()) return FALSE;
  // Saved and restored because the painter may be shared with the rest of the window's paint.
  painter_->save();
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform);
  painter_->drawImage(QRect(x, y, kBigIconSize, kBigIconSize), image);
  painter_->restore();
  return TRUE;
}

void CDC::DrawImage(int x, int y, const QImage& image, int sx, int sy, int w, int h) {
  if (!painter_ || image.isNull()) return;
  // A negative w or h stands for the image's full width or height, whatever sx and sy are.
  painter_->drawImage(QPoint(x, y), image, QRect(sx, sy, w < 0 ? image.width() : w, h < 0 ? image.height() : h));
}

COLORREF CDC::SetTextColor(COLORREF c) {
  COLORREF old = text_;
  text_ = c;
  return old;
}

COLORREF CDC::SetBkColor(COLORREF c) {
  COLORREF old = bk_;
  bk_ = c;
  return old;
}

int CDC::GetClipBox(RECT* r) const {
  *r = RECT{};
  if (!painter_) return RGN_ERROR;
  QRect box;
  if (painter_->hasClipping()) {
    box = painter_->clipBoundingRect().toAlignedRect();
  } else if (QPaintDevice* d = painter_->device()) {
    // With no clip the whole device is reachable, seen from the origin: a device 100 wide with
    // origin x 5 gives left 5 and right 105.
    box = QRect(origin_, QSize(d->width(), d->height()));
  }
  *r = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
  return box.isEmpty() ? NULLREGION : SIMPLEREGION;
}

CPoint CDC::SetWindowOrg(int x, int y) {
  CPoint old(origin_.x(), origin_.y());
  QPoint next(x, y);
  // Shifts by the difference from the old origin, so calls do not add up: going from 10 to 30
  // moves the painter by -20, -30 in total.
  if (painter_) painter_->translate(origin_ - next);
  origin_ = next;
  return old;
}

void CDC::DrawFocusRect(const RECT& r) {
  if (!painter_) return;
  painter_->save();
  QPen pen(Qt::white, 1, Qt::DotLine);
  painter_->setPen(pen);
  painter_->setBrush(Qt::NoBrush);
  // XOR with white inverts the pixels beneath, so drawing the same rectangle again removes it.
  painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter_->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  painter_->restore();
}

int CDC::SetBkMode(int mode) {
  int old = bkMode_;
  bkMode_ = mode;
  return old;
}

int AverageCharWidth(const CFont& font) { return QFontMetrics(font.Font()).averageCharWidth(); }

BOOL CDC::TextOut(int x, int y, const CString& text) {
  if (!painter_) return FALSE;
  QString s = QString::fromLocal8Bit(text.GetString());
  QFontMetrics fm(painter_->font());
  QRect r(x, y, fm.horizontalAdvance(s), fm.height());
  if (bkMode_ == OPAQUE) painter_->fillRect(r, ToQColor(bk_));
  painter_->setPen(ToQColor(text_));
  // y is the top of the text, while Qt draws from the baseline, hence the ascent.
  painter_->drawText(QPoint(x, y + fm.ascent()), s);
  if (pen_) painter_->setPen(pen_->Pen());
  return TRUE;
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format) {
  if (!painter_ || !rect) return 0;
  int flags = 0;
  // Centring wins when both DT_CENTER and DT_RIGHT are set, and likewise DT_VCENTER over
  // DT_BOTTOM. Left and top are what remains without a flag.
  flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (!(format & DT_SINGLELINE)) flags |= Qt::TextWordWrap;
  if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
  QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  // Opaque mode fills the whole rectangle here, not just the area behind the text as TextOut does.
  if (bkMode_ == OPAQUE) painter_->fillRect(r, ToQColor(bk_));
  painter_->setPen(ToQColor(text_));
  painter_->drawText(r, flags, QString::fromLocal8Bit(text.GetString()));
  if (pen_) painter_->setPen(pen_->Pen());
  return QFontMetrics(painter_->font()).height();
}

CSize CDC::GetTextExtent(const CString& text) {
  // Text can be measured without a painter, for example before a bitmap is selected: the selected
  // font serves, or else Qt's default.
  QFont f = painter_ ? painter_->font() : (font_ ? font_->Font() : QFont());
  QFontMetrics fm(f);
  return CSize(fm.horizontalAdvance(QString::fromLocal8Bit(text.GetString())), fm.height());
}

void CDC::LineTo(int x, int y) {
  if (painter_) painter_->drawLine(pos_, QPoint(x, y));
  // The position moves even when nothing is drawn, so a chain of lines stays connected.
  pos_ = QPoint(x, y);
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  if (!painter_) return FALSE;
  // A one-pixel outline covers one pixel more than the size given to Qt, so 0 to 10 is drawn on
  // pixels 0 to 9.
  painter_->drawRect(l, t, r - l - 1, b - t - 1);
  return TRUE;
}

// Reads the selected bitmap, not the painter, so a window context gives 0xFFFFFFFF, as does a
// point outside the bitmap.
COLORREF CDC::GetPixel(int x, int y) const {
  x -= origin_.x();
  y -= origin_.y();
  if (!bitmap_ || !bitmap_->Image().valid(x, y)) return 0xFFFFFFFF;
  return FromQColor(QColor(bitmap_->Image().pixel(x, y)));
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  if (painter_) {
    painter_->setPen(ToQColor(c));
    painter_->drawPoint(x, y);
    if (pen_) painter_->setPen(pen_->Pen());
  }
  return c;
}

CPaintDC::CPaintDC(CWnd* wnd) { Attach(wnd ? wnd->PaintPainter() : nullptr); }

CClientDC::CClientDC(CWnd* wnd) {
  if (wnd && wnd->PaintPainter()) {
    Attach(wnd->PaintPainter());
  } else if (wnd) {
    // There is no painter here, so what the caller goes on to draw is lost; the window's paint
    // code has to produce it.
    wnd->Invalidate(FALSE);
  }
}
