/*
 * Puts decoded pictures onto an off-screen surface and stretches that surface onto a window's
 * pane. Uploads arrive either as packed pixels, checked for bounds and length in one shared
 * routine, or as decoder planes, wrapped in a source object that the surface reads from when it
 * needs pixels. Both paths ask whether the pane shows the picture at half size or less, and pass
 * that answer to the surface. Surface, presenter and pixel format live together in one object that
 * exists only between a successful create and a destroy; outside that span the operations do
 * nothing or return an empty result.
 */
#include "video/ddraw_display.h"

#include <cstring>

#include <algorithm>
#include <vector>

#include "common/debug_log.h"
#include "decoder/colour/colour.h"
#include "decoder/dsp/kernels.h"
#include "platform/display/picture_ops.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

namespace {

// A picture in the decoder's planes, made into the surface's pixels (XRGB32 or 5-6-5) where the
// surface takes them, turned as the upload asks: the planes run top-down where the decoder's
// pixels ran bottom-up, so rows reversed there are rows as they are here.
class PlanesSource : public SurfaceSource {
 public:
  // The planes lie back to back: Y, then V, then U, each chroma plane a quarter of Y. At 352 x
  // 240, V starts at byte 84480 and U at 105600. Only UPLOAD_ROWS_REVERSED reads the rows from the
  // top; the other orientations start from the last row, and UPLOAD_MIRRORED turns each row around
  // as well.
  PlanesSource(const BYTE* planes, int width, int height, bool rgb565, int orientation)
      : y_(planes), v_(planes + size_t(width) * size_t(height)), u_(v_ + size_t(width) * size_t(height) / 4),
        width_(width), height_(height), rgb565_(rgb565), upright_(orientation == UPLOAD_ROWS_REVERSED),
        mirrored_(orientation == UPLOAD_MIRRORED) {}

  // Fills out with the surface rectangle, right and bottom excluded, one row at a time: convert a
  // slightly wider span into a scratch row, then copy the wanted pixels, reversed if mirrored.
  void Read(int left, int top, int right, int bottom, BYTE* out, int pitch) const override {
    const vuro::decoder::ColourKernels& k = vuro::decoder::Kernels().colour;
    const int bytes = rgb565_ ? 2 : 4, n = right - left;
    // The picture's columns, from where the turn puts them, widened to whole groups of eight.
    const int from = mirrored_ ? width_ - right : left, to = from + n;
    // At width 352, columns 10 to 20 widen to 8 to 24. Mirrored, they come from 332 to 342 and
    // widen to 328 to 344. Starting on a multiple of eight also keeps first / 2 exact for the
    // chroma planes, and the min stops the span at the picture's edge.
    const int first = from & ~7, last = std::min(width_, (to + 7) & ~7);
    // A row of its own, off the vector code's 16-byte grid, so that it is written through the
    // caches (it is read again at once).
    thread_local std::vector<BYTE> row;
    row.resize(size_t(width_ + 16) * 4 + 16);
    BYTE* converted = row.data() + 4;
    for (int y = top; y < bottom; ++y) {
      // Two picture rows share one chroma row, hence r / 2 below: rows 6 and 7 both use chroma row
      // 3.
      const int r = PictureRow(y);
      (rgb565_ ? k.rgb565 : k.rgb32)(y_ + size_t(r) * size_t(width_) + size_t(first), width_,
                                     u_ + size_t(r / 2) * size_t(width_ / 2) + size_t(first / 2),
                                     v_ + size_t(r / 2) * size_t(width_ / 2) + size_t(first / 2), width_ / 2, converted,
                                     last - first, 1, last - first);
      // Skips the columns converted only to fill the group: in the mirrored example above, 332 -
      // 328 = 4 pixels.
      const BYTE* src = converted + size_t(from - first) * size_t(bytes);
      BYTE* dst = out + size_t(y - top) * size_t(pitch);
      if (rgb565_)
        picture_ops::CopyRow16(reinterpret_cast<uint16_t*>(dst), reinterpret_cast<const uint16_t*>(src), n, mirrored_);
      else
        picture_ops::CopyRow32(reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(src), n, mirrored_,
                               false);
    }
  }

  // Here from and to count rows of the half-size picture, and each output row is width_ / 2 pixels
  // long.
  void ReadHalf(int from, int to, BYTE* out, int pitch) const override {
    const vuro::decoder::ColourKernels& k = vuro::decoder::Kernels().colour;
    const vuro::decoder::HalfColourConverter convert = rgb565_ ? k.halfRgb565 : k.halfRgb32;
    const int half = width_ / 2, halfRows = height_ / 2;
    // Half-size row j begins at luma row 2 * j and chroma row j, so row 5 reads from luma row 10
    // and chroma row 5.
    auto rows = [&](int j, BYTE* dst, int dstPitch, int count) {
      convert(y_ + size_t(2 * j) * size_t(width_), width_, u_ + size_t(j) * size_t(half), v_ + size_t(j) * size_t(half),
              half, dst, dstPitch, half, count);
    };
    if (upright_) {
      // The usual case: the half-size rows in their order, straight into place.
      rows(from, out, pitch, to - from);
      return;
    }
    thread_local std::vector<BYTE> row;
    // Four bytes a pixel is enough for either format; 5-6-5 uses half of it.
    row.resize(size_t(half) * 4);
    for (int j = from; j < to; ++j) {
      BYTE* dst = out + size_t(j - from) * size_t(pitch);
      // Counted from the bottom: with 120 half rows, j = 0 takes row 119. The order runs against
      // the planes, so rows are converted one by one.
      const int r = halfRows - 1 - j;
      if (!mirrored_) {
        rows(r, dst, pitch, 1);
        continue;
      }
      rows(r, row.data(), int(row.size()), 1);
      if (rgb565_)
        picture_ops::CopyRow16(reinterpret_cast<uint16_t*>(dst), reinterpret_cast<const uint16_t*>(row.data()), half,
                               true);
      else
        picture_ops::CopyRow32(reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(row.data()), half,
                               true, false);
    }
  }

  // The very address UploadPlanes was given. Nothing is copied at construction, so the planes must
  // stay unchanged for as long as this object may be read.
  const BYTE* Memory() const override { return y_; }

 private:
  int PictureRow(int surfaceRow) const { return upright_ ? surfaceRow : height_ - 1 - surfaceRow; }
  const BYTE* y_;
  const BYTE* v_;
  const BYTE* u_;
  int width_, height_;
  bool rgb565_, upright_, mirrored_;
};

}  // namespace

int ClassifyPixelFormat(const DisplayPixelFormat& f) {
  constexpr DWORD kYuy2 = DWORD('Y') | DWORD('U') << 8 | DWORD('Y') << 16 | DWORD('2') << 24;
  if ((f.flags & DDPF_FOURCC) && f.fourCC == kYuy2) return DISPLAY_FORMAT_YUY2;
  if (!(f.flags & DDPF_RGB)) return DISPLAY_FORMAT_OTHER;
  switch (f.rgbBitCount) {
    case 24: return DISPLAY_FORMAT_RGB24;
    case 32: return DISPLAY_FORMAT_RGB32;
    case 16: {
      int bits = 0;
      // Each pass clears the lowest set bit, so this counts the green bits: 0x03E0 gives 5 and
      // 0x07E0 gives 6. Any count but 5 is taken as 5-6-5.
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
  // Built aside and moved into m_objects only once both steps succeed, so a failure leaves the
  // display as it was.
  auto objects = std::make_unique<Objects>();
  if (!objects->surface.Create(width, height, format)) return 0;
  objects->format = format;
  if (!objects->presenter.Attach(window)) return 0;
  m_objects = std::move(objects);
  m_window = window;
  m_fullScreen = 0;
  // Must follow the move into m_objects, since ClientSize asks the presenter held there.
  UpdateTargetRect();
  DebugLog("[DISP] display created\n");
  return 1;
}

void CDDrawDisplay::Destroy() {
  if (!m_objects) return;
  // The presenter lets go of the window while the surface still exists.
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
  // A null context is ignored, so the result of a failed GetDC may be passed straight back.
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
  // Source rows are packed with no padding: 352 x 240 at 32 bits needs 1408 * 240 = 337920 bytes.
  size_t row = size_t(width) * size_t(GetBitsPerPixel() / 8);
  if (size_t(length) < row * size_t(height)) {
    // A shorter source copies nothing; the surface is taken and given back all the same.
    BYTE* bits;
    int pitch;
    if (!s.Lock(&bits, &pitch)) return 0;
    s.Unlock();
    return 1;
  }
  return s.Upload(r, source, orientation == UPLOAD_ROWS_REVERSED, orientation == UPLOAD_MIRRORED, Halved(width, height),
                  keep)
             ? 1
             : 0;
}

bool CDDrawDisplay::Halved(int width, int height) const {
  // A pane of at most half the picture is stretched from the picture halved, made on the way in.
  CSize pane = ClientSize();
  // An empty pane is ruled out first, as zero would pass both size tests. For a 352 x 240 picture
  // a 176 x 120 pane counts as halved, a 177 x 120 one does not.
  return pane.cx > 0 && pane.cy > 0 && 2 * pane.cx <= width && 2 * pane.cy <= height;
}

int CDDrawDisplay::UploadPlanes(const BYTE* planes, int orientation) {
  if (!m_objects || !planes) return 0;
  DisplaySurface& s = m_objects->surface;
  const int code = GetPixelFormatCode();
  // PlanesSource writes only these two formats; for others the caller gets 0 and nothing is
  // uploaded.
  if (code != DISPLAY_FORMAT_RGB32 && code != DISPLAY_FORMAT_RGB565) return 0;
  // The planes carry no size of their own: they are read as the surface's width x height, so they
  // must hold one and a half times that many bytes.
  auto source = std::make_unique<PlanesSource>(planes, s.Width(), s.Height(), code == DISPLAY_FORMAT_RGB565, orientation);
  // The surface takes over the source object, while the planes themselves remain the caller's.
  return s.UploadFrom(std::move(source), Halved(s.Width(), s.Height())) ? 1 : 0;
}

int CDDrawDisplay::FillColor(COLORREF colour, const RECT* rect) {
  return m_objects && m_objects->surface.Fill(colour, rect) ? 1 : 0;
}

int CDDrawDisplay::DrawLayer(const TextLayer& layer) {
  return m_objects && m_objects->surface.DrawLayer(layer) ? 1 : 0;
}

int CDDrawDisplay::Present(const RECT* destination, const RECT& source) {
  (void)destination;
  if (!m_objects) return 0;
  // The tag is whatever SetPresentTag last stored, so it has to be set before the present it
  // belongs to.
  return m_objects->presenter.Present(m_objects->surface, source, m_presentTag) ? 1 : 0;
}

void CDDrawDisplay::HideFront() {
  if (m_objects) m_objects->presenter.Hide();
}

CSize CDDrawDisplay::ClientSize() const { return m_objects ? m_objects->presenter.ClientSize() : CSize(); }
