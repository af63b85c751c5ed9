// The motion overlay the display thread draws into a decoded picture before it is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/pixels.h"
#include "video/motion_overlay.h"

namespace {

constexpr int W = 720, H = 576;

// Row r's status: counted (s1 bit 0, s3 = 1) with the cell bits given.
void MarkStatus(MotionStatusBlock& s, int row, int cell, bool counted = true) {
  BYTE* b = s.bytes + 4 * row;
  if (counted) {
    b[1] |= 1;
    b[3] = 1;
  }
  if (cell < 8) b[0] |= BYTE(0x80 >> cell);
  else if (cell < 15) b[1] |= BYTE(0x80 >> (cell - 8));
  else b[2] |= BYTE(0x80 >> (cell - 15));
}
void MarkMask(MotionMask& m, int row, int cell) {
  BYTE* b = m.bytes + 3 * row;
  if (cell < 8) b[0] |= BYTE(0x80 >> cell);
  else if (cell < 15) b[1] |= BYTE(0x80 >> (cell - 8));
  else b[2] |= BYTE(0x80 >> (cell - 15));
}

struct Picture {
  explicit Picture(PixelCode code) : code(code), bpp(PixelCodeBytes(code)), bytes(size_t(W * H * bpp), 0) {}
  // The pixel at picture column x of picture line y (line y is buffer row H - y).
  bool Red(int x, int line) const {
    size_t at = (size_t(H - line) * W + size_t(x)) * size_t(bpp);
    if (code == PIXEL_XRGB32) {
      DWORD v;
      std::memcpy(&v, &bytes[at], 4);
      return v == PackRgb888(255, 0, 0);
    }
    if (code == PIXEL_RGB565) {
      WORD v;
      std::memcpy(&v, &bytes[at], 2);
      return v == PackRgb565(255, 0, 0);
    }
    return bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 255;
  }
  int RedCount() const {
    int n = 0;
    for (int line = 1; line <= H; ++line)
      for (int x = 0; x < W; ++x) n += Red(x, line);
    return n;
  }
  PixelCode code;
  int bpp;
  std::vector<BYTE> bytes;
};

TEST(MotionOverlay, OutlinesCellsMarkedInStatusAndMask) {
  for (PixelCode code : {PIXEL_XRGB32, PIXEL_RGB565, PIXEL_RGB24}) {
    SCOPED_TRACE(code);
    Picture p(code);
    MotionStatusBlock s;
    MotionMask m;
    MarkStatus(s, 2, 3);  // x = 96, y = 64
    MarkMask(m, 2, 3);
    MarkStatus(s, 2, 10);  // in the status only
    int alarms = 0;
    EXPECT_TRUE(DrawMotionOverlay(p.bytes.data(), W, H, code, s, m, [&] { ++alarms; }));
    EXPECT_EQ(alarms, 1);
    // The four sides of the square, corners shared: 4 * 33 - 4 pixels.
    EXPECT_EQ(p.RedCount(), 4 * 33 - 4);
    EXPECT_TRUE(p.Red(96, 64));
    EXPECT_TRUE(p.Red(128, 96));
    EXPECT_TRUE(p.Red(96, 80));
    EXPECT_FALSE(p.Red(110, 80));
    EXPECT_FALSE(p.Red(10 * 32, 64));
  }
}

TEST(MotionOverlay, CellsTheMaskLeavesOutOrARowNotCountedRaiseNothing) {
  Picture p(PIXEL_XRGB32);
  MotionStatusBlock s;
  MotionMask m;
  MarkStatus(s, 0, 1);  // not in the mask
  MarkStatus(s, 1, 2, false);  // in the mask, but the row does not count
  MarkMask(m, 1, 2);
  int alarms = 0;
  EXPECT_FALSE(DrawMotionOverlay(p.bytes.data(), W, H, PIXEL_XRGB32, s, m, [&] { ++alarms; }));
  EXPECT_EQ(alarms, 0);
  EXPECT_EQ(p.RedCount(), 0);
}

TEST(MotionOverlay, LastColumnRaisesTheAlarmWithoutAnOutlineAndEveryLaterRowAlarmsAgain) {
  Picture p(PIXEL_XRGB32);
  MotionStatusBlock s;
  MotionMask m;
  MarkStatus(s, 4, 22);  // x = 704: the square does not fit in 720
  MarkMask(m, 4, 22);
  MarkStatus(s, 5, 0, true);  // counted, nothing marked, but after a mark: alarms again
  int alarms = 0;
  EXPECT_TRUE(DrawMotionOverlay(p.bytes.data(), W, H, PIXEL_XRGB32, s, m, [&] { ++alarms; }));
  EXPECT_EQ(p.RedCount(), 0);
  EXPECT_EQ(alarms, 2);
}

TEST(MotionOverlay, TheBottomRowReachesTheFirstBufferRowAndLineZeroIsNotDrawn) {
  Picture p(PIXEL_XRGB32);
  MotionStatusBlock s;
  MotionMask m;
  MarkStatus(s, 17, 0);  // y = 544, y + 32 = 576: buffer row 0
  MarkMask(m, 17, 0);
  MarkStatus(s, 0, 5);  // y = 0: line 0 is not drawn
  MarkMask(m, 0, 5);
  DrawMotionOverlay(p.bytes.data(), W, H, PIXEL_XRGB32, s, m, {});
  EXPECT_TRUE(p.Red(0, 576));
  EXPECT_TRUE(p.Red(16, 576));
  EXPECT_TRUE(p.Red(5 * 32, 1));
  EXPECT_FALSE(p.Red(5 * 32 + 10, 1));
  // Row 17's square, and row 0's without its top side (line 0).
  EXPECT_EQ(p.RedCount(), 128 + (128 - 33));
}

}  // namespace
