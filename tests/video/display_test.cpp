// The pane's display: pixel formats as the channel window classifies them, uploads into the
// surface, and the present step that shows the surface stretched to the pane on the UI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/display/picture_ops.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "video/channel_video.h"
#include "video/ddraw_display.h"
#include "tests/tools/test_files.h"
#include "tests/tools/window_layer.h"

namespace {

// Per 8-bit channel, as plain arithmetic: the kernels' twins.
uint32_t Channels(uint32_t a, uint32_t b, int (*op)(int, int)) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) out |= uint32_t(op(int(a >> k) & 255, int(b >> k) & 255)) << k;
  return out;
}
int Up(int a, int b) { return (a + b + 1) >> 1; }
uint32_t HalfPixel32(uint32_t p0, uint32_t p1, uint32_t q0, uint32_t q1) {
  return Channels(Channels(p0, q0, Up), Channels(p1, q1, Up), Up) | 0xFF000000u;
}
uint32_t Mix(uint32_t a, uint32_t b, int f) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) out |= uint32_t(((int(a >> k) & 255) * (256 - f) + (int(b >> k) & 255) * f) >> 8) << k;
  return out;
}
uint16_t HalfPixel16(uint16_t p0, uint16_t p1, uint16_t q0, uint16_t q1, bool six) {
  int rs = six ? 11 : 10, gm = six ? 63 : 31;
  auto sum = [&](int shift, int mask) {
    return ((((p0 >> shift) & mask) + ((p1 >> shift) & mask) + ((q0 >> shift) & mask) + ((q1 >> shift) & mask) + 2) >> 2);
  };
  return uint16_t(sum(rs, 31) << rs | sum(5, gm) << 5 | sum(0, 31));
}

// Random pixels with runs of the extremes, where rounding and saturation show.
std::vector<uint32_t> Pixels(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i % 7 == 0 ? 0xFFFFFFFFu : i % 11 == 0 ? 0u : uint32_t(rng());
  return v;
}

TEST(PictureKernels, MatchTheirPlainTwinsAtEveryWidthAndSplit) {
  using namespace picture_ops;
  for (int n : {1, 2, 3, 7, 8, 9, 16, 23, 720}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> s0 = Pixels(size_t(n), 1), s1 = Pixels(size_t(n), 2);
    for (bool mirror : {false, true})
      for (int shift : {0, 1}) {  // shift 1: destinations off the 16-byte grid, where streaming is not allowed
        SCOPED_TRACE(mirror * 10 + shift);
        std::vector<uint32_t> d0(size_t(n) + 1), d1(size_t(n) + 1), half(size_t(n) / 2 + 1, 0x12345678u), row(size_t(n) + 1);
        CopyPairAndHalve32(d0.data() + shift, d1.data() + shift, s0.data(), s1.data(), n, mirror, true, half.data(),
                           s1.data(), s0.data());
        CopyRow32(row.data() + shift, s0.data(), n, mirror, true);
        StreamFence();
        for (int x = 0; x < n; ++x) {
          uint32_t want0 = (mirror ? s0[size_t(n - 1 - x)] : s0[size_t(x)]) | 0xFF000000u;
          uint32_t want1 = (mirror ? s1[size_t(n - 1 - x)] : s1[size_t(x)]) | 0xFF000000u;
          ASSERT_EQ(d0[size_t(x + shift)], want0) << x;
          ASSERT_EQ(d1[size_t(x + shift)], want1) << x;
          ASSERT_EQ(row[size_t(x + shift)], want0) << x;
        }
        const uint32_t* a = d0.data() + shift;
        const uint32_t* b = d1.data() + shift;
        for (int i = 0; i < n / 2; ++i)
          ASSERT_EQ(half[size_t(i)], HalfPixel32(a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1])) << i;
        EXPECT_EQ(half[size_t(n / 2)], 0x12345678u) << "nothing past the half row";
        // Without surface rows, the same half row alone.
        std::vector<uint32_t> alone(size_t(n) / 2 + 1, 0x12345678u);
        CopyPairAndHalve32(nullptr, nullptr, s0.data(), s1.data(), n, mirror, true, alone.data(), s1.data(), s0.data());
        EXPECT_EQ(alone, half);
      }
    // A half row made in pieces, from any column on, is the same row.
    std::vector<uint32_t> whole(static_cast<size_t>(n) / 2), pieces(static_cast<size_t>(n) / 2);
    HalveRow32(s0.data(), s1.data(), 0, n / 2, whole.data());
    for (int from = 0; from < n / 2; from += 3) HalveRow32(s0.data(), s1.data(), from, std::min(n / 2, from + 3), pieces.data());
    EXPECT_EQ(whole, pieces);
    for (int i = 0; i < n / 2; ++i)
      ASSERT_EQ(whole[size_t(i)], HalfPixel32(s0[size_t(2 * i)], s0[size_t(2 * i + 1)], s1[size_t(2 * i)], s1[size_t(2 * i + 1)]));

    std::vector<uint16_t> a16(static_cast<size_t>(n)), b16(static_cast<size_t>(n)), h16(static_cast<size_t>(n) / 2);
    for (int x = 0; x < n; ++x) a16[size_t(x)] = uint16_t(s0[size_t(x)]), b16[size_t(x)] = uint16_t(s1[size_t(x)] >> 16);
    for (bool six : {true, false}) {
      HalveRow16(a16.data(), b16.data(), 0, n / 2, six, h16.data());
      for (int i = 0; i < n / 2; ++i)
        ASSERT_EQ(h16[size_t(i)], HalfPixel16(a16[size_t(2 * i)], a16[size_t(2 * i + 1)], b16[size_t(2 * i)],
                                              b16[size_t(2 * i + 1)], six));
    }

    // Premultiplied pixels laid over the picture: the painter's source-over, to the bit.
    {
      std::vector<uint32_t> over = Pixels(size_t(n), 7), under = Pixels(size_t(n), 8);
      for (size_t i = 0; i < over.size(); ++i) {
        // Premultiplied: no channel above its alpha; every alpha, the extremes among them.
        const uint32_t alpha = i % 5 == 0 ? 0u : i % 5 == 1 ? 255u : over[i] >> 24;
        uint32_t v = alpha << 24;
        for (int k = 0; k < 24; k += 8) v |= (((over[i] >> k) & 255) * alpha / 255) << k;
        over[i] = i % 5 == 0 ? 0u : v;
        under[i] |= 0xFF000000u;
      }
      std::vector<uint32_t> laid = under;
      BlendOver32(laid.data(), over.data(), n);
      for (int x = 0; x < n; ++x) {
        const uint32_t s = over[size_t(x)], d = under[size_t(x)], a = 255 - (s >> 24);
        uint32_t want = 0;
        for (int k = 0; k < 32; k += 8) {
          const uint32_t t = ((d >> k) & 255) * a;
          want |= (((s >> k) & 255) + ((t + (t >> 8) + 0x80) >> 8)) << k;
        }
        ASSERT_EQ(laid[size_t(x)], want) << x;
      }
    }

    // The text layer's ink: the first pixel that is not zero, wherever it is, or none.
    std::vector<uint32_t> ink(static_cast<size_t>(n), 0u);
    EXPECT_EQ(FirstNonZero32(ink.data(), n), n);
    for (int at = 0; at < n; ++at) {
      for (uint32_t v : {1u, 0x80000000u}) {
        std::fill(ink.begin(), ink.end(), 0u);
        ink[size_t(at)] = v;
        if (at + 1 < n) ink[size_t(n - 1)] = 5u;
        ASSERT_EQ(FirstNonZero32(ink.data(), n), at) << v;
      }
    }

    // The bilinear stretch's two passes, weights 0 to 255 and every neighbour pair, by the SSE2
    // kernels and, where the processor has it, their AVX2 twins.
    struct Level {
      const char* name;
      decltype(&MixRows32) mix;
      decltype(&StretchRow32) stretch;
    };
    std::vector<Level> levels = {{"sse2", MixRows32, StretchRow32}};
    if (Avx2Available()) levels.push_back({"avx2", MixRows32Avx2, StretchRow32Avx2});
    for (const Level& level : levels) {
      SCOPED_TRACE(level.name);
      std::vector<uint32_t> mixed(static_cast<size_t>(n) + 1, 0x12345678u);
      for (uint32_t f : {0u, 1u, 128u, 255u}) {
        level.mix(s0.data(), s1.data(), f, n, mixed.data());
        for (int x = 0; x < n; ++x) ASSERT_EQ(mixed[size_t(x)], Mix(s0[size_t(x)], s1[size_t(x)], int(f))) << x;
        ASSERT_EQ(mixed[size_t(n)], 0x12345678u) << "nothing past the row";
      }
      std::vector<int> first(static_cast<size_t>(n)), weight(static_cast<size_t>(n));
      for (int x = 0; x < n; ++x) first[size_t(x)] = (x * 5) % n, weight[size_t(x)] = (x * 37) % 256;
      std::vector<uint16_t> packed(static_cast<size_t>(n) * 8);
      StretchWeights(weight.data(), n, packed.data());
      std::vector<uint32_t> src = Pixels(size_t(n) + 1, 3), out(static_cast<size_t>(n) + 1, 0x12345678u);
      level.stretch(src.data(), first.data(), packed.data(), n, out.data());
      for (int x = 0; x < n; ++x)
        ASSERT_EQ(out[size_t(x)], Mix(src[size_t(first[size_t(x)])], src[size_t(first[size_t(x)] + 1)], weight[size_t(x)]) | 0xFF000000u) << x;
      ASSERT_EQ(out[size_t(n)], 0x12345678u) << "nothing past the row";
    }
  }
}

// Halved on the way, or kept (the surface then takes the pixels from the source only as they are
// read): the surface reads as after a plain upload, and a kept source let go of takes no effect
// when it changes afterwards.
TEST(SurfaceUpload, HalvingOnTheWayOrKeepingTheSourceLeavesTheSurfaceAsAPlainUpload) {
  struct Size {
    int w, h;
  };
  for (int bits : {16, 32})
    for (Size size : {Size{720, 576}, Size{35, 17}})
      for (int orientation : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(size.w) + " " + std::to_string(orientation));
        std::vector<uint32_t> px = Pixels(size_t(size.w * size.h), 4);
        const BYTE* src = reinterpret_cast<const BYTE*>(px.data());
        SurfacePixels plain, halved, kept, part;
        for (int mode : {0, 1, 2}) {
          DisplaySurface s;
          ASSERT_TRUE(s.Create(size.w, size.h, PixelFormatForDepth(bits)));
          RECT all{0, 0, size.w, size.h};
          ASSERT_TRUE(s.Upload(all, src, orientation == 1, orientation == 2, mode >= 1, mode == 2));
          if (mode == 2) {
            // A part first, then the rest, then the source changes once it is let go of.
            ASSERT_TRUE(s.Capture(size.w / 3, size.h / 2, &part));
            s.ReleaseSource(src);
            std::vector<uint32_t> saved = px;
            std::fill(px.begin(), px.end(), 0x12345678u);
            ASSERT_TRUE(s.Capture(size.w, size.h, &kept));
            px = saved;
          } else {
            ASSERT_TRUE(s.Capture(size.w, size.h, mode == 1 ? &halved : &plain));
          }
        }
        EXPECT_EQ(plain.bytes, halved.bytes);
        EXPECT_EQ(plain.bytes, kept.bytes);
        for (int y = 0; y < part.height; ++y)
          ASSERT_EQ(std::memcmp(&part.bytes[size_t(y * part.pitch)], &plain.bytes[size_t(y * plain.pitch)],
                                size_t(part.pitch)),
                    0)
              << y;
      }
}

class Display : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
  }
  void SetUp() override {
    ASSERT_TRUE(pane.Create(nullptr, "pane", WS_VISIBLE, CRect(0, 0, 273, 220), nullptr, 0));
    pane.ShowWindow(SW_SHOW);
    PumpUntil([] { return false; }, 50);
  }
  CWnd pane;
};

TEST(PixelFormat, ClassificationAsTheChannelWindowSeesIt) {
  constexpr DWORD kYuy2 = DWORD('Y') | DWORD('U') << 8 | DWORD('Y') << 16 | DWORD('2') << 24;
  struct Case {
    const char* name;
    DisplayPixelFormat format;
    int code, bits;
    PixelCode pixelCode;
  };
  const Case cases[] = {
      {"5-6-5", {DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F}, 2, 16, PIXEL_RGB565},
      {"5-5-5: five green bits", {DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F}, 4, 16, PIXEL_RGB555},
      {"24-bit", {DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF}, 1, 24, PIXEL_RGB24},
      {"32-bit", {DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF}, 5, 32, PIXEL_XRGB32},
      {"YUY2 surface", {DDPF_FOURCC, kYuy2, 16, 0, 0, 0}, 0, 16, PIXEL_YUY2},
      {"8-bit palette", {0, 0, 8, 0, 0, 0}, 6, 0, PIXEL_NONE},
      {"RGB of another size", {DDPF_RGB, 0, 8, 0xE0, 0x1C, 0x03}, 6, 0, PIXEL_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int code = ClassifyPixelFormat(c.format);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(BitsPerPixelOfFormatCode(code), c.bits);
    EXPECT_EQ(PixelCodeOfFormatCode(code), c.pixelCode);
  }
  // What the X depth gives: only 16 and 24/32 are formats the channel window accepts.
  EXPECT_EQ(ClassifyPixelFormat(PixelFormatForDepth(16)), DISPLAY_FORMAT_RGB565);
  EXPECT_EQ(ClassifyPixelFormat(PixelFormatForDepth(24)), DISPLAY_FORMAT_RGB32);
  EXPECT_EQ(ClassifyPixelFormat(PixelFormatForDepth(32)), DISPLAY_FORMAT_RGB32);
  EXPECT_EQ(ClassifyPixelFormat(PixelFormatForDepth(15)), DISPLAY_FORMAT_RGB555);
  EXPECT_EQ(ClassifyPixelFormat(PixelFormatForDepth(8)), DISPLAY_FORMAT_OTHER);
}

TEST_F(Display, TheScreenOfThisServerIsOneTheWindowAccepts) {
  CDDrawDisplay d;
  ASSERT_EQ(d.Create(&pane, 720, 576), 1);
  int code = d.GetPixelFormatCode();
  EXPECT_TRUE(code == DISPLAY_FORMAT_RGB565 || code == DISPLAY_FORMAT_RGB32) << code;
  EXPECT_EQ(d.GetBitsPerPixel(), ScreenDepth() == 16 ? 16 : 32);
}

TEST_F(Display, UploadCopiesRowsOnlyWhenTheSourceCoversTheRectangle) {
  for (DWORD bits : {16u, 32u}) {
    SCOPED_TRACE(bits);
    CDDrawDisplay d;
    ASSERT_EQ(d.CreateWithFormat(&pane, 64, 48, PixelFormatForDepth(int(bits))), 1);
    const int bpp = int(bits) / 8, w = 10, h = 6;
    std::vector<BYTE> src(size_t(w * h * bpp));
    // 32-bit pixels keep their unused top byte set on the surface.
    for (size_t i = 0; i < src.size(); ++i) src[i] = bpp == 4 && i % 4 == 3 ? 0xFF : BYTE(i * 7 + 1);
    RECT r{3, 2, 3 + w, 2 + h};
    SurfacePixels before, px;
    ASSERT_TRUE(d.Surface()->Capture(64, 48, &before));
    // One byte short: the surface stays as it was.
    EXPECT_EQ(d.UploadImage(&r, src.data(), DWORD(src.size() - 1)), 1);
    ASSERT_TRUE(d.Surface()->Capture(64, 48, &px));
    EXPECT_EQ(px.bytes, before.bytes);
    EXPECT_EQ(d.UploadImage(&r, src.data(), DWORD(src.size())), 1);
    ASSERT_TRUE(d.Surface()->Capture(64, 48, &px));
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(std::memcmp(&px.bytes[size_t((2 + y) * px.pitch + 3 * bpp)], &src[size_t(y * w * bpp)], size_t(w * bpp)), 0);
    EXPECT_EQ(px.bytes[size_t(2 * px.pitch + 2 * bpp)], before.bytes[size_t(2 * px.pitch + 2 * bpp)]);  // left of it
    // A rectangle reaching past the surface is refused rather than written past it.
    RECT outside{60, 40, 70, 46};
    EXPECT_EQ(d.UploadImage(&outside, src.data(), DWORD(src.size())), 0);
  }
}

TEST_F(Display, OrientedUploadReversesRowsOrMirrorsThemAHalfTurnApart) {
  for (DWORD bits : {16u, 32u}) {
    SCOPED_TRACE(bits);
    const int w = 5, h = 3, bpp = int(bits) / 8;
    std::vector<BYTE> src(size_t(w * h * bpp));
    for (size_t i = 0; i < src.size(); ++i) src[i] = bpp == 4 && i % 4 == 3 ? 0xFF : BYTE(i + 1);
    auto upload = [&](int orientation) {
      CDDrawDisplay d;
      EXPECT_EQ(d.CreateWithFormat(&pane, w, h, PixelFormatForDepth(int(bits))), 1);
      EXPECT_EQ(d.UploadImageOriented(nullptr, src.data(), DWORD(src.size()), orientation), 1);
      SurfacePixels px;
      d.Surface()->Capture(w, h, &px);
      return px.bytes;
    };
    auto pixel = [&](const std::vector<BYTE>& img, int x, int y) {
      return std::vector<BYTE>(img.begin() + (y * w + x) * bpp, img.begin() + (y * w + x + 1) * bpp);
    };
    std::vector<BYTE> plain = upload(UPLOAD_AS_IS), rows = upload(UPLOAD_ROWS_REVERSED),
                      mirror = upload(UPLOAD_MIRRORED);
    EXPECT_EQ(plain, src);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(pixel(rows, x, y), pixel(src, x, h - 1 - y));
        EXPECT_EQ(pixel(mirror, x, y), pixel(src, w - 1 - x, y));
        EXPECT_EQ(pixel(mirror, x, y), pixel(rows, w - 1 - x, h - 1 - y));
      }
  }
}

TEST_F(Display, PresentShowsTheSurfaceStretchedOverThePaneUntilHidden) {
  CDDrawDisplay d;
  ASSERT_EQ(d.CreateWithFormat(&pane, 720, 576, PixelFormatForDepth(32)), 1);
  // Left half red, right half blue.
  std::vector<BYTE> img(size_t(720 * 576 * 4));
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) {
      BYTE* p = &img[size_t((y * 720 + x) * 4)];
      p[0] = x < 360 ? 0 : 255, p[1] = 0, p[2] = x < 360 ? 255 : 0, p[3] = 0;
    }
  RECT all{0, 0, 720, 576};
  ASSERT_EQ(d.UploadImage(&all, img.data(), DWORD(img.size())), 1);
  EXPECT_EQ(d.ClientSize().cx, 273);
  EXPECT_EQ(d.ClientSize().cy, 220);
  // From a thread other than the UI thread, as the display thread does.
  std::thread([&] { EXPECT_EQ(d.Present(nullptr, all), 1); }).join();
  ASSERT_TRUE(PumpUntil([&] { return d.Presenter()->PaintedFrames() == 1; }, 3000));
  QImage shot = pane.Widget()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(273, 220));
  EXPECT_EQ(QColor(shot.pixel(40, 110)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(230, 110)), QColor(0, 0, 255));
  d.HideFront();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(d.Presenter()->PaintedFrames(), 1u);
  QWidget* front = pane.Widget()->findChild<QWidget*>();
  ASSERT_NE(front, nullptr);
  EXPECT_FALSE(front->isVisible());
  // A present queued before the hide does not bring the old picture back; a new one does.
  std::thread([&] { d.Present(nullptr, all); }).join();
  PumpUntil([&] { return front->isVisible(); }, 3000);
  EXPECT_TRUE(front->isVisible());
}

// With the source kept, the surface takes the picture only where it is drawn on or read: what the
// pane shows, and the surface itself, are the same as after a whole upload.
TEST_F(Display, ThePictureHalvedOnTheWayAndMendedWhereDrawnOnMatchesOneHalvedAfresh) {
  for (int orientation : {UPLOAD_ROWS_REVERSED, UPLOAD_MIRRORED})
  for (int bits : {32, 16}) {
  QImage shownPlain;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(orientation) + (keep ? " kept" : ""));
    CDDrawDisplay d;
    ASSERT_EQ(d.CreateWithFormat(&pane, 720, 576, PixelFormatForDepth(bits)), 1);
    std::vector<uint32_t> px = Pixels(720 * 576, 5);
    RECT all{0, 0, 720, 576};
    // The pane (273 x 220) is at most half the picture: the upload halves it on the way.
    const BYTE* source = reinterpret_cast<const BYTE*>(px.data());
    int uploaded = keep ? d.UploadImageKept(&all, source, DWORD(px.size() * 4), orientation)
                        : d.UploadImageOriented(&all, source, DWORD(px.size() * 4), orientation);
    ASSERT_EQ(uploaded, 1);
    SurfacePixels before;
    if (!keep) {
      ASSERT_TRUE(d.Surface()->Capture(720, 576, &before));
    }
    // Drawing clipped to a band of rows, a one-pixel edge and a block off the 2 x 2 grid.
    RECT areas[] = {{0, 10, 720, 30}, {719, 0, 720, 576}, {101, 203, 108, 206}};
    CDC* dc = d.GetDC(areas, 3);
    ASSERT_NE(dc, nullptr);
    dc->FillSolidRect(0, 0, 720, 576, 0x00FFFF);
    d.ReleaseDC(dc);
    auto shown = [&](uint64_t n) {
      std::thread([&] { EXPECT_EQ(d.Present(nullptr, all), 1); }).join();
      EXPECT_TRUE(PumpUntil([&] { return d.Presenter()->PaintedFrames() == n; }, 3000));
      return pane.Widget()->grab().toImage();
    };
    QImage mended = shown(1);
    if (keep) {
      // The surface has not taken the rest of the picture yet; now it does, the drawing kept.
      DisplaySurface reference;
      ASSERT_TRUE(reference.Create(720, 576, PixelFormatForDepth(bits)));
      ASSERT_TRUE(reference.Upload(all, source, orientation == UPLOAD_ROWS_REVERSED, orientation == UPLOAD_MIRRORED,
                                   false));
      ASSERT_TRUE(reference.Capture(720, 576, &before));
    }
    SurfacePixels drawn;
    ASSERT_TRUE(d.Surface()->Capture(720, 576, &drawn));
    int changed = 0, outside = 0;
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x) {
        size_t at = size_t(y * drawn.pitch + x * drawn.bitsPerPixel / 8);
        bool differs = std::memcmp(&drawn.bytes[at], &before.bytes[at], size_t(drawn.bitsPerPixel / 8)) != 0;
        bool inside = false;
        for (const RECT& a : areas) inside |= x >= a.left && x < a.right && y >= a.top && y < a.bottom;
        changed += differs;
        outside += differs && !inside;
      }
    EXPECT_GT(changed, 720 * 20);
    EXPECT_EQ(outside, 0) << "the drawing is clipped to its areas";

    // A context without areas may have drawn anywhere: the halved picture is made afresh.
    d.ReleaseDC(d.GetDC());
    QImage afresh = shown(2);
    EXPECT_EQ(mended, afresh);
    // The yellow band shows on the pane, the picture around it.
    EXPECT_EQ(QColor(mended.pixel(136, 7)), QColor(255, 255, 0));
    EXPECT_NE(QColor(mended.pixel(136, 40)), QColor(255, 255, 0));
    if (!keep)
      shownPlain = mended;
    else
      EXPECT_EQ(mended, shownPlain) << "the kept upload shows what a whole one does";
  }
  }
}

// The texts laid over the picture without a device context, and the frame's edges filled so, are
// the painter's own pixels: the same surface as the texts drawn through a clipped context.
TEST_F(Display, TheTextLayerLaidWithoutAContextIsThePaintersOwn) {
  const int w = 720, h = 576;
  TextLayer layer;
  CDC* ink = layer.Begin(w, h);
  CFont font;
  font.CreateFont(38, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0x12, "Arial");
  ink->SelectObject(&font);
  ink->SetBkMode(TRANSPARENT);
  // Anti-aliased edges in black and in colour over each other, as the texts' outline draws them.
  for (COLORREF c : {COLORREF(0x000000), COLORREF(0x0000FF), COLORREF(0xFFFF00)}) {
    CRect r(5 + int(c & 3), 9, 700, 560);
    ink->SetTextColor(c);
    ink->DrawText("[Camera 1]  03/09/2024, 08:05:04", &r, DT_LEFT | DT_SINGLELINE);
    ink->DrawText("CH 16        0/40", &r, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
  }
  layer.End();
  RECT areas[24];
  int count = layer.Areas(areas, 20);
  ASSERT_GT(count, 0);
  const RECT edges[] = {{0, 0, w, 1}, {0, h - 1, w, h}, {0, 0, 1, h}, {w - 1, 0, w, h}};
  for (const RECT& e : edges) areas[count++] = e;
  std::vector<uint32_t> px = Pixels(size_t(w * h), 6);
  const BYTE* source = reinterpret_cast<const BYTE*>(px.data());
  RECT all{0, 0, w, h};
  SurfacePixels painted, laid;
  for (bool context : {true, false}) {
    DisplaySurface s;
    ASSERT_TRUE(s.Create(w, h, PixelFormatForDepth(32)));
    // Kept and shown halved, as the live pictures are: the surface takes the picture where drawn.
    ASSERT_TRUE(s.Upload(all, source, true, false, true, true));
    if (context) {
      CDC* dc = s.GetDC(areas, count);
      ASSERT_NE(dc, nullptr);
      layer.DrawOver(dc);
      for (const RECT& e : edges) dc->FillSolidRect(e, 0x0000FF);
      s.ReleaseDC(dc);
    } else {
      ASSERT_TRUE(s.DrawLayer(layer));
      for (const RECT& e : edges) ASSERT_TRUE(s.Fill(0x0000FF, &e));
    }
    ASSERT_TRUE(s.Capture(w, h, context ? &painted : &laid));
  }
  EXPECT_EQ(painted.bytes, laid.bytes);
  // 16-bit pixels are left to the painter.
  DisplaySurface narrow;
  ASSERT_TRUE(narrow.Create(w, h, PixelFormatForDepth(16)));
  EXPECT_FALSE(narrow.DrawLayer(layer));
}

// A D1 picture in the decoder's planes (ffmpeg's test pattern, in the planes' order Y, V, U).
std::vector<BYTE> TestPlanes() {
  std::string yuv = testfiles::CommandOutput(
      "ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576 -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  const size_t luma = 720 * 576;
  std::vector<BYTE> planes(luma * 3 / 2);
  if (yuv.size() != planes.size()) return {};
  std::memcpy(planes.data(), yuv.data(), luma);
  std::memcpy(planes.data() + luma, yuv.data() + luma * 5 / 4, luma / 4);
  std::memcpy(planes.data() + luma * 5 / 4, yuv.data() + luma, luma / 4);
  return planes;
}

// The planes made into the surface's pixels at the size the pane shows them: a 4 x 4 pane gets
// the half-size picture straight from the planes, within a level or two of the whole picture
// made into pixels and halved, and the surface, where drawn on or read, is the whole picture
// itself, to the byte, turned as the camera asks.
TEST_F(Display, PlanesShownHalvedMatchTheWholePictureMadeIntoPixels) {
  const std::vector<BYTE> planes = TestPlanes();
  ASSERT_FALSE(planes.empty());
  for (int bits : {32, 16})
    for (int orientation : {UPLOAD_ROWS_REVERSED, UPLOAD_MIRRORED, UPLOAD_AS_IS}) {
      SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(orientation));
      const PixelCode code = bits == 32 ? PIXEL_XRGB32 : PIXEL_RGB565;
      std::vector<BYTE> pixels(PICTURE_BUFFER_SIZE);
      ASSERT_TRUE(ConvertPlanesToPixels(planes.data(), 720, 576, code, pixels.data()));
      RECT all{0, 0, 720, 576};
      RECT band{0, 500, 720, 540};
      auto show = [&](CDDrawDisplay& d, bool fromPlanes) {
        EXPECT_EQ(d.CreateWithFormat(&pane, 720, 576, PixelFormatForDepth(bits)), 1);
        if (fromPlanes)
          EXPECT_EQ(d.UploadPlanes(planes.data(), orientation), 1);
        else
          EXPECT_EQ(d.UploadImageKept(&all, pixels.data(), DWORD(720 * 576 * bits / 8), orientation), 1);
        // Texts drawn on a band, as the display thread does.
        CDC* dc = d.GetDC(&band, 1);
        EXPECT_NE(dc, nullptr);
        if (dc) dc->FillSolidRect(0, 510, 200, 20, 0xFFFFFF);
        d.ReleaseDC(dc);
        const uint64_t before = d.Presenter()->PaintedFrames();
        std::thread([&] { EXPECT_EQ(d.Present(nullptr, all), 1); }).join();
        EXPECT_TRUE(PumpUntil([&] { return d.Presenter()->PaintedFrames() > before; }, 3000));
        return pane.Widget()->grab().toImage();
      };
      CDDrawDisplay fromPlanes, fromPixels;
      QImage planesPane = show(fromPlanes, true);
      QImage pixelsPane = show(fromPixels, false);
      ASSERT_EQ(planesPane.size(), pixelsPane.size());
      // Averaging before the conversion or after it differs only where a block's colours
      // saturate differently: a few pixels on the pattern's sharpest edges.
      double total = 0;
      int far = 0;
      for (int y = 0; y < planesPane.height(); ++y)
        for (int x = 0; x < planesPane.width(); ++x) {
          QColor a(planesPane.pixel(x, y)), b(pixelsPane.pixel(x, y));
          for (int d : {a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()}) {
            total += std::abs(d);
            far += std::abs(d) > 8;
          }
        }
      const double components = 3.0 * planesPane.width() * planesPane.height();
      EXPECT_LT(total / components, 1.0);
      EXPECT_LT(far / components, 0.002) << far;
      SurfacePixels a, b;
      ASSERT_TRUE(fromPlanes.Surface()->Capture(720, 576, &a));
      ASSERT_TRUE(fromPixels.Surface()->Capture(720, 576, &b));
      EXPECT_EQ(a.bytes, b.bytes) << "the surface is not the whole picture";
    }
}

TEST_F(Display, ADestroyedPaneTakesNoPresent) {
  CDDrawDisplay d;
  ASSERT_EQ(d.CreateWithFormat(&pane, 64, 48, PixelFormatForDepth(32)), 1);
  RECT all{0, 0, 64, 48};
  pane.DestroyWindow();
  // The front buffer goes with the window; a present meanwhile or after is harmless.
  std::thread([&] { d.Present(nullptr, all); }).join();
  // Widgets go at the event loop's next turn (outside a loop, as here, only on request).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(d.Presenter()->IsAttached());
  std::thread([&] { d.Present(nullptr, all); }).join();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(d.Presenter()->PaintedFrames(), 0u);
}

}  // namespace
