/*
 * Checks the colour converters byte for byte against a plain scalar version of the same
 * fixed-point formula. Reference converts one pixel, Source makes a repeatable padded picture, and
 * ExpectedOutput lays the result out for a format, marking the bytes that must stay untouched.
 * CheckConversion runs one converter into a guarded Output and compares everything. The large
 * tests repeat this over the tested levels, sizes and alignments; the small ones fix known
 * colours, row direction and plane offsets with literal numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/colour/colour.h"
#include "tests/decoder/dsp/levels.h"

namespace vuro::decoder {
namespace {

// The conversion written out once more, from the constants, as the reference.
struct RefRgb {
  int r, g, b;
};

RefRgb Reference(int y, int u, int v) {
  // Keeps the high part of each product, rounding down, and does so before the terms are added.
  // For (81, 90, 240) red is 75 + 179 = 254; adding the full products first would give 255.
  auto hi = [](int a, int c) { return (a * c) >> 16; };
  auto sat = [](int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
  // Luma below 16 counts as black. At 235 the product is 8 * 219 * 9576 = 16777152, just under 256
  // * 65536, so white comes out as exactly 255.
  const int l = hi(8 * (y < 16 ? 0 : y - 16), 9576);
  const int cu = 8 * (u - 128), cv = 8 * (v - 128);
  return {sat(l + hi(cv, 13123)), sat(l + hi(cu, -3218) + hi(cv, -6686)), sat(l + hi(cu, 16591))};
}

TEST(YuvToRgb, KnownColours) {
  struct Case {
    int y, u, v, r, g, b;
  };
  // Both the converter and Reference are held to these literals, so an error shared by the two
  // would still show. In the last case green is 50 + 104 = 154, while red and blue go negative and
  // are clamped to 0.
  for (const Case c : {Case{16, 128, 128, 0, 0, 0}, Case{235, 128, 128, 255, 255, 255},
                       Case{128, 128, 128, 130, 130, 130}, Case{81, 90, 240, 254, 0, 0},
                       Case{145, 54, 34, 0, 255, 0}, Case{41, 240, 110, 0, 0, 255},
                       Case{0, 0, 0, 0, 154, 0}}) {
    const Rgb got = YuvToRgb(c.y, c.u, c.v);
    EXPECT_EQ(got.r, c.r) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(got.g, c.g) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(got.b, c.b) << c.y << " " << c.u << " " << c.v;
    const RefRgb ref = Reference(c.y, c.u, c.v);
    EXPECT_EQ(ref.r, c.r);
    EXPECT_EQ(ref.g, c.g);
    EXPECT_EQ(ref.b, c.b);
  }
}

// A test picture in padded planes (pitch larger than the width, as in the frame buffers).
struct Source {
  int w, h, yPitch, cPitch;
  std::vector<uint8_t> y, u, v;

  Source(int width, int height, uint32_t seed) : w(width), h(height) {
    yPitch = w + 64;
    cPitch = yPitch / 2;
    y.resize(static_cast<size_t>(yPitch) * h);
    // The chroma height is rounded up, so the last row of a picture with odd height still has
    // samples to read.
    u.resize(static_cast<size_t>(cPitch) * ((h + 1) / 2));
    v.resize(u.size());
    std::mt19937 rng(seed);
    // Random samples, with runs of the extremes that drive every sum into saturation.
    auto sample = [&](int i) {
      // In every 35 samples, seven are 0, seven are 255, seven are 16 and the other fourteen are
      // random.
      const int k = (i / 7) % 5;
      return static_cast<uint8_t>(k == 0 ? 0 : k == 1 ? 255 : k == 2 ? 16 : rng());
    };
    for (size_t i = 0; i < y.size(); ++i) y[i] = sample(static_cast<int>(i));
    // The offsets 3 and 11 shift the runs against each other, so the extremes of the three planes
    // meet in varying combinations.
    for (size_t i = 0; i < u.size(); ++i) u[i] = sample(static_cast<int>(i) + 3), v[i] = sample(static_cast<int>(i) + 11);
  }
  // All three accessors take luma coordinates; each chroma sample serves a block of two by two
  // pixels.
  int Y(int x, int r) const { return y[r * yPitch + x]; }
  int U(int x, int r) const { return u[(r / 2) * cPitch + x / 2]; }
  int V(int x, int r) const { return v[(r / 2) * cPitch + x / 2]; }
};

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Output area with guard bytes before and after, and a check that only `expected`'s marked bytes
// changed.
// shift moves the output off 16-byte alignment (the vector code streams aligned rows).
struct Output {
  std::vector<uint8_t> buf;
  size_t size, shift;
  Output(size_t bytes, size_t shift) : buf(bytes + 2 * kGuard + shift, kGuardByte), size(bytes), shift(shift) {}
  uint8_t* data() { return buf.data() + kGuard + shift; }
};

// Expected output bytes; -1 marks bytes the converter must leave alone.
std::vector<int> ExpectedOutput(const Source& s, int format, int stride, size_t size) {
  // The elements are int so that -1 cannot be mistaken for a byte value.
  std::vector<int> e(size, -1);
  const bool rgb = format >= OUTPUT_RGB32;
  if (rgb) {
    // Relies on the enumerators running 32, 24, 555, 565 bottom-up and then the same four
    // top-down.
    const int kind = (format - OUTPUT_RGB32) % 4;  // 32, 24, 555, 565
    const bool bottomUp = format <= OUTPUT_RGB565;
    const int bpp = kind == 0 ? 4 : kind == 1 ? 3 : 2;
    for (int i = 0; i < s.h; ++i) {
      // i is the row in the output and r the row in the source; bottom-up formats start with the
      // last source row.
      const int r = bottomUp ? s.h - 1 - i : i;
      // Only whole groups of eight pixels are converted: of a width of 44, the last four pixels in
      // each row stay marked -1.
      for (int x = 0; x < s.w / 8 * 8; ++x) {
        const RefRgb p = Reference(s.Y(x, r), s.U(x, r), s.V(x, r));
        // RGB rows are packed at the picture width and the stride plays no part: at width 48 and
        // stride 64, row 1 starts at pixel 48.
        int* o = &e[(static_cast<size_t>(i) * s.w + x) * bpp];
        if (kind <= 1) {
          o[0] = p.b, o[1] = p.g, o[2] = p.r;
          if (kind == 0) o[3] = 0;
        } else {
          // Red takes the highest bits and the low byte is stored first. White packs to 0x7FFF in
          // 555 and to 0xFFFF in 565.
          const int v = kind == 2 ? ((p.r & 0xF8) << 7) | ((p.g & 0xF8) << 2) | (p.b >> 3)
                                  : ((p.r & 0xF8) << 8) | ((p.g & 0xFC) << 3) | (p.b >> 3);
          o[0] = v & 0xFF, o[1] = v >> 8;
        }
      }
    }
  } else if (format == OUTPUT_YV12) {
    for (int r = 0; r < s.h; ++r) {
      for (int x = 0; x < s.w; ++x) e[static_cast<size_t>(r) * stride + x] = s.Y(x, r);
    }
    // V comes before U. With stride 64 and 32 rows, V starts at 2048 and U at 2560.
    const size_t vOff = static_cast<size_t>(s.h) * stride, uOff = vOff * 5 / 4;
    // With an odd height the last luma row is copied but gets no chroma row, so some bytes between
    // and after the planes stay untouched.
    for (int r = 0; r < s.h / 2; ++r) {
      for (int x = 0; x < s.w / 2; ++x) {
        e[vOff + static_cast<size_t>(r) * (stride / 2) + x] = s.V(2 * x, 2 * r);
        e[uOff + static_cast<size_t>(r) * (stride / 2) + x] = s.U(2 * x, 2 * r);
      }
    }
  } else {
    const bool uyvy = format == OUTPUT_UYVY;
    // Rows are handled in pairs, so an odd last row is not written; a picture of one row yields no
    // output at all. The stride counts pixels of two bytes each.
    for (int r = 0; r < s.h / 2 * 2; ++r) {
      for (int x = 0; x < s.w / 2 * 2; x += 2) {
        int* o = &e[static_cast<size_t>(r) * stride * 2 + 2 * x];
        const int y0 = s.Y(x, r), y1 = s.Y(x + 1, r), cu = s.U(x, r), cv = s.V(x, r);
        if (uyvy) {
          o[0] = cu, o[1] = y0, o[2] = cv, o[3] = y1;
        } else {
          o[0] = y0, o[1] = cu, o[2] = y1, o[3] = cv;
        }
      }
    }
  }
  return e;
}

// The size must be exact, because the trailing guard starts right after it.
size_t OutputBytes(int format, int w, int h, int stride) {
  switch (format) {
    case OUTPUT_YUY2:
    case OUTPUT_UYVY: return static_cast<size_t>(stride) * 2 * h;
    case OUTPUT_YV12: return static_cast<size_t>(stride) * h * 3 / 2;
    default: {
      const int kind = (format - OUTPUT_RGB32) % 4;
      return static_cast<size_t>(w) * h * (kind == 0 ? 4 : kind == 1 ? 3 : 2);
    }
  }
}

void CheckConversion(ColourConverter conv, int format, int direction, const Source& s, int stride,
                     size_t shift = 0) {
  const size_t bytes = OutputBytes(format, s.w, s.h, stride);
  Output out(bytes, shift);
  // The sign of the height carries the direction: negative asks for bottom-up rows.
  conv(s.y.data(), s.yPitch, s.u.data(), s.v.data(), s.cPitch, out.data(), s.w, s.h * direction, stride);
  const std::vector<int> want = ExpectedOutput(s, format, stride, bytes);
  for (size_t i = 0; i < kGuard; ++i) {
    // The guard in front of the picture begins at shift, since data() lies kGuard + shift bytes
    // into the buffer.
    ASSERT_EQ(out.buf[shift + i], kGuardByte) << "format " << format << " wrote before the output";
    ASSERT_EQ(out.buf[shift + kGuard + bytes + i], kGuardByte) << "format " << format << " wrote past the output";
  }
  for (size_t i = 0; i < bytes; ++i) {
    const int got = out.data()[i];
    if (want[i] < 0) {
      ASSERT_EQ(got, kGuardByte) << "format " << format << " " << s.w << "x" << s.h << " wrote byte " << i;
    } else {
      ASSERT_EQ(got, want[i]) << "format " << format << " " << s.w << "x" << s.h << " byte " << i;
    }
  }
}

struct Size {
  int w, h, stride;
};

// Sizes: multiples of 16 as the decoder uses, a width with a group of eight left over, widths that
// are no multiple of 8 (the remainder stays unwritten), odd heights, one row.
constexpr Size kSizes[] = {{16, 16, 16},  {48, 32, 64},  {720, 576, 720}, {24, 8, 24},
                           {44, 6, 48},   {30, 5, 32},   {8, 1, 8},       {40, 3, 40},
                           {56, 4, 56},   {64, 4, 64}};

// Every converter of every level's table; rows that start on 16 or 32 bytes are streamed, others
// not: one of the shifts starts the picture on 32 bytes.
TEST(Colour, EveryFormatAtEveryLevelMatchesTheReferenceAndStaysInItsBuffer) {
  for (const LevelTables& l : TestedLevels()) {
    SCOPED_TRACE(l.name);
    // Restarted for each level, so all levels convert the same pictures.
    uint32_t seed = 1;
    for (const Size& z : kSizes) {
      const Source s(z.w, z.h, seed++);
      for (int format = OUTPUT_YUY2; format <= OUTPUT_RGB565_TOPDOWN; ++format) {
        // Null and 0 are not valid results, so the lookup has to fill in both.
        ColourConverter conv = nullptr;
        int direction = 0;
        ASSERT_TRUE(LookupOutputFormat(format, l.k.colour, &conv, &direction));
        EXPECT_EQ(direction, format >= OUTPUT_RGB32 && format <= OUTPUT_RGB565 ? -1 : 1) << format;
        CheckConversion(conv, format, direction, s, z.stride);
        CheckConversion(conv, format, direction, s, z.stride, 3);
        CheckConversion(conv, format, direction, s, z.stride, 16);
      }
    }
  }
}

// The half-size picture: each pixel the formula on the rounded mean of its block's four luma
// samples and the block's chroma sample, at every level, rows at the pitch asked, nothing written
// past each row's half width.
TEST(Colour, HalfSizePictureAtEveryLevelMatchesTheReference) {
  for (const LevelTables& l : TestedLevels()) {
    SCOPED_TRACE(l.name);
    uint32_t seed = 40;
    for (const Size& z : kSizes) {
      // A single row holds no block of two by two pixels.
      if (z.h < 2) continue;
      const Source s(z.w, z.h, seed++);
      const int hw = z.w / 2, rows = z.h / 2;
      for (bool rgb565 : {false, true}) {
        // Twelve spare bytes end each row and must still hold the guard value afterwards. The half
        // width need not be a multiple of eight: a width of 30 gives 15 pixels, and all of them
        // are expected.
        const int bpp = rgb565 ? 2 : 4, pitch = hw * bpp + 12;
        for (size_t shift : {size_t(0), size_t(3)}) {
          Output out(size_t(pitch) * rows, shift);
          (rgb565 ? l.k.colour.halfRgb565 : l.k.colour.halfRgb32)(s.y.data(), s.yPitch, s.u.data(), s.v.data(),
                                                                  s.cPitch, out.data(), pitch, hw, rows);
          for (int j = 0; j < rows; ++j)
            for (int i = 0; i < pitch; ++i) {
              const int got = out.data()[size_t(j) * pitch + i];
              if (i >= hw * bpp) {
                ASSERT_EQ(got, kGuardByte) << z.w << "x" << z.h << " row " << j << " wrote byte " << i;
                continue;
              }
              const int x = i / bpp;
              // Adding 2 rounds halves up: samples 16, 16, 17 and 17 sum to 66, and (66 + 2) >> 2
              // is 17.
              const int mean = (s.Y(2 * x, 2 * j) + s.Y(2 * x + 1, 2 * j) + s.Y(2 * x, 2 * j + 1) +
                                s.Y(2 * x + 1, 2 * j + 1) + 2) >> 2;
              const RefRgb p = Reference(mean, s.U(2 * x, 2 * j), s.V(2 * x, 2 * j));
              const int v565 = ((p.r & 0xF8) << 8) | ((p.g & 0xFC) << 3) | (p.b >> 3);
              // The fourth byte of a 32-bit pixel is 0xFF here, while the full-size converters
              // write 0.
              const int want = rgb565 ? (i % 2 ? v565 >> 8 : v565 & 0xFF)
                                      : (i % 4 == 0 ? p.b : i % 4 == 1 ? p.g : i % 4 == 2 ? p.r : 0xFF);
              ASSERT_EQ(got, want) << z.w << "x" << z.h << (rgb565 ? " 565" : " 32") << " row " << j << " byte " << i;
            }
        }
      }
    }
  }
}

TEST(Colour, UnknownFormatKeepsTheSelection) {
  ColourConverter conv = ConvertToYuy2;
  // 7 is neither of the real directions, so a failed lookup that still stored one would be
  // noticed.
  int direction = 7;
  for (int f : {0, 12, -1, 0x100}) {
    EXPECT_FALSE(LookupOutputFormat(f, Kernels().colour, &conv, &direction));
    EXPECT_EQ(conv, ConvertToYuy2);
    EXPECT_EQ(direction, 7);
  }
}

TEST(Colour, BottomUpStartsWithTheLastRow) {
  // Top row black, bottom row white.
  const int w = 16, h = 16, yp = 16, cp = 8;
  std::vector<uint8_t> y(yp * h, 16), u(cp * h / 2, 128), v(cp * h / 2, 128);
  std::memset(&y[(h - 1) * yp], 235, w);
  std::vector<uint8_t> out(w * h * 4);
  const ColourConverter rgb32 = Kernels().colour.rgb32;
  // With a negative height the first output pixel comes from the white last row: blue and red are
  // 255 and the filler byte is 0.
  rgb32(y.data(), yp, u.data(), v.data(), cp, out.data(), w, -h, w);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 0);
  // The same buffer is written again top-down, so its first pixel must now be black.
  rgb32(y.data(), yp, u.data(), v.data(), cp, out.data(), w, h, w);
  EXPECT_EQ(out[0], 0);
}

TEST(Colour, Yv12PlaneOffsetsForD1) {
  // V at 414,720 and U at 518,400 for stride 720 and 576 rows.
  const int w = 720, h = 576;
  std::vector<uint8_t> y(w * h, 1), u(w * h / 4, 2), v(w * h / 4, 3);
  std::vector<uint8_t> out(w * h * 3 / 2, 0);
  CopyToYv12(y.data(), w, u.data(), v.data(), w / 2, out.data(), w, h, w);
  // Each plane holds its own constant, and the bytes on both sides of each boundary are checked. V
  // spans 360 * 288 = 103680 bytes, which puts U at 414720 + 103680 = 518400.
  EXPECT_EQ(out[414719], 1);
  EXPECT_EQ(out[414720], 3);
  EXPECT_EQ(out[518399], 3);
  EXPECT_EQ(out[518400], 2);
  EXPECT_EQ(out.back(), 2);
}

}  // namespace
}  // namespace vuro::decoder
