// Snapshot files: the BMP header and pixels as ImageMagick reads them, 16-bit pictures written as
// BMP's 5-5-5 pixels from the display's 5-6-5, the file name rule and write failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_files.h"
#include "video/snapshot.h"

namespace {

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

DWORD U32(const std::vector<BYTE>& b, size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// A picture of w x h: pixel (x, y) has red x * 8, green y * 4, blue 255 - x * 8 (8-bit values).
struct Rgb {
  int r, g, b;
};
Rgb Colour(int x, int y) { return {(x * 8) & 0xFF, (y * 4) & 0xFF, (255 - x * 8) & 0xFF}; }

SurfacePixels Make(int w, int h, int bits) {
  SurfacePixels p;
  p.width = w, p.height = h, p.bitsPerPixel = bits, p.pitch = w * bits / 8;
  p.bytes.resize(size_t(p.pitch * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = Colour(x, y);
      BYTE* at = p.bytes.data() + y * p.pitch + x * bits / 8;
      if (bits == 32) {
        at[0] = BYTE(c.b), at[1] = BYTE(c.g), at[2] = BYTE(c.r), at[3] = 0xFF;
      } else {
        WORD v = WORD((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
        at[0] = BYTE(v), at[1] = BYTE(v >> 8);
      }
    }
  return p;
}

// The pixels as ImageMagick decodes the file: 8-bit RGB, top row first.
std::vector<BYTE> Decoded(const std::string& path) {
  std::string s = testfiles::CommandOutput("convert '" + path + "' -depth 8 rgb:-");
  return std::vector<BYTE>(s.begin(), s.end());
}

TEST(SnapshotFile, ThirtyTwoBitPicture) {
  const int w = 30, h = 20;
  std::string path = testfiles::Path("shot32.bmp");
  ASSERT_EQ(SaveDibToBmpFile(path.c_str(), BitmapToDib(Make(w, h, 32), BI_RGB)), 1);
  std::vector<BYTE> f = ReadFile(path);
  ASSERT_EQ(f.size(), size_t(54 + w * h * 4));
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(U32(f, 2), DWORD(f.size()));
  EXPECT_EQ(U32(f, 10), 54u);  // no colour table
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(f[28], 32);
  EXPECT_EQ(U32(f, 30), 0u);  // BI_RGB
  // BMP3: the Windows 3 layout, a BITMAPINFOHEADER.
  EXPECT_EQ(testfiles::CommandOutput("identify -format '%m %w %h' '" + path + "'"), "BMP3 30 20");
  std::vector<BYTE> px = Decoded(path);
  ASSERT_EQ(px.size(), size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = Colour(x, y);
      const BYTE* p = &px[size_t((y * w + x) * 3)];
      ASSERT_EQ(p[0], c.r) << x << "," << y;
      ASSERT_EQ(p[1], c.g);
      ASSERT_EQ(p[2], c.b);
    }
}

TEST(SnapshotFile, SixteenBitPictureIsWrittenFiveFiveFive) {
  const int w = 31, h = 17;  // odd width: rows padded to four bytes
  std::string path = testfiles::Path("shot16.bmp");
  ASSERT_EQ(SaveDibToBmpFile(path.c_str(), BitmapToDib(Make(w, h, 16), BI_RGB)), 1);
  std::vector<BYTE> f = ReadFile(path);
  size_t stride = size_t((w * 16 + 31) / 32 * 4);
  ASSERT_EQ(f.size(), 54 + stride * size_t(h));
  EXPECT_EQ(f[28], 16);
  EXPECT_EQ(U32(f, 30), 0u);
  EXPECT_EQ(U32(f, 34), DWORD(stride * size_t(h)));
  EXPECT_EQ(testfiles::CommandOutput("identify -format '%m %w %h' '" + path + "'"), "BMP3 31 17");
  std::vector<BYTE> px = Decoded(path);
  ASSERT_EQ(px.size(), size_t(w * h * 3));
  // The display held 5-6-5; the file holds 5 bits a colour, which ImageMagick widens again.
  auto widen = [](int v5) { return (v5 * 255 + 15) / 31; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = Colour(x, y);
      const BYTE* p = &px[size_t((y * w + x) * 3)];
      ASSERT_NEAR(p[0], widen(c.r >> 3), 1) << x << "," << y;
      ASSERT_NEAR(p[1], widen(c.g >> 3), 1) << x << "," << y;
      ASSERT_NEAR(p[2], widen(c.b >> 3), 1) << x << "," << y;
    }
}

TEST(SnapshotFile, RefusalsAndFailures) {
  SurfacePixels p = Make(4, 4, 32);
  EXPECT_TRUE(BitmapToDib(p, BI_BITFIELDS).empty());
  EXPECT_TRUE(BitmapToDib(SurfacePixels{}, BI_RGB).empty());
  SurfacePixels short_ = p;
  short_.bytes.resize(10);
  EXPECT_TRUE(BitmapToDib(short_, BI_RGB).empty());
  EXPECT_EQ(SaveDibToBmpFile(testfiles::Path("none.bmp").c_str(), {}), 0);
  EXPECT_EQ(SaveDibToBmpFile("/nonexistent-folder/shot.bmp", BitmapToDib(p, BI_RGB)), 0);
  // An existing file is replaced.
  std::string path = testfiles::Path("again.bmp");
  ASSERT_EQ(SaveDibToBmpFile(path.c_str(), BitmapToDib(Make(8, 8, 32), BI_RGB)), 1);
  ASSERT_EQ(SaveDibToBmpFile(path.c_str(), BitmapToDib(p, BI_RGB)), 1);
  EXPECT_EQ(ReadFile(path).size(), size_t(54 + 4 * 4 * 4));
}

TEST(SnapshotFile, NameGetsTheSuffixUnlessItHoldsOne) {
  EXPECT_EQ(SnapshotFileName("shot"), "shot.BMP");
  EXPECT_EQ(SnapshotFileName("shot.bmp"), "shot.bmp");
  EXPECT_EQ(SnapshotFileName("/tmp/a.Bmp"), "/tmp/a.Bmp");
  EXPECT_EQ(SnapshotFileName("x.bmp.old"), "x.bmp.old");
}

}  // namespace
