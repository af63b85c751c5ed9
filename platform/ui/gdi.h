// Device contexts, bitmaps, fonts, pens, brushes and regions over QPainter/QImage.
// A device context never outlives the paint or bitmap it draws on.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CWnd;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;

constexpr int PS_SOLID = 0;

// An icon: a picture with alpha. An icon loaded from the resources is shared, the same handle each
// time, and lasts as long as the program, as the system's own icons do. A null icon draws nothing.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
// The icon of that bitmap resource; null when there is no such bitmap.
HICON LoadIconResource(UINT id);
// The picture of an icon, as loaded (a null image for a null icon).
QImage IconImage(HICON icon);
// The sizes of the system's icons: the big one (a window's, the task switcher's) and the small one
// (a window's title and task bar).
constexpr int kBigIconSize = 32;
constexpr int kSmallIconSize = 16;

class CGdiObject {
 public:
  virtual ~CGdiObject() = default;
  BOOL DeleteObject() { Reset(); return TRUE; }
  virtual void Reset() = 0;
};

class CBitmap : public CGdiObject {
 public:
  // Loads a bitmap resource by id through the loader the program installs.
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateFromImage(const QImage& image);
  // A bitmap that starts fully transparent: drawn onto a context, only what was painted into it shows.
  BOOL CreateTransparentBitmap(int width, int height);
  CSize GetSize() const { return CSize(image_.width(), image_.height()); }
  bool IsNull() const { return image_.isNull(); }
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }
  void Reset() override { image_ = QImage(); }

 private:
  QImage image_;
};

class CFont : public CGdiObject {
 public:
  // height > 0 is the cell height in pixels, < 0 the character height; face "Arial" maps to a metric twin.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                  BYTE quality, BYTE pitchAndFamily, const char* face);
  BOOL CreatePointFont(int pointSizeTenths, const char* face);
  const QFont& Font() const { return font_; }
  bool IsNull() const { return !valid_; }
  void Reset() override { valid_ = false; font_ = QFont(); }

 private:
  QFont font_;
  bool valid_ = false;
};

// The font's average character width, as the text metrics of Windows give it.
int AverageCharWidth(const CFont& font);

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
  BOOL CreatePen(int style, int width, COLORREF colour);
  const QPen& Pen() const { return pen_; }
  void Reset() override { pen_ = QPen(); }

 private:
  QPen pen_;
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour);
  const QBrush& Brush() const { return brush_; }
  void Reset() override { brush_ = QBrush(); }

 private:
  QBrush brush_;
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b);
  // The ellipse inside the rectangle (right and bottom edges outside, as for a rectangle).
  BOOL CreateEllipticRgn(int l, int t, int r, int b);
  // The polygon through the points, filled by the winding rule (WINDING) or alternately (ALTERNATE).
  BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
  // RGN_OR etc. on two regions into this one.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  QRegion& Region() { return region_; }
  const QRegion& Region() const { return region_; }
  void Reset() override { region_ = QRegion(); }

 private:
  QRegion region_;
};
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = 0;

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);
// Maps the fonts the program names to ones installed here ("Arial" -> Liberation Sans).
QString MapFontFace(const char* face);

// A device context: draws with a QPainter on a window being painted or on a bitmap.
class CDC {
 public:
  CDC() = default;
  explicit CDC(QPainter* painter) : painter_(painter) {}
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory context; draws into the bitmap selected into it.
  BOOL CreateCompatibleDC(CDC* other);
  BOOL DeleteDC();

  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);

  void FillSolidRect(int x, int y, int w, int h, COLORREF colour);
  void FillSolidRect(const RECT& r, COLORREF colour) { FillSolidRect(r.left, r.top, r.right - r.left, r.bottom - r.top, colour); }
  void FillRect(const RECT& r, CBrush* brush);
  BOOL FillRgn(const CRgn* region, CBrush* brush);
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
  // Copies the source where the mask is black and keeps the destination where it is white: what
  // "AND the mask, then OR a source that is black under the mask's white" gives, also on a transparent
  // destination. Source and mask are memory contexts; coordinates are logical, as for BitBlt.
  BOOL MaskedBitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, CDC* mask, int mx, int my);
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
  // Draws the icon at the big icon size with its top-left corner at (x, y), blended by its alpha.
  BOOL DrawIcon(int x, int y, HICON icon);
  // Draws part of an image directly (the display path and skinned controls use it).
  void DrawImage(int x, int y, const QImage& image, int sx = 0, int sy = 0, int w = -1, int h = -1);
  COLORREF SetTextColor(COLORREF c);
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return bk_; }
  // The area drawing can reach, in logical coordinates.
  int GetClipBox(RECT* r) const;
  // Logical (x, y) maps to the device's top-left corner from now on.
  CPoint SetWindowOrg(int x, int y);
  CPoint GetWindowOrg() const { return CPoint(origin_.x(), origin_.y()); }
  BOOL IsPrinting() const { return FALSE; }
  void DrawFocusRect(const RECT& r);
  int SetBkMode(int mode);
  BOOL TextOut(int x, int y, const CString& text);
  int DrawText(const CString& text, RECT* rect, UINT format);
  CSize GetTextExtent(const CString& text);
  void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
  void LineTo(int x, int y);
  BOOL Rectangle(int l, int t, int r, int b);
  COLORREF GetPixel(int x, int y) const;
  COLORREF SetPixel(int x, int y, COLORREF c);

  QPainter* Painter() { return painter_; }
  // The bitmap a memory context draws into (null for a window context).
  CBitmap* SelectedBitmap() const { return bitmap_; }

 protected:
  void Attach(QPainter* p) { painter_ = p; }
  QPainter* painter_ = nullptr;

 private:
  void BeginOnBitmap();
  std::unique_ptr<QPainter> own_;
  bool memory_ = false;
  CBitmap* bitmap_ = nullptr;
  CFont* font_ = nullptr;
  CPen* pen_ = nullptr;
  CBrush* brush_ = nullptr;
  COLORREF text_ = RGB(0, 0, 0);
  COLORREF bk_ = RGB(255, 255, 255);
  int bkMode_ = OPAQUE;
  QPoint pos_;
  QPoint origin_;
};

// The context of a window being painted; outside its paint event it draws nothing.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
};

// Drawing on a window outside its paint event asks for a repaint instead.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
};
