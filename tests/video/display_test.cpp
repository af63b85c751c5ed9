// The pane's display: pixel formats as the channel window classifies them, uploads into the
// surface, and the present step that shows the surface stretched to the pane on the UI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "video/display.h"

namespace {

class Display : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    InitWindowLayer(1, argv);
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
    int code, bits, pixelCode;
  };
  const Case cases[] = {
      {"5-6-5", {DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F}, 2, 16, 7},
      {"5-5-5: five green bits", {DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F}, 4, 16, 6},
      {"24-bit", {DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF}, 1, 24, 5},
      {"32-bit", {DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF}, 5, 32, 4},
      {"YUY2 surface", {DDPF_FOURCC, kYuy2, 16, 0, 0, 0}, 0, 16, 1},
      {"8-bit palette", {0, 0, 8, 0, 0, 0}, 6, 0, 0},
      {"RGB of another size", {DDPF_RGB, 0, 8, 0xE0, 0x1C, 0x03}, 6, 0, 0},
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
