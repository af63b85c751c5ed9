/*
 * Carries pictures from memory to a window. A DisplaySurface keeps pixels under a recursive lock;
 * Present scales a rectangle of it into a back buffer, swaps that with the front buffer and queues
 * an update, and a child widget paints the front buffer on the UI thread. The presenter, its
 * widget and the queued update hold the same Shared state, so it outlives whichever goes first.
 * Present takes presentLock first, then the surface lock, which it gives up before taking the
 * state's mutex. TextLayer keeps drawn text as an image and puts just its inked bands over a
 * picture.
 */
#include "platform/display/display.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/ui/wnd.h"

// Depth 15 is still stored in 16-bit pixels and differs from depth 16 in its masks, five bits of
// green instead of six. Depth 24 is given 32-bit pixels. Another depth returns the format as
// default-constructed.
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

// Counts the set bits, since mask & (mask - 1) clears the lowest one: 0x07E0 gives 6 and 0x03E0
// gives 5. That tells the two 16-bit layouts apart.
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

}  // namespace

bool DisplaySurface::Create(int width, int height, const DisplayPixelFormat& format) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  QImage::Format f = ImageFormatFor(format);
  // Refused before image_ is touched, so a bad format or size leaves an existing picture as it
  // was. A failed allocation further down leaves the surface without one.
  if (f == QImage::Format_Invalid || width <= 0 || height <= 0) return false;
  image_ = QImage(width, height, f);
  if (image_.isNull()) return false;
  image_.fill(0);
  format_ = format;
  return true;
}

void DisplaySurface::Destroy() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The context goes before the painter it was built on, and the painter before the image it
  // paints on. Any other order would leave one of them pointing at something already gone.
  dc_.reset();
  painter_.reset();
  image_ = QImage();
  format_ = DisplayPixelFormat{};
}

// On success the mutex stays locked until Unlock, which the same thread must call once; after a
// false return it must not be called. The pointer may be used just between the two.
bool DisplaySurface::Lock(BYTE** bits, int* pitch) {
  lock_.lock();
  if (image_.isNull() || painter_) {
    lock_.unlock();
    return false;
  }
  *bits = image_.bits();
  *pitch = int(image_.bytesPerLine());
  return true;
}

void DisplaySurface::Unlock() { lock_.unlock(); }

// Like Lock, returns with the mutex held, here until ReleaseDC on the same thread. Another thread
// waits at the mutex; the same thread would pass it, as it is recursive, so the painter_ test is
// what refuses a second context. The surface owns the context returned.
CDC* DisplaySurface::GetDC() {
  lock_.lock();
  if (image_.isNull() || painter_) {
    // One context at a time, as a surface gives out one.
    lock_.unlock();
    return nullptr;
  }
  painter_ = std::make_unique<QPainter>(&image_);
  dc_ = std::make_unique<CDC>(painter_.get());
  return dc_.get();
}

void DisplaySurface::ReleaseDC(CDC* dc) {
  // A null or foreign pointer is ignored, so a repeated release does not unlock the mutex a second
  // time.
  if (!dc || dc != dc_.get()) return;
  dc_.reset();
  painter_.reset();
  lock_.unlock();
}

bool DisplaySurface::Fill(COLORREF colour, const RECT* rect) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (image_.isNull()) return false;
  QRect r = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : image_.rect();
  // An image can have one active painter at a time, so while a context is out its painter does the
  // fill, under whatever clip and transform are set on it.
  if (painter_) {
    painter_->fillRect(r, ToQColor(colour));
  } else {
    QPainter p(&image_);
    p.fillRect(r, ToQColor(colour));
  }
  return true;
}

bool DisplaySurface::Capture(int width, int height, SurfacePixels* out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *out = SurfacePixels{};
  if (image_.isNull() || width <= 0 || height <= 0) return false;
  // A larger request is cut to the image; nothing is scaled. The size actually copied is the one
  // in out.
  width = std::min(width, image_.width());
  height = std::min(height, image_.height());
  int bytesPerPixel = image_.depth() / 8;
  out->width = width;
  out->height = height;
  out->bitsPerPixel = image_.depth();
  out->rgb555 = image_.format() == QImage::Format_RGB555;
  // Rows are packed without padding, while QImage aligns its lines to 4 bytes: 101 pixels of 16
  // bits take 202 bytes here and 204 in the image. That is why the copy below goes row by row.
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
  // The view borrows p.bytes and copies nothing. The pitch has to be passed because QImage would
  // otherwise assume lines aligned to 4 bytes, which packed rows need not be.
  QImage view(p.bytes.data(), p.width, p.height, p.pitch, f);
  return bitmap->CreateFromImage(view) != 0;
}

// The presenter's state, shared by the presenter (any thread) and its widget (UI thread).
struct DisplayPresenter::Shared {
  // Guards widget, front, the sequence numbers and frontTag. The buffers back and half belong to
  // the holder of presentLock instead, and swapping back with front takes both locks.
  std::mutex m;
  QWidget* widget = nullptr;  // cleared by the widget as it goes
  QImage front;               // the picture at the client area's size
  QImage back;                // the next one, drawn by Present outside the lock
  QImage half;                // the source halved, when the pane is at most half its size
  uint64_t presentSeq = 0;    // pictures handed over
  uint64_t hiddenSeq = 0;     // presentSeq when the window's own painting took over
  uint64_t paintedSeq = 0;
  uint64_t frontTag = 0;
  // Set while an update waits in the UI thread's queue, so pictures arriving faster than they are
  // painted share one update.
  std::atomic<bool> updatePending{false};
  // Width and height are the client size, written by the widget and read by Present without the
  // mutex, hence atomic.
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<uint64_t> painted{0};
  std::atomic<uint64_t> presented{0};
  std::mutex presentLock;  // one present at a time (the display thread and a UI-thread redraw)
};

namespace {

std::atomic<void (*)(uint64_t)> g_paintProbe{nullptr};

// Where output position i of n samples a source of m: the left one of the two source pixels
// around its centre, and the right one's weight in 1/256.
void Taps(int n, int m, std::vector<int>* first, std::vector<int>* weight) {
  first->resize(size_t(n));
  weight->resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Pixel centres are aligned, and 128 is half a source pixel. For n = 2 and m = 4, i = 0 gives
    // 256 - 128 = 128, pixel 0 with weight 128, the even mix of pixels 0 and 1; i = 1 gives 640,
    // pixel 2 with weight 128.
    int64_t pos = (int64_t(2 * i + 1) * m * 256) / (2 * n) - 128;  // in 1/256 source pixels
    // When enlarging, the first positions fall left of the first pixel's centre: n = 4 and m = 2
    // give -64 for i = 0. They take that pixel unmixed.
    if (pos < 0) pos = 0;
    int p = int(pos >> 8), f = int(pos & 255);
    // Past the last pixel's centre there is no right neighbour, so the last pixel gets the full
    // weight.
    if (p >= m - 1) p = m - 1, f = 0;
    (*first)[size_t(i)] = p;
    (*weight)[size_t(i)] = f;
  }
}

// Blends two channels per multiplication, each in its own 16-bit lane. The weights add up to 256,
// so a lane reaches at most 255 * 256 = 65280 and does not carry into its neighbour. With f = 0
// the result is a exactly.
inline uint32_t Mix32(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  uint32_t ag = ((((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  return rb | (ag << 8);
}

// Blends two rows of 32-bit pixels, the second weighted f in 1/256.
void MixRows32(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  // The products use unsigned 16-bit lanes, which hold the largest sum, 65280. The shift down must
  // therefore be the logical one; an arithmetic shift would take large values for negative.
  const __m128i wb = _mm_set1_epi16(short(f)), wa = _mm_set1_epi16(short(256 - f));
  for (; x + 4 <= n; x += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  // Does the last one to three pixels, or the whole row without SSE2. The arithmetic matches the
  // vector loop, so no seam shows between them.
  for (; x < n; ++x) out[x] = Mix32(a[x], b[x], f);
}

// Fills out with the source stretched bilinearly (32-bit and 16-bit pixels): per output row the
// two source rows are blended first, with one weight for the whole row, then the columns.
void StretchBilinear(const QImage& src, QImage* out) {
  // Both images must have the same format, because the pixel size and channel layout are taken
  // from src and used for out as well.
  const int w = out->width(), h = out->height(), sw = src.width();
  // Kept per thread between calls, so repeated pictures of the same size need no new allocation.
  thread_local std::vector<int> columns, columnWeights, rows, rowWeights;
  thread_local std::vector<uint32_t> blended, widenedA, widenedB;
  Taps(w, sw, &columns, &columnWeights);
  Taps(h, src.height(), &rows, &rowWeights);
  // One entry more than the source is wide, for the copy of the last pixel made further down.
  blended.resize(size_t(sw) + 1);
  const int* cx = columns.data();
  const int* fx = columnWeights.data();
  uint32_t* t = blended.data();
  const bool wide = src.depth() == 32, six = src.format() == QImage::Format_RGB16;
  const int rShift = six ? 11 : 10;
  const uint32_t gMask = six ? 0x3F : 0x1F;
  if (!wide) {
    widenedA.resize(size_t(sw));
    widenedB.resize(size_t(sw));
  }
  // 16-bit pixels are widened to 8 bits a channel for the blending.
  auto widen = [&](const uint16_t* in, uint32_t* wideOut) {
    for (int x = 0; x < sw; ++x) {
      uint32_t v = in[x], r = (v >> rShift) & 0x1F, g = (v >> 5) & gMask, bl = v & 0x1F;
      // Each channel goes to the top of its byte with zeros below: red to bits 19 to 23, blue to 3
      // to 7, green to 10 to 15, or 11 to 15 when it has five bits. The narrowing at the end takes
      // the same bits, so an unmixed pixel comes back unchanged.
      wideOut[x] = (r << 19) | (six ? g << 10 : g << 11) | (bl << 3);
    }
  };
  for (int y = 0; y < h; ++y) {
    const uchar* a = src.constScanLine(rows[size_t(y)]);
    // The last row is its own lower neighbour; Taps gives it weight 0 there, but the pointer must
    // still be valid.
    const uchar* b = src.constScanLine(std::min(rows[size_t(y)] + 1, src.height() - 1));
    uint32_t wy = uint32_t(rowWeights[size_t(y)]);
    if (wide) {
      MixRows32(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b), wy, sw, t);
    } else {
      widen(reinterpret_cast<const uint16_t*>(a), widenedA.data());
      widen(reinterpret_cast<const uint16_t*>(b), widenedB.data());
      MixRows32(widenedA.data(), widenedB.data(), wy, sw, t);
    }
    // The column step reads t[cx + 1] even at weight 0, and cx can be sw - 1, so the entry after
    // the last pixel must exist.
    t[sw] = t[sw - 1];
    if (wide) {
      uint32_t* d = reinterpret_cast<uint32_t*>(out->scanLine(y));
      // Format_RGB32 expects the unused top byte to be 0xFF, so the blended value there is
      // overwritten.
      for (int x = 0; x < w; ++x) d[x] = Mix32(t[cx[x]], t[cx[x] + 1], uint32_t(fx[x])) | 0xFF000000u;
    } else {
      uint16_t* d = reinterpret_cast<uint16_t*>(out->scanLine(y));
      for (int x = 0; x < w; ++x) {
        uint32_t v = Mix32(t[cx[x]], t[cx[x] + 1], uint32_t(fx[x]));
        uint32_t r = (v >> 19) & 0x1F, bl = (v >> 3) & 0x1F;
        uint32_t g = six ? (v >> 10) & 0x3F : (v >> 11) & 0x1F;
        d[x] = uint16_t(r << rShift | g << 5 | bl);
      }
    }
  }
}

// Each output pixel the mean of a 2 x 2 block of the source (its last odd row and column left out).
bool HalvePicture(const QImage& src, QImage* out) {
  int w = src.width() / 2, h = src.height() / 2;
  QImage::Format f = src.format();
  // The 24-bit format is not handled; false sends Present to its QPainter path.
  if (f != QImage::Format_RGB32 && f != QImage::Format_RGB16 && f != QImage::Format_RGB555) return false;
  // The buffer is kept while size and format stay the same, so a steady stream of pictures
  // allocates once.
  if (out->size() != QSize(w, h) || out->format() != f) *out = QImage(w, h, f);
  for (int y = 0; y < h; ++y) {
    const uchar* a = src.constScanLine(2 * y);
    const uchar* b = src.constScanLine(2 * y + 1);
    uchar* o = out->scanLine(y);
    if (f == QImage::Format_RGB32) {
      const uint32_t* p = reinterpret_cast<const uint32_t*>(a);
      const uint32_t* q = reinterpret_cast<const uint32_t*>(b);
      uint32_t* d = reinterpret_cast<uint32_t*>(o);
      int x = 0;
#ifdef __SSE2__
      // Four output pixels a step: rows averaged, then even and odd pixels (rounding up twice).
      const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
      for (; x + 4 <= w; x += 4) {
        __m128i v0 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2 * x)));
        __m128i v1 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * x + 4)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2 * x + 4)));
        // The float casts change no bits. They are there for the shuffle, which picks pixels 0, 2,
        // 4, 6 and 1, 3, 5, 7 out of two registers, so that averaging the two sets joins
        // horizontal neighbours.
        __m128 f0 = _mm_castsi128_ps(v0), f1 = _mm_castsi128_ps(v1);
        __m128i even = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i odd = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(_mm_avg_epu8(even, odd), opaque));
      }
#endif
      // Finishes the row, or does all of it without SSE2. This rounds once, to nearest, so a value
      // can be one level below the vector result: the samples 1, 0, 0, 0 give (1 + 2) >> 2 = 0
      // here and 1 above.
      for (; x < w; ++x) {
        uint32_t p0 = p[2 * x], p1 = p[2 * x + 1], q0 = q[2 * x], q1 = q[2 * x + 1];
        // Sums two channels in separate 16-bit lanes, the added 2 per lane rounding to nearest. A
        // lane reaches at most 4 * 255 + 2 = 1022, so none overflows; bits the shift moves into
        // the lower lane are masked off below.
        uint32_t even = ((p0 & 0x00FF00FF) + (p1 & 0x00FF00FF) + (q0 & 0x00FF00FF) + (q1 & 0x00FF00FF) + 0x00020002) >> 2;
        uint32_t odd = (((p0 >> 8) & 0x00FF00FF) + ((p1 >> 8) & 0x00FF00FF) + ((q0 >> 8) & 0x00FF00FF) +
                        ((q1 >> 8) & 0x00FF00FF) + 0x00020002) >> 2;
        d[x] = (even & 0x00FF00FF) | ((odd & 0x00FF00FF) << 8) | 0xFF000000;
      }
    } else {
      const uint16_t* p = reinterpret_cast<const uint16_t*>(a);
      const uint16_t* q = reinterpret_cast<const uint16_t*>(b);
      uint16_t* d = reinterpret_cast<uint16_t*>(o);
      bool six = f == QImage::Format_RGB16;
      int gShift = 5, gMask = six ? 0x3F : 0x1F, rShift = six ? 11 : 10;
      for (int x = 0; x < w; ++x) {
        uint16_t v[4] = {p[2 * x], p[2 * x + 1], q[2 * x], q[2 * x + 1]};
        // Starting at 2 rounds the division by four to nearest: the samples 1, 2, 2, 2 sum to 9,
        // and 9 >> 2 is 2.
        int r = 2, g = 2, bl = 2;
        for (uint16_t c : v) {
          r += (c >> rShift) & 0x1F;
          g += (c >> gShift) & gMask;
          bl += c & 0x1F;
        }
        d[x] = uint16_t((r >> 2) << rShift | (g >> 2) << gShift | (bl >> 2));
      }
    }
  }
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
    // Sets the size Present scales to, which is needed before the first picture. From then on the
    // event filter on the parent keeps it current.
    shared_->width = parent->width();
    shared_->height = parent->height();
    parent->installEventFilter(this);
    // Stays hidden until a picture has been presented, so the window's own painting shows up to
    // then.
    hide();
  }
  ~FrontWidget() override {
    // Present uses the widget pointer with this mutex held, so it finds either a widget that still
    // exists or null.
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
    // False lets the parent handle its event as usual; the filter just watches.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    std::lock_guard<std::mutex> g(shared_->m);
    if (shared_->front.isNull()) return;
    // After a resize the front buffer keeps its old size until the next Present; meanwhile it is
    // stretched to fit.
    if (shared_->front.size() == size())
      p.drawImage(QPoint(0, 0), shared_->front);
    else
      p.drawImage(rect(), shared_->front);
    // Counts pictures, not paint events: repainting the same one after an exposure adds nothing,
    // and going from paintedSeq 3 to presentSeq 5 adds one.
    if (shared_->paintedSeq != shared_->presentSeq) {
      shared_->paintedSeq = shared_->presentSeq;
      shared_->painted.fetch_add(1);
      // Runs with the mutex held, so a probe must not call presenter methods that take it, such as
      // Hide or IsAttached.
      if (auto probe = g_paintProbe.load()) probe(shared_->frontTag);
    }
  }

 private:
  std::shared_ptr<DisplayPresenter::Shared> shared_;
};

}  // namespace

DisplayPresenter::DisplayPresenter() : shared_(std::make_shared<Shared>()) {}

DisplayPresenter::~DisplayPresenter() { Detach(); }

bool DisplayPresenter::Attach(CWnd* window) {
  if (!window || !window->Widget()) return false;
  // Removes an earlier widget first, so a presenter has at most one. The new one is a child of the
  // window's widget and is deleted with it if Detach does not come sooner.
  Detach();
  auto* w = new FrontWidget(window->Widget(), shared_);
  std::lock_guard<std::mutex> g(shared_->m);
  shared_->widget = w;
  return true;
}

void DisplayPresenter::Detach() {
  // The pointer is copied out and the mutex released before the delete, because the widget's
  // destructor locks the same mutex, which is not recursive. With nothing attached the delete gets
  // null and does nothing.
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
  // The size is read once, so a resize during the call does not change the target halfway; the
  // widget stretches the result until the next picture.
  int w = shared_->width, h = shared_->height;
  if (w <= 0 || h <= 0) return false;
  QImage& back = shared_->back;
  {
    std::lock_guard<std::recursive_mutex> g(surface.lock_);
    const QImage& img = surface.image_;
    // Clipped to the surface, so the view below cannot reach outside the image. A rectangle wholly
    // outside returns false and the picture on show stays.
    QRect src = QRect(source.left, source.top, source.right - source.left, source.bottom - source.top)
                    .intersected(img.rect());
    if (img.isNull() || src.isEmpty()) return false;
    // A view of the source rectangle, without a copy.
    const uchar* first = img.constScanLine(src.top()) + src.left() * (img.depth() / 8);
    // Borrows the surface's pixels, which is why the scaling happens with the surface lock held.
    QImage view(first, src.width(), src.height(), img.bytesPerLine(), img.format());
    if (back.size() != QSize(w, h) || back.format() != img.format()) back = QImage(w, h, img.format());
    if (view.size() == back.size()) {
      for (int y = 0; y < h; ++y) std::memcpy(back.scanLine(y), view.constScanLine(y), size_t(back.bytesPerLine()));
    } else {
      // The sizes are tested first because HalvePicture does the actual work. If it refuses the
      // format, the picture is drawn by QPainter below like any other scaling.
      if (2 * w <= view.width() && 2 * h <= view.height() && HalvePicture(view, &shared_->half)) {
        // A pane of at most half the picture (the 4 x 4 layout): each pixel of the halved
        // picture is the mean of a 2 x 2 block, so the bilinear stretch that follows, less than
        // two pixels a step, sees no detail finer than its step.
        StretchBilinear(shared_->half, &back);
      } else {
        QPainter p(&back);
        // Replaces what the back buffer holds, an older picture, instead of blending with it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(back.rect(), view);
      }
    }
  }
  shared_->presented.fetch_add(1);
  // The surface lock is already released, so drawing on the surface does not wait for a paint in
  // progress. The swap exchanges the buffers without copying pixels, which keeps the time under
  // this mutex short.
  std::lock_guard<std::mutex> g(shared_->m);
  std::swap(shared_->front, back);
  shared_->frontTag = tag;
  shared_->presentSeq++;
  if (shared_->widget && !shared_->updatePending.exchange(true)) {
    std::shared_ptr<Shared> s = shared_;
    QMetaObject::invokeMethod(
        shared_->widget,
        [s] {
          // Cleared before the state is looked at, so a Present from here on queues an update of
          // its own and its picture is not missed.
          s->updatePending = false;
          std::lock_guard<std::mutex> lk(s->m);
          // Drops an update that Hide has overtaken: with hiddenSeq 7, the update queued for
          // picture 7 does nothing, and picture 8 brings the widget back.
          if (!s->widget || s->presentSeq <= s->hiddenSeq) return;
          s->widget->show();
          s->widget->update();
        },
        Qt::QueuedConnection);
  }
  return true;
}

// Touches the widget directly, so it belongs on the UI thread. Recording the sequence number stops
// an update already queued from showing the widget again; the next Present does.
void DisplayPresenter::Hide() {
  std::lock_guard<std::mutex> g(shared_->m);
  shared_->hiddenSeq = shared_->presentSeq;
  if (shared_->widget) shared_->widget->hide();
}

CSize DisplayPresenter::ClientSize() const { return CSize(shared_->width, shared_->height); }

uint64_t DisplayPresenter::PaintedFrames() const { return shared_->painted; }

uint64_t DisplayPresenter::PresentedFrames() const { return shared_->presented; }

void SetPaintProbe(void (*probe)(uint64_t tag)) { g_paintProbe = probe; }

TextLayer::TextLayer() = default;
TextLayer::~TextLayer() = default;

// The old context and painter are let go before the image they use can be replaced. The context
// returned belongs to the layer and lasts until End or the next Begin.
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
  // Painting must be finished before the pixels are read, so both objects go first.
  dc_.reset();
  painter_.reset();
  bands_.clear();
  // Runs of rows holding ink, each with the columns its ink spans.
  int top = -1, left = image_.width(), right = -1;
  // Runs one row past the image; that row counts as empty and closes a band that touches the
  // bottom edge.
  for (int y = 0; y <= image_.height(); ++y) {
    int l = image_.width(), r = -1;
    if (y < image_.height()) {
      const QRgb* row = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
      for (int x = 0; x < image_.width(); ++x)
        if (qAlpha(row[x])) {
          l = std::min(l, x);
          r = x;
        }
    }
    if (r >= 0) {
      if (top < 0) top = y;
      left = std::min(left, l);
      right = std::max(right, r);
    } else if (top >= 0) {
      // Row y is the first without ink and right is the last inked column: rows 10 to 12 with ink
      // from column 5 to 40 are closed at y = 13 as left 5, top 10, width 36, height 3.
      bands_.push_back(QRect(left, top, right - left + 1, y - top));
      top = -1, left = image_.width(), right = -1;
    }
  }
}

void TextLayer::DrawOver(CDC* dc) const {
  QPainter* p = dc ? dc->Painter() : nullptr;
  if (!p) return;
  // Copies just the bands found by End, so a layer without ink costs nothing and the empty rows
  // between lines of text are skipped.
  for (const QRect& b : bands_) p->drawImage(b.topLeft(), image_, b);
}

// The function is queued even when the caller is already on the UI thread, so it runs after the
// caller returns to the event loop. Without an application object it is dropped.
void PostToUiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// The timer is started from the UI thread, whose event loop it needs, so a worker thread without
// one may call this. The delay counts from when that thread gets to the request.
void PostToUiThreadAfter(int ms, std::function<void()> fn) {
  PostToUiThread([ms, fn = std::move(fn)]() mutable {
    if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(ms, app, std::move(fn));
  });
}

void InvalidateWindowAsync(HWND window) {
  PostToUiThread([window] {
    // The handle is looked up when the request runs, not when it is made, so a window that has
    // gone by then is skipped.
    if (CWnd* w = CWnd::FromHandle(window)) w->Invalidate();
  });
}

int AverageCharWidth(const CFont& font) { return QFontMetrics(font.Font()).averageCharWidth(); }

bool RunSaveFileDialog(CWnd* owner, const char* filter, const char* pattern, CString* path) {
  QWidget* parent = owner && owner->Widget() ? owner->Widget()->window() : nullptr;
  QFileDialog dlg(parent);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // The operator's choice of name is kept as typed: no suffix is added here.
  QString label = QString::fromLocal8Bit(filter);
  // Qt reads the patterns from the parentheses: "Video" with "*.avi" becomes "Video (*.avi)". A
  // filter that already has a parenthesis is used as it is.
  if (!label.contains('(')) label += QString(" (%1)").arg(QString::fromLocal8Bit(pattern));
  dlg.setNameFilter(label);
  dlg.selectFile(QString());
  if (dlg.exec() != QDialog::Accepted) return false;
  QStringList files = dlg.selectedFiles();
  // A cancelled dialog or an empty choice returns false and leaves *path unchanged.
  if (files.isEmpty() || files.first().isEmpty()) return false;
  *path = files.first().toLocal8Bit().toStdString();
  return true;
}
