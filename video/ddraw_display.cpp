#include "video/ddraw_display.h"

#include <cstring>

#include "common/debug_log.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

int ClassifyPixelFormat(const DisplayPixelFormat& f) {
  constexpr DWORD kYuy2 = DWORD('Y') | DWORD('U') << 8 | DWORD('Y') << 16 | DWORD('2') << 24;
  if ((f.flags & DDPF_FOURCC) && f.fourCC == kYuy2) return DISPLAY_FORMAT_YUY2;
  if (!(f.flags & DDPF_RGB)) return DISPLAY_FORMAT_OTHER;
  switch (f.rgbBitCount) {
    case 24: return DISPLAY_FORMAT_RGB24;
    case 32: return DISPLAY_FORMAT_RGB32;
    case 16: {
      int bits = 0;
      for (DWORD m = f.gBitMask; m; m &= m - 1) ++bits;
      return bits == 5 ? DISPLAY_FORMAT_RGB555 : DISPLAY_FORMAT_RGB565;
    }
    default: return DISPLAY_FORMAT_OTHER;
  }
}

int BitsPerPixelOfFormatCode(int code) { return 8 * PixelCodeBytes(PixelCodeOfFormatCode(code)); }

PixelCode PixelCodeOfFormatCode(int code) {
  switch (code) {
    case DISPLAY_FORMAT_YUY2: return PIXEL_YUY2;
    case DISPLAY_FORMAT_RGB24: return PIXEL_RGB24;
    case DISPLAY_FORMAT_RGB565: return PIXEL_RGB565;
    case DISPLAY_FORMAT_RGB555: return PIXEL_RGB555;
    case DISPLAY_FORMAT_RGB32: return PIXEL_XRGB32;
    default: return PIXEL_NONE;
  }
}

CDDrawDisplay::CDDrawDisplay() { InitializeCriticalSection(&m_lock); }

CDDrawDisplay::~CDDrawDisplay() {
  if (m_objects) Destroy();
  DeleteCriticalSection(&m_lock);
}

int CDDrawDisplay::Create(CWnd* window, int width, int height) {
  return CreateWithFormat(window, width, height, PixelFormatForDepth(ScreenDepth()));
}

int CDDrawDisplay::CreateWithFormat(CWnd* window, int width, int height, const DisplayPixelFormat& format) {
  auto objects = std::make_unique<Objects>();
  if (!objects->surface.Create(width, height, format)) return 0;
  objects->format = format;
  if (!objects->presenter.Attach(window)) return 0;
  m_objects = std::move(objects);
  m_window = window;
  m_fullScreen = 0;
  UpdateTargetRect();
  DebugLog("[DISP] display created\n");
  return 1;
}

void CDDrawDisplay::Destroy() {
  if (!m_objects) return;
  m_objects->presenter.Detach();
  m_objects->surface.Destroy();
  m_objects.reset();
  DebugLog("[DISP] display destroyed\n");
}

void CDDrawDisplay::UpdateTargetRect() {
  if (m_fullScreen) {
    m_targetRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return;
  }
  CSize s = ClientSize();
  m_targetRect = RECT{0, 0, s.cx, s.cy};
}

int CDDrawDisplay::GetPixelFormatCode() const {
  return m_objects ? ClassifyPixelFormat(m_objects->format) : DISPLAY_FORMAT_OTHER;
}

int CDDrawDisplay::GetBitsPerPixel() const { return BitsPerPixelOfFormatCode(GetPixelFormatCode()); }

CDC* CDDrawDisplay::GetDC() { return m_objects ? m_objects->surface.GetDC() : nullptr; }

CDC* CDDrawDisplay::GetDC(const RECT* areas, int count) {
  return m_objects ? m_objects->surface.GetDC(areas, count) : nullptr;
}

void CDDrawDisplay::ReleaseDC(CDC* dc) {
  if (m_objects && dc) m_objects->surface.ReleaseDC(dc);
}

int CDDrawDisplay::UploadImage(const RECT* rect, const BYTE* source, DWORD length) {
  return UploadImageOriented(rect, source, length, UPLOAD_AS_IS);
}

int CDDrawDisplay::UploadImageOriented(const RECT* rect, const BYTE* source, DWORD length, int orientation) {
  return Upload(rect, source, length, orientation, false);
}

int CDDrawDisplay::UploadImageKept(const RECT* rect, const BYTE* source, DWORD length, int orientation) {
  return Upload(rect, source, length, orientation, true);
}

void CDDrawDisplay::ReleaseSource(const BYTE* source) {
  if (m_objects && source) m_objects->surface.ReleaseSource(source);
}

int CDDrawDisplay::Upload(const RECT* rect, const BYTE* source, DWORD length, int orientation, bool keep) {
  if (!m_objects || !source) return 0;
  DisplaySurface& s = m_objects->surface;
  RECT r = rect ? *rect : RECT{0, 0, s.Width(), s.Height()};
  int width = r.right - r.left, height = r.bottom - r.top;
  if (r.left < 0 || r.top < 0 || width <= 0 || height <= 0 || r.right > s.Width() || r.bottom > s.Height()) return 0;
  size_t row = size_t(width) * size_t(GetBitsPerPixel() / 8);
  if (size_t(length) < row * size_t(height)) {
    // A shorter source copies nothing; the surface is taken and given back all the same.
    BYTE* bits;
    int pitch;
    if (!s.Lock(&bits, &pitch)) return 0;
    s.Unlock();
    return 1;
  }
  // A pane of at most half the picture is stretched from the picture halved, made on the way in.
  CSize pane = ClientSize();
  bool halve = pane.cx > 0 && pane.cy > 0 && 2 * pane.cx <= width && 2 * pane.cy <= height;
  return s.Upload(r, source, orientation == UPLOAD_ROWS_REVERSED, orientation == UPLOAD_MIRRORED, halve, keep) ? 1
                                                                                                              : 0;
}

int CDDrawDisplay::FillColor(COLORREF colour, const RECT* rect) {
  return m_objects && m_objects->surface.Fill(colour, rect) ? 1 : 0;
}

int CDDrawDisplay::Present(const RECT* destination, const RECT& source) {
  (void)destination;
  if (!m_objects) return 0;
  return m_objects->presenter.Present(m_objects->surface, source, m_presentTag) ? 1 : 0;
}

void CDDrawDisplay::HideFront() {
  if (m_objects) m_objects->presenter.Hide();
}

CSize CDDrawDisplay::ClientSize() const { return m_objects ? m_objects->presenter.ClientSize() : CSize(); }
