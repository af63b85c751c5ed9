#include "platform/display/surface.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display/picture_ops.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/wnd.h"

DisplayPixelFormat PixelFormatForDepth(int depth) {
  DisplayPixelFormat f;
  switch (depth) {
    case 16:
      f = {DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F};
      break;
    case 15:
      f = {DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F};
      break;
    case 24:
    case 32:
      f = {DDPF_RGB, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF};
      break;
    default:
      break;
  }
  return f;
}

int ScreenDepth() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->depth() : 0;
}

namespace {

int GreenBits(DWORD mask) {
  int n = 0;
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

QImage::Format ImageFormatFor(const DisplayPixelFormat& f) {
  if (!(f.flags & DDPF_RGB)) return QImage::Format_Invalid;
  switch (f.rgbBitCount) {
    case 16: return GreenBits(f.gBitMask) == 5 ? QImage::Format_RGB555 : QImage::Format_RGB16;
    case 24: return QImage::Format_BGR888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
  }
}

// The formats a half-size picture is made for.
bool Halvable(QImage::Format f) {
  return f == QImage::Format_RGB32 || f == QImage::Format_RGB16 || f == QImage::Format_RGB555;
}

// Rows [r0, r1) and columns [c0, c1) of src's half-size picture into out, which has its size:
// each pixel the mean of a 2 x 2 block.
// Row j of the half-size picture, columns c0 to c1 (c1 excluded), from rows 2j and 2j + 1 of src.
void HalveRowOf(const QImage& src, int j, int c0, int c1, uchar* out) {
  const QImage::Format f = src.format();
  const uchar* a = src.constScanLine(2 * j);
  const uchar* b = src.constScanLine(2 * j + 1);
  if (f == QImage::Format_RGB32)
    picture_ops::HalveRow32(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b), c0, c1,
                            reinterpret_cast<uint32_t*>(out));
  else
    picture_ops::HalveRow16(reinterpret_cast<const uint16_t*>(a), reinterpret_cast<const uint16_t*>(b), c0, c1,
                            f == QImage::Format_RGB16, reinterpret_cast<uint16_t*>(out));
}

void HalveArea(const QImage& src, QImage* out, int r0, int r1, int c0, int c1) {
  for (int j = r0; j < r1; ++j) HalveRowOf(src, j, c0, c1, out->scanLine(j));
}

// The 2 x 2 blocks of a w x h half-size picture that an area of the whole one touches: rows r0 to
// r1 and columns c0 to c1, the ends excluded.
struct Blocks {
  int r0, r1, c0, c1;
};
Blocks BlocksOf(const QRect& a, int w, int h) {
  return {a.top() / 2, std::min(h, a.bottom() / 2 + 1), a.left() / 2, std::min(w, a.right() / 2 + 1)};
}

// A picture of packed rows in the surface's own format, turned as it is taken.
class RgbSource : public SurfaceSource {
 public:
  RgbSource(const BYTE* picture, int width, int height, int bytesPerPixel, bool reverseRows, bool mirror, bool six)
      : picture_(picture), width_(width), height_(height), bytesPerPixel_(bytesPerPixel), reversed_(reverseRows),
        mirrored_(mirror), six_(six) {}
  void Read(int left, int top, int right, int bottom, BYTE* out, int pitch) const override {
    const int n = right - left;
    // The columns, from where the turn put them.
    const int from = mirrored_ ? width_ - right : left;
    for (int y = top; y < bottom; ++y) {
      const BYTE* src = Row(y) + size_t(from) * size_t(bytesPerPixel_);
      BYTE* dst = out + size_t(y - top) * size_t(pitch);
      if (bytesPerPixel_ == 4)
        picture_ops::CopyRow32(reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(src), n, mirrored_,
                               false);
      else
        picture_ops::CopyRow16(reinterpret_cast<uint16_t*>(dst), reinterpret_cast<const uint16_t*>(src), n, mirrored_);
    }
  }
  void ReadHalf(int from, int to, BYTE* out, int pitch) const override {
    thread_local std::vector<uint16_t> turned0, turned1;
    const int pairs = height_ / 2;
    for (int j = from; j < to; ++j) {
      const BYTE* s0 = Row(2 * j);
      const BYTE* s1 = Row(2 * j + 1);
      BYTE* half = out + size_t(j - from) * size_t(pitch);
      if (bytesPerPixel_ == 4) {
        const BYTE* next0 = j + 1 < pairs ? Row(2 * j + 2) : nullptr;
        const BYTE* next1 = j + 1 < pairs ? Row(2 * j + 3) : nullptr;
        picture_ops::CopyPairAndHalve32(nullptr, nullptr, reinterpret_cast<const uint32_t*>(s0),
                                        reinterpret_cast<const uint32_t*>(s1), width_, mirrored_, false,
                                        reinterpret_cast<uint32_t*>(half), next0, next1);
      } else {
        auto* a = reinterpret_cast<const uint16_t*>(s0);
        auto* b = reinterpret_cast<const uint16_t*>(s1);
        if (mirrored_) {
          turned0.resize(size_t(width_));
          turned1.resize(size_t(width_));
          picture_ops::CopyRow16(turned0.data(), a, width_, true);
          picture_ops::CopyRow16(turned1.data(), b, width_, true);
          a = turned0.data(), b = turned1.data();
        }
        picture_ops::HalveRow16(a, b, 0, width_ / 2, six_, reinterpret_cast<uint16_t*>(half));
      }
    }
  }
  const BYTE* Memory() const override { return picture_; }

 private:
  const BYTE* Row(int y) const {
    return picture_ + size_t(width_) * size_t(bytesPerPixel_) * size_t(reversed_ ? height_ - 1 - y : y);
  }
  const BYTE* picture_;
  int width_, height_, bytesPerPixel_;
  bool reversed_, mirrored_, six_;
};

}  // namespace

bool DisplaySurface::Create(int width, int height, const DisplayPixelFormat& format) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  QImage::Format f = ImageFormatFor(format);
  if (f == QImage::Format_Invalid || width <= 0 || height <= 0) return false;
  image_ = QImage(width, height, f);
  DropHalf();
  ForgetSource();
  if (image_.isNull()) return false;
  image_.fill(0);
  format_ = format;
  return true;
}

void DisplaySurface::Destroy() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  dc_.reset();
  painter_.reset();
  image_ = QImage();
  half_ = QImage();
  DropHalf();
  ForgetSource();
  format_ = DisplayPixelFormat{};
}

bool DisplaySurface::Lock(BYTE** bits, int* pitch) {
  lock_.lock();
  if (image_.isNull() || painter_) {
    lock_.unlock();
    return false;
  }
  // Written who knows where: the half-size picture is made afresh when next wanted.
  DropHalf();
  RealiseAll();
  *bits = image_.bits();
  *pitch = int(image_.bytesPerLine());
  return true;
}

void DisplaySurface::Unlock() { lock_.unlock(); }

bool DisplaySurface::Upload(const RECT& r, const BYTE* source, bool reverseRows, bool mirror, bool halve,
                            bool keep) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (image_.isNull() || painter_ || !source || r.left < 0 || r.top < 0 || width <= 0 || height <= 0 ||
      r.right > image_.width() || r.bottom > image_.height())
    return false;
  const int bytesPerPixel = image_.depth() / 8;
  const size_t row = size_t(width) * size_t(bytesPerPixel);
  mirror = mirror && (bytesPerPixel == 2 || bytesPerPixel == 4);
  auto sourceRow = [&](int y) { return source + row * size_t(reverseRows ? height - 1 - y : y); };
  auto target = [&](int y) { return image_.scanLine(r.top + y) + size_t(r.left) * size_t(bytesPerPixel); };
  // Row y as it is; 32-bit rows past the caches when stream.
  auto copyRow = [&](int y, bool stream) {
    if (bytesPerPixel == 4)
      picture_ops::CopyRow32(reinterpret_cast<uint32_t*>(target(y)), reinterpret_cast<const uint32_t*>(sourceRow(y)),
                             width, mirror, stream);
    else if (bytesPerPixel == 2)
      picture_ops::CopyRow16(reinterpret_cast<uint16_t*>(target(y)), reinterpret_cast<const uint16_t*>(sourceRow(y)),
                             width, mirror);
    else
      std::memcpy(target(y), sourceRow(y), row);
  };

  // The half-size picture comes from the same pass when the whole surface is uploaded.
  const bool whole = r.left == 0 && r.top == 0 && width == image_.width() && height == image_.height();
  const QImage::Format f = image_.format();
  // A whole upload covers every pixel a kept source would still give; a part leaves the rest to it.
  if (whole) {
    // Its half-size picture is made anew, or mended where the upload drew.
    halfPending_ = false;
    ForgetSource();
  } else {
    RealiseAll();
  }
  if (halve && whole && keep && Halvable(f) && width >= 2 && height >= 2) {
    // The half-size picture alone, straight from the source; the surface takes the picture's
    // pixels from the source only where it is drawn on or read.
    KeepHalved(std::make_unique<RgbSource>(source, width, height, bytesPerPixel, reverseRows, mirror,
                                           f == QImage::Format_RGB16));
    return true;
  }
  if (halve && whole && Halvable(f) && width >= 2 && height >= 2) {
    if (half_.size() != QSize(width / 2, height / 2) || half_.format() != f) half_ = QImage(width / 2, height / 2, f);
    const int pairs = height / 2;
    for (int j = 0; j < pairs; ++j) {
      int y = 2 * j;
      if (bytesPerPixel == 4) {
        // Pictures pass through once and are not read again soon: the surface rows are written
        // past the caches, the half rows (read by the present next) into them.
        const BYTE* next0 = j + 1 < pairs ? sourceRow(y + 2) : nullptr;
        const BYTE* next1 = j + 1 < pairs ? sourceRow(y + 3) : nullptr;
        picture_ops::CopyPairAndHalve32(
            reinterpret_cast<uint32_t*>(target(y)), reinterpret_cast<uint32_t*>(target(y + 1)),
            reinterpret_cast<const uint32_t*>(sourceRow(y)), reinterpret_cast<const uint32_t*>(sourceRow(y + 1)),
            width, mirror, true, reinterpret_cast<uint32_t*>(half_.scanLine(j)), next0, next1);
      } else {
        auto* d0 = reinterpret_cast<uint16_t*>(target(y));
        auto* d1 = reinterpret_cast<uint16_t*>(target(y + 1));
        picture_ops::CopyRow16(d0, reinterpret_cast<const uint16_t*>(sourceRow(y)), width, mirror);
        picture_ops::CopyRow16(d1, reinterpret_cast<const uint16_t*>(sourceRow(y + 1)), width, mirror);
        picture_ops::HalveRow16(d0, d1, 0, width / 2, f == QImage::Format_RGB16,
                                reinterpret_cast<uint16_t*>(half_.scanLine(j)));
      }
    }
    if (height % 2) {
      // The last odd row has no partner and no part in the half-size picture.
      copyRow(height - 1, true);
    }
    picture_ops::StreamFence();
    halfValid_ = true;
    drawn_.clear();
    return true;
  }

  for (int y = 0; y < height; ++y) copyRow(y, false);
  NoteDrawn(QRect(r.left, r.top, width, height));
  return true;
}

bool DisplaySurface::UploadFrom(std::unique_ptr<SurfaceSource> source, bool halve) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (image_.isNull() || painter_ || !source) return false;
  halfPending_ = false;
  ForgetSource();
  const int width = image_.width(), height = image_.height();
  if (halve && Halvable(image_.format()) && width >= 2 && height >= 2) {
    KeepHalved(std::move(source));
    return true;
  }
  source->Read(0, 0, width, height, image_.bits(), int(image_.bytesPerLine()));
  NoteDrawn(image_.rect());
  return true;
}

void DisplaySurface::KeepHalved(std::unique_ptr<SurfaceSource> source) {
  // The half-size picture is the source's, made only as the present reads it.
  halfValid_ = true;
  halfPending_ = true;
  drawn_.clear();
  kept_ = std::move(source);
  realised_ = QRegion();
}

void DisplaySurface::MakePendingHalf() {
  if (!halfPending_) return;
  halfPending_ = false;
  if (!halfValid_ || !kept_) return;
  const int w = image_.width() / 2, h = image_.height() / 2;
  if (half_.size() != QSize(w, h) || half_.format() != image_.format()) half_ = QImage(w, h, image_.format());
  kept_->ReadHalf(0, h, half_.bits(), int(half_.bytesPerLine()));
}

void DisplaySurface::DropHalf() {
  halfValid_ = false;
  halfPending_ = false;
  drawn_.clear();
}

void DisplaySurface::RealiseDrawnBlocks() {
  const int w = image_.width() / 2, h = image_.height() / 2;
  for (const QRect& a : drawn_) {
    const Blocks b = BlocksOf(a, w, h);
    // The 2 x 2 blocks reach a pixel past the area where it starts or ends off their grid.
    Realise(QRect(2 * b.c0, 2 * b.r0, 2 * (b.c1 - b.c0), 2 * (b.r1 - b.r0)));
  }
}

void DisplaySurface::PendingHalfRow(int j, BYTE* out) {
  const int w = image_.width() / 2, h = image_.height() / 2;
  kept_->ReadHalf(j, j + 1, out, w * (image_.depth() / 8));
  // Mended where drawn on, from the surface (realised there), as HalfPicture mends half_.
  for (const QRect& a : drawn_) {
    const Blocks b = BlocksOf(a, w, h);
    if (j >= b.r0 && j < b.r1) HalveRowOf(image_, j, b.c0, b.c1, out);
  }
}

void DisplaySurface::ReleaseSource(const BYTE* source) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (kept_ && kept_->Memory() == source) RealiseAll();
}

void DisplaySurface::ForgetSource() {
  // The half-size picture still to be made from the source is made before it goes.
  MakePendingHalf();
  kept_.reset();
  realised_ = QRegion();
}

void DisplaySurface::Realise(const QRect& area) {
  if (!kept_) return;
  const int bytesPerPixel = image_.depth() / 8;
  const QRegion todo = QRegion(area.intersected(image_.rect())) - realised_;
  if (todo.isEmpty()) return;
  for (const QRect& a : todo)
    kept_->Read(a.left(), a.top(), a.right() + 1, a.bottom() + 1,
                image_.scanLine(a.top()) + size_t(a.left()) * size_t(bytesPerPixel), int(image_.bytesPerLine()));
  realised_ += todo;
  if ((QRegion(image_.rect()) - realised_).isEmpty()) ForgetSource();
}

void DisplaySurface::RealiseAll() { Realise(image_.rect()); }

void DisplaySurface::NoteDrawn(const QRect& area) {
  if (!halfValid_) return;
  QRect a = area.intersected(image_.rect());
  if (a.isEmpty()) return;
  // Past a few areas the whole half-size picture is made again anyway.
  if (drawn_.size() >= 32) {
    DropHalf();
    return;
  }
  drawn_.push_back(a);
}

const QImage& DisplaySurface::HalfPicture() {
  const QImage::Format f = image_.format();
  const int w = image_.width() / 2, h = image_.height() / 2;
  MakePendingHalf();
  if (half_.size() != QSize(w, h) || half_.format() != f) {
    half_ = QImage(w, h, f);
    halfValid_ = false;
  }
  if (!halfValid_) {
    RealiseAll();
    HalveArea(image_, &half_, 0, h, 0, w);
  } else {
    RealiseDrawnBlocks();
    for (const QRect& a : drawn_) {
      const Blocks b = BlocksOf(a, w, h);
      HalveArea(image_, &half_, b.r0, b.r1, b.c0, b.c1);
    }
  }
  halfValid_ = true;
  drawn_.clear();
  return half_;
}

CDC* DisplaySurface::GetDC() {
  lock_.lock();
  if (image_.isNull() || painter_) {
    // One context at a time, as a surface gives out one.
    lock_.unlock();
    return nullptr;
  }
  DropHalf();
  RealiseAll();
  painter_ = std::make_unique<QPainter>(&image_);
  dc_ = std::make_unique<CDC>(painter_.get());
  return dc_.get();
}

CDC* DisplaySurface::GetDC(const RECT* areas, int count) {
  lock_.lock();
  if (image_.isNull() || painter_) {
    lock_.unlock();
    return nullptr;
  }
  QRegion clip;
  for (int i = 0; i < count; ++i) {
    QRect a(areas[i].left, areas[i].top, areas[i].right - areas[i].left, areas[i].bottom - areas[i].top);
    clip += a;
    Realise(a);
    NoteDrawn(a);
  }
  painter_ = std::make_unique<QPainter>(&image_);
  painter_->setClipRegion(clip);
  dc_ = std::make_unique<CDC>(painter_.get());
  return dc_.get();
}

void DisplaySurface::ReleaseDC(CDC* dc) {
  if (!dc || dc != dc_.get()) return;
  dc_.reset();
  painter_.reset();
  lock_.unlock();
}

bool DisplaySurface::Fill(COLORREF colour, const RECT* rect) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (image_.isNull()) return false;
  QRect r = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : image_.rect();
  if (r.contains(image_.rect())) {
    halfPending_ = false;  // all of it is drawn on, and mended so
    ForgetSource();
  } else {
    Realise(r);
  }
  NoteDrawn(r);
  if (painter_) {
    painter_->fillRect(r, ToQColor(colour));
  } else if (image_.format() == QImage::Format_RGB32) {
    // The painter's solid fill, without a painter (the selection frame's edges, every picture).
    const QRect a = r.intersected(image_.rect());
    const uint32_t pixel = 0xFF000000u | uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 |
                           uint32_t(GetBValue(colour));
    for (int y = a.top(); y <= a.bottom(); ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(image_.scanLine(y));
      std::fill(row + a.left(), row + a.left() + a.width(), pixel);
    }
  } else {
    QPainter p(&image_);
    p.fillRect(r, ToQColor(colour));
  }
  return true;
}

bool DisplaySurface::DrawLayer(const TextLayer& layer) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const QImage& ink = layer.image_;
  if (image_.isNull() || painter_ || image_.format() != QImage::Format_RGB32 ||
      ink.format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  for (const QRect& band : layer.bands_) {
    const QRect a = band.intersected(image_.rect()).intersected(ink.rect());
    if (a.isEmpty()) continue;
    Realise(a);
    NoteDrawn(a);
    for (int y = a.top(); y <= a.bottom(); ++y)
      picture_ops::BlendOver32(reinterpret_cast<uint32_t*>(image_.scanLine(y)) + a.left(),
                               reinterpret_cast<const uint32_t*>(ink.constScanLine(y)) + a.left(), a.width());
  }
  return true;
}

bool DisplaySurface::Capture(int width, int height, SurfacePixels* out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *out = SurfacePixels{};
  if (image_.isNull() || width <= 0 || height <= 0) return false;
  width = std::min(width, image_.width());
  height = std::min(height, image_.height());
  Realise(QRect(0, 0, width, height));
  int bytesPerPixel = image_.depth() / 8;
  out->width = width;
  out->height = height;
  out->bitsPerPixel = image_.depth();
  out->rgb555 = image_.format() == QImage::Format_RGB555;
  out->pitch = width * bytesPerPixel;
  out->bytes.resize(size_t(out->pitch) * size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out->bytes.data() + size_t(y) * size_t(out->pitch), image_.constScanLine(y), size_t(out->pitch));
  return true;
}

bool BitmapFromPixels(const SurfacePixels& p, CBitmap* bitmap) {
  QImage::Format f = p.bitsPerPixel == 32 ? QImage::Format_RGB32
                     : p.bitsPerPixel == 24 ? QImage::Format_BGR888
                     : p.rgb555 ? QImage::Format_RGB555
                                : QImage::Format_RGB16;
  if (p.bytes.empty() || p.width <= 0 || p.height <= 0) return false;
  QImage view(p.bytes.data(), p.width, p.height, p.pitch, f);
  return bitmap->CreateFromImage(view) != 0;
}

// The presenter's state, shared by the presenter (any thread) and its widget (UI thread). Three
// pictures at the client area's size go round: Present draws into back outside the lock and
// swaps it with ready; the paint takes ready as front and draws front outside the lock, so
// neither waits for the other's drawing.
struct DisplayPresenter::Shared {
  std::mutex m;
  QWidget* widget = nullptr;  // cleared by the widget as it goes
  QImage front;               // the picture the paint shows (UI thread only)
  QImage ready;               // the newest picture handed over
  QImage back;                // the next one, drawn by Present
  QImage half;                // the source halved, for a source the surface's own cannot serve
  uint64_t presentSeq = 0;    // pictures handed over
  uint64_t hiddenSeq = 0;     // presentSeq when the window's own painting took over
  uint64_t paintedSeq = 0;
  uint64_t frontSeq = 0;      // presentSeq of the picture in front
  uint64_t readyTag = 0;
  uint64_t frontTag = 0;
  std::atomic<bool> updatePending{false};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<uint64_t> painted{0};
  std::atomic<uint64_t> presented{0};
  std::atomic<uint64_t> paints{0};
  std::atomic<uint64_t> scaledPaints{0};
  std::mutex presentLock;  // one present at a time (the display thread and a UI-thread redraw)
};

namespace {

std::atomic<void (*)(uint64_t)> g_paintProbe{nullptr};

// Pictures handed over while the UI thread has not yet taken the last ones are laid on the windows
// in the same round of it: one wake-up, one round of painting and one flush for several panes
// (sixteen channels hand over four hundred pictures a second), with no picture held back.
struct WindowUpdates {
  std::mutex m;
  std::vector<std::shared_ptr<DisplayPresenter::Shared>> waiting;
};
WindowUpdates& PendingWindowUpdates() {
  static WindowUpdates* updates = new WindowUpdates;  // never destroyed: any thread may hand over late
  return *updates;
}

// The application, not the widget, takes the call: the widget may go before it runs.
void QueueWindowUpdate(const std::shared_ptr<DisplayPresenter::Shared>& shared) {
  WindowUpdates& u = PendingWindowUpdates();
  bool first;
  {
    std::lock_guard<std::mutex> g(u.m);
    first = u.waiting.empty();
    u.waiting.push_back(shared);
  }
  if (!first) return;
  PostToUiThread([] {
    std::vector<std::shared_ptr<DisplayPresenter::Shared>> ready;
    {
      WindowUpdates& w = PendingWindowUpdates();
      std::lock_guard<std::mutex> g(w.m);
      ready.swap(w.waiting);
    }
    for (const auto& s : ready) {
      s->updatePending = false;
      std::lock_guard<std::mutex> lk(s->m);
      if (!s->widget || s->presentSeq <= s->hiddenSeq) continue;
      s->widget->show();
      s->widget->update();
    }
  });
}

// Fills out with the source stretched bilinearly (32-bit and 16-bit pixels), to any size.
void StretchBilinear(const QImage& src, QImage* out) {
  picture_ops::StretchPicture(src.constBits(), int(src.bytesPerLine()), src.width(), src.height(), src.depth(),
                              src.format() == QImage::Format_RGB16, out->bits(), int(out->bytesPerLine()),
                              out->width(), out->height());
}

// Each output pixel the mean of a 2 x 2 block of the source (its last odd row and column left out).
bool HalvePicture(const QImage& src, QImage* out) {
  const int w = src.width() / 2, h = src.height() / 2;
  if (!Halvable(src.format())) return false;
  if (out->size() != QSize(w, h) || out->format() != src.format()) *out = QImage(w, h, src.format());
  HalveArea(src, out, 0, h, 0, w);
  return true;
}


// Covers the window; shows the front buffer while there is a picture to show, lets every mouse
// event through to the window underneath.
class FrontWidget : public QWidget {
 public:
  FrontWidget(QWidget* parent, std::shared_ptr<DisplayPresenter::Shared> shared)
      : QWidget(parent), shared_(std::move(shared)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    shared_->width = parent->width();
    shared_->height = parent->height();
    parent->installEventFilter(this);
    hide();
  }
  ~FrontWidget() override {
    std::lock_guard<std::mutex> g(shared_->m);
    shared_->widget = nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      shared_->width = parentWidget()->width();
      shared_->height = parentWidget()->height();
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    Shared& s = *shared_;
    {
      std::lock_guard<std::mutex> g(s.m);
      if (s.presentSeq != s.frontSeq && !s.ready.isNull()) {
        std::swap(s.front, s.ready);
        s.frontSeq = s.presentSeq;
        s.frontTag = s.readyTag;
      }
    }
    // Front belongs to this thread alone: drawn without the lock, so a present never waits.
    if (s.front.isNull()) return;
    QPainter p(this);
    s.paints.fetch_add(1);
    if (s.front.size() == size()) {
      p.drawImage(QPoint(0, 0), s.front);
    } else {
      s.scaledPaints.fetch_add(1);
      p.drawImage(rect(), s.front);
    }
    if (s.paintedSeq != s.frontSeq) {
      s.paintedSeq = s.frontSeq;
      s.painted.fetch_add(1);
      if (auto probe = g_paintProbe.load()) probe(s.frontTag);
    }
  }

 private:
  using Shared = DisplayPresenter::Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

DisplayPresenter::DisplayPresenter() : shared_(std::make_shared<Shared>()) {}

DisplayPresenter::~DisplayPresenter() { Detach(); }

bool DisplayPresenter::Attach(CWnd* window) {
  if (!window || !window->Widget()) return false;
  Detach();
  auto* w = new FrontWidget(window->Widget(), shared_);
  std::lock_guard<std::mutex> g(shared_->m);
  shared_->widget = w;
  return true;
}

void DisplayPresenter::Detach() {
  QWidget* w;
  {
    std::lock_guard<std::mutex> g(shared_->m);
    w = shared_->widget;
  }
  // The widget clears the pointer itself as it is deleted.
  delete w;
}

bool DisplayPresenter::IsAttached() const {
  std::lock_guard<std::mutex> g(shared_->m);
  return shared_->widget != nullptr;
}

bool DisplayPresenter::Present(DisplaySurface& surface, const RECT& source, uint64_t tag) {
  std::lock_guard<std::mutex> one(shared_->presentLock);
  int w = shared_->width, h = shared_->height;
  if (w <= 0 || h <= 0) return false;
  QImage& back = shared_->back;
  {
    std::lock_guard<std::recursive_mutex> g(surface.lock_);
    const QImage& img = surface.image_;
    QRect src = QRect(source.left, source.top, source.right - source.left, source.bottom - source.top)
                    .intersected(img.rect());
    if (img.isNull() || src.isEmpty()) return false;
    // A view of the source rectangle, without a copy.
    const uchar* first = img.constScanLine(src.top()) + src.left() * (img.depth() / 8);
    QImage view(first, src.width(), src.height(), img.bytesPerLine(), img.format());
    if (back.size() != QSize(w, h) || back.format() != img.format()) back = QImage(w, h, img.format());
    const bool fromHalf = !(view.size() == back.size()) && 2 * w <= view.width() && 2 * h <= view.height() &&
                          Halvable(img.format()) && src.left() % 2 == 0 && src.top() % 2 == 0;
    // Anything but the surface's own half-size picture reads the surface itself.
    if (!fromHalf) surface.Realise(src);
    if (view.size() == back.size()) {
      for (int y = 0; y < h; ++y) std::memcpy(back.scanLine(y), view.constScanLine(y), size_t(back.bytesPerLine()));
    } else if (2 * w <= view.width() && 2 * h <= view.height() && Halvable(img.format())) {
      // A pane of at most half the picture (the 4 x 4 layout): each pixel of the halved
      // picture is the mean of a 2 x 2 block, so the bilinear stretch that follows, less than
      // two pixels a step, sees no detail finer than its step. The surface keeps its own halved
      // picture, made as the picture was uploaded; a source on its 2 x 2 grid is a part of it.
      if (src.left() % 2 == 0 && src.top() % 2 == 0) {
        surface.RealiseDrawnBlocks();
        if (surface.halfPending_) {
          // The kept source's half-size rows, made one at a time as the stretch takes them:
          // the same picture as from half_, without writing half_ and reading it back.
          const int bytes = img.depth() / 8, left = src.left() / 2;
          thread_local std::vector<BYTE> row;
          row.resize(size_t(img.width() / 2) * size_t(bytes));
          picture_ops::StretchRows(
              [&](int j, uint8_t* out) {
                if (src.width() / 2 == img.width() / 2) return surface.PendingHalfRow(src.top() / 2 + j, out);
                surface.PendingHalfRow(src.top() / 2 + j, row.data());
                std::memcpy(out, row.data() + size_t(left) * size_t(bytes), size_t(src.width() / 2) * size_t(bytes));
              },
              src.width() / 2, src.height() / 2, img.depth(), img.format() == QImage::Format_RGB16, back.bits(),
              int(back.bytesPerLine()), back.width(), back.height());
        } else {
          const QImage& half = surface.HalfPicture();
          const uchar* at = half.constScanLine(src.top() / 2) + (src.left() / 2) * (half.depth() / 8);
          StretchBilinear(QImage(at, src.width() / 2, src.height() / 2, half.bytesPerLine(), half.format()), &back);
        }
      } else {
        HalvePicture(view, &shared_->half);
        StretchBilinear(shared_->half, &back);
      }
    } else if (Halvable(img.format())) {
      // Any other size, full screen among them: the same bilinear stretch, here on the presenting
      // thread, so the paint only lays the finished picture on the window.
      StretchBilinear(view, &back);
    } else {
      QPainter p(&back);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(back.rect(), view);
    }
  }
  shared_->presented.fetch_add(1);
  bool post;
  {
    std::lock_guard<std::mutex> g(shared_->m);
    std::swap(shared_->ready, back);
    shared_->readyTag = tag;
    shared_->presentSeq++;
    post = shared_->widget && !shared_->updatePending.exchange(true);
  }
  // Handed on after the lock is given back, so the woken UI thread does not wait for it.
  if (post) QueueWindowUpdate(shared_);
  return true;
}

void DisplayPresenter::Hide() {
  std::lock_guard<std::mutex> g(shared_->m);
  shared_->hiddenSeq = shared_->presentSeq;
  if (shared_->widget) shared_->widget->hide();
}

CSize DisplayPresenter::ClientSize() const { return CSize(shared_->width, shared_->height); }

uint64_t DisplayPresenter::PaintedFrames() const { return shared_->painted; }

uint64_t DisplayPresenter::PresentedFrames() const { return shared_->presented; }

uint64_t DisplayPresenter::PaintEvents() const { return shared_->paints; }

uint64_t DisplayPresenter::ScaledPaints() const { return shared_->scaledPaints; }

void SetPaintProbe(void (*probe)(uint64_t tag)) { g_paintProbe = probe; }

TextLayer::TextLayer() = default;
TextLayer::~TextLayer() = default;

CDC* TextLayer::Begin(int width, int height) {
  dc_.reset();
  painter_.reset();
  if (image_.size() != QSize(width, height)) image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
  painter_ = std::make_unique<QPainter>(&image_);
  dc_ = std::make_unique<CDC>(painter_.get());
  return dc_.get();
}

void TextLayer::End() {
  dc_.reset();
  painter_.reset();
  bands_.clear();
  // Runs of rows holding ink, each with the columns its ink spans. A transparent pixel of the
  // premultiplied layer is all zero, so ink is any pixel that is not.
  const int width = image_.width(), height = image_.height();
  int top = -1, left = width, right = -1;
  for (int y = 0; y <= height; ++y) {
    int l = width, r = -1;
    if (y < height) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
      const int x = picture_ops::FirstNonZero32(row, width);
      if (x < width) {
        l = x;
        r = width - 1;
        while (row[r] == 0) --r;
      }
    }
    if (r >= 0) {
      if (top < 0) top = y;
      left = std::min(left, l);
      right = std::max(right, r);
    } else if (top >= 0) {
      bands_.push_back(QRect(left, top, right - left + 1, y - top));
      top = -1, left = width, right = -1;
    }
  }
}

void TextLayer::DrawOver(CDC* dc) const {
  QPainter* p = dc ? dc->Painter() : nullptr;
  if (!p) return;
  for (const QRect& b : bands_) p->drawImage(b.topLeft(), image_, b);
}

int TextLayer::Areas(RECT* out, int max) const {
  if (int(bands_.size()) > max) return -1;
  int n = 0;
  for (const QRect& b : bands_) out[n++] = RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
  return n;
}
