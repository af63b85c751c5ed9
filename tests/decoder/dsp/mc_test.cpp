/*
 * Tests motion compensation from single interpolation kernels up to whole macroblocks. Expected
 * holds the interpolation formula, and the kernels are compared with it directly at each processor
 * level. RefPixel builds on Expected: it splits a vector into whole and half pixels and clamps the
 * coordinates to the padded plane. The PredictBlock and ReconstructMacroblock tests compare random
 * vectors with RefPixel pixel by pixel, using the tables from Kernels(). TestPicture supplies
 * random references and zeroed targets, both with borders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/dsp/dsp.h"
#include "tests/decoder/dsp/levels.h"

namespace vuro::decoder {
namespace {

// The formula each kernel index stands for, from the four neighbours.
int Expected(int index, int a, int b, int c, int d) {
  // Bit 0 of the index is the horizontal half-pel, bit 1 the vertical one, bit 2 the rounding
  // control and bit 3 the 16-pixel width. The width does not change the formula, so bit 3 is
  // ignored here.
  const int round = (index >> 2) & 1;
  switch (index & 3) {
    case 0: return a;
    case 1: return (a + b + 1 - round) >> 1;
    case 2: return (a + c + 1 - round) >> 1;
    // Rounding control lowers the bias by one. For 10, 10, 11, 11 the sum is 42, so rounding 0
    // gives 44 >> 2 = 11 and rounding 1 gives 43 >> 2 = 10.
    default: return (a + b + c + d + 2 - round) >> 2;
  }
}

TEST(McKernels, MatchTheFormulaWithinTheirBlockAtEveryLevel) {
  std::mt19937 rng(105);
  // Large enough for the extreme case: offset 7, width 16 and one extra column need 24 columns,
  // and 16 rows plus one extra need 17.
  constexpr int kPitch = 40;
  constexpr int kRows = 20;
  const std::vector<LevelTables> levels = TestedLevels();
  for (int index = 0; index < 16; ++index) {
    const int width = index >= 8 ? 16 : 8;
    for (int rows : {width / 2, width}) {
      for (int n = 0; n < 200; ++n) {
        std::vector<uint8_t> src(kPitch * kRows);
        // Besides plain random bytes, the patterns are only 0 and 255, only 254 and 255, and only
        // 0 and 1. The narrow ones make the sums' low bits decide the result at both ends of the
        // byte range.
        const int pattern = n % 4;
        for (uint8_t& v : src) {
          v = pattern == 0 ? static_cast<uint8_t>(rng())
              : pattern == 1 ? ((rng() & 1) ? 255 : 0)
              : pattern == 2 ? static_cast<uint8_t>(254 + rng() % 2)
                             : static_cast<uint8_t>(rng() % 2);
        }
        // Each level starts from a copy of this random background, so a write outside the block
        // shows up as a changed byte.
        std::vector<uint8_t> guard(kPitch * kRows);
        for (uint8_t& v : guard) v = static_cast<uint8_t>(rng());
        const int off = 1 + n % 7;  // unaligned starts
        for (const LevelTables& l : levels) {
          std::vector<uint8_t> out = guard;
          l.k.mc.predict[index](src.data() + off, out.data() + off, kPitch, rows);
          for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kPitch; ++c) {
              const int i = r * kPitch + c;
              if (r < rows && c >= off && c < off + width) {
                const int want = Expected(index, src[i], src[i + 1], src[i + kPitch], src[i + kPitch + 1]);
                ASSERT_EQ(out[i], want) << l.name << " kernel " << index << " at " << r << "," << c;
              } else {
                ASSERT_EQ(out[i], guard[i]) << l.name << " kernel " << index << " wrote outside at " << r << "," << c;
              }
            }
          }
        }
      }
    }
  }
}

TEST(McKernels, HalfPelRounding) {
  // Horizontal half-pel of 10 and 11; diagonal of 10, 10 over 11, 11.
  uint8_t src[32 * 17];
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 32; ++c) src[r * 32 + c] = (c % 2 == 0 ? 10 : 11);
  }
  uint8_t dst[32 * 16];
  for (const LevelTables& l : TestedLevels()) {
    SCOPED_TRACE(l.name);
    const McKernel* k = l.k.mc.predict;
    // The diagonal checks below overwrite src with constant rows, so each level has to restore the
    // column pattern first.
    for (int r = 0; r < 17; ++r) {
      for (int c = 0; c < 32; ++c) src[r * 32 + c] = (c % 2 == 0 ? 10 : 11);
    }
    k[1](src, dst, 32, 1);  // H, rounding 0
    EXPECT_EQ(dst[0], 11);
    k[5](src, dst, 32, 1);  // H, rounding 1
    EXPECT_EQ(dst[0], 10);
    // Rows now alternate between 10 and 11, so the four neighbours are 10, 10, 11, 11 and the
    // exact mean is 10.5.
    for (int r = 0; r < 17; ++r) std::memset(src + r * 32, r % 2 == 0 ? 10 : 11, 32);
    k[11](src, dst, 32, 1);  // HV 16 wide, rounding 0
    EXPECT_EQ(dst[0], 11);
    k[15](src, dst, 32, 1);  // HV 16 wide, rounding 1
    EXPECT_EQ(dst[0], 10);
  }
}

// ---------------------------------------------------------------------------------------------
// A padded test picture and a per-pixel reference of the prediction.
// ---------------------------------------------------------------------------------------------

struct TestPicture {
  int w, h;
  std::vector<uint8_t> y, u, v;
  // Points into the three vectors above. A copied TestPicture would still have the original's
  // pointers here.
  PicturePlanes planes;

  TestPicture(int width, int height, uint32_t seed, bool random) : w(width), h(height) {
    // The luma border is 32 pixels on each side and the chroma border 16, so the chroma pitch is
    // exactly half the luma pitch.
    const int yp = w + 64, cp = yp / 2;
    y.assign(yp * (h + 64), 0);
    u.assign(cp * (h / 2 + 32), 0);
    v.assign(cp * (h / 2 + 32), 0);
    planes = {y.data() + 32 * yp + 32, u.data() + 16 * cp + 16, v.data() + 16 * cp + 16, yp, cp, w, h};
    std::mt19937 rng(seed);
    Fill(planes.y, yp, w, h, 32, rng, random);
    Fill(planes.u, cp, w / 2, h / 2, 16, rng, random);
    Fill(planes.v, cp, w / 2, h / 2, 16, rng, random);
  }

  // Picture content, then every border pixel the nearest picture pixel.
  static void Fill(uint8_t* o, int pitch, int w, int h, int border, std::mt19937& rng, bool random) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) o[r * pitch + c] = random ? static_cast<uint8_t>(rng()) : 0;
    }
    // Runs after the picture is filled because it reads the edge pixels. In a 48-wide picture, row
    // -5, column 50 takes its value from row 0, column 47.
    for (int r = -border; r < h + border; ++r) {
      for (int c = -border; c < w + border; ++c) {
        if (r >= 0 && r < h && c >= 0 && c < w) continue;
        o[r * pitch + c] = o[std::clamp(r, 0, h - 1) * pitch + std::clamp(c, 0, w - 1)];
      }
    }
  }
};

// One predicted pixel of a plane view whose pixel (X, Y) reads frame row Y * step + offset,
// held inside the padded plane of that view.
int RefPixel(const uint8_t* origin, int pitch, int step, int offset, const PlaneBounds& b, int x,
             int y, int vx, int vy, int rounding) {
  auto at = [&](int X, int Y) {
    // Clamping stops at the outer edge of the border, not at the picture. For a 48-wide luma plane
    // with a border of 32, X stays in -32..79.
    X = std::clamp(X, -b.borderX, b.width + b.borderX - 1);
    Y = std::clamp(Y, -b.borderY, b.height + b.borderY - 1);
    return origin[(Y * step + offset) * pitch + X];
  };
  // Vectors are in half pixels, and the shift rounds towards minus infinity. A vector of -3 gives
  // a whole part of -2 and a half bit of 1, which is position -1.5.
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  const int index = 4 * rounding + 2 * (vy & 1) + (vx & 1);
  return Expected(index, at(sx, sy), at(sx + 1, sy), at(sx, sy + 1), at(sx + 1, sy + 1));
}

TEST(PredictBlock, AnyVectorReadsTheNearestPaddedPixel) {
  TestPicture ref(48, 32, 1, true);
  std::mt19937 rng(2);
  const PlaneBounds luma{48, 32, 32, 32};
  for (int n = 0; n < 1200; ++n) {
    TestPicture cur(48, 32, 3, false);
    // Bit 0 of n picks the width and bit 1 the rounding, so the four combinations take turns.
    const int width = (n & 1) ? 16 : 8;
    const int rows = width;
    const int x = width * static_cast<int>(rng() % (48 / width));
    const int y = width * static_cast<int>(rng() % (32 / width));
    // Mostly inside, often into the border, sometimes far beyond it.
    const int span = n % 3 == 0 ? 400 : 160;
    // Uniform in -span..span half-pels, which is up to 200 or 80 pixels either way. Both limits
    // lie beyond the 32-pixel border, so clamping gets exercised.
    const int vx = static_cast<int>(rng() % (2 * span + 1)) - span;
    const int vy = static_cast<int>(rng() % (2 * span + 1)) - span;
    const int rounding = (n >> 1) & 1;
    PredictBlock(Kernels().mc, ref.planes.y, cur.planes.y, ref.planes.yPitch, width, rows, x, y, vx, vy, rounding, luma);
    // Scans the whole padded plane. The target starts as zeros, so a nonzero pixel outside the
    // block is a stray write.
    for (int r = -32; r < 64; ++r) {
      for (int c = -32; c < 80; ++c) {
        const uint8_t got = cur.planes.y[r * cur.planes.yPitch + c];
        if (r >= y && r < y + rows && c >= x && c < x + width) {
          ASSERT_EQ(got, RefPixel(ref.planes.y, ref.planes.yPitch, 1, 0, luma, c, r, vx, vy, rounding))
              << "vector " << vx << "," << vy << " at " << c << "," << r;
        } else {
          ASSERT_EQ(got, 0) << "wrote outside the block at " << c << "," << r;
        }
      }
    }
  }
}

TEST(PredictBlock, NegativeOddVectorAndFarLeft) {
  TestPicture ref(32, 16, 4, true);
  TestPicture cur(32, 16, 5, false);
  const PlaneBounds luma{32, 16, 32, 32};
  const uint8_t* ry = ref.planes.y;
  const int p = ref.planes.yPitch;
  // x = -3 half-pels: average of the pixels two and one to the left.
  PredictBlock(Kernels().mc, ry, cur.planes.y, p, 8, 8, 8, 0, -3, 0, 0, luma);
  // The block starts at x = 8, and -3 half-pels lead to 6.5, between pixels 6 and 7.
  EXPECT_EQ(cur.planes.y[8], (ry[6] + ry[7] + 1) >> 1);
  // 100 pixels left of the picture: every column is the picture's first column.
  PredictBlock(Kernels().mc, ry, cur.planes.y, p, 16, 16, 0, 0, -200, 0, 0, luma);
  // All source columns clamp to -32, the outermost border column, which holds a copy of column 0.
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) ASSERT_EQ(cur.planes.y[r * p + c], ry[r * p]);
  }
}

TEST(ChromaVectors, DerivedComponents) {
  struct Case {
    int in, out;
  };
  // The input is the sum of four luma components, so 16 is one whole chroma pixel, or 2 half-pels.
  // Remainders favour the half position: 3 sixteenths already become 1, while 14 sixteenths move
  // up to a full pixel. Negative sums mirror positive ones.
  for (const Case c : {Case{3, 1}, Case{16, 2}, Case{-17, -2}, Case{0, 0}, Case{-3, -1}, Case{30, 4},
                       Case{31, 4}, Case{14, 2}}) {
    EXPECT_EQ(ChromaFromFourVectors(c.in), c.out) << c.in;
  }
  // One luma half-pel is a quarter of a chroma pixel. Quarter positions go to the half-pel between
  // whole pixels, so 1 and 3 both give 1, and -5, which is -1.25 pixels, gives -3.
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{-1, -1}, Case{-5, -3},
                       Case{0, 0}, Case{-4, -2}, Case{6, 3}}) {
    EXPECT_EQ(ChromaFromOneVector(c.in), c.out) << c.in;
  }
}

// The whole macroblock against the per-pixel reference: one vector, four vectors, two fields.
TEST(ReconstructMacroblock, MatchesPerPixelReference) {
  constexpr int kW = 48, kH = 32;
  TestPicture ref(kW, kH, 6, true);
  std::mt19937 rng(7);
  for (int n = 0; n < 600; ++n) {
    TestPicture cur(kW, kH, 8, false);
    MacroblockMotion m{};
    // Kind 0 is one vector, kind 1 four vectors and kind 2 field prediction. Type 2 selects four
    // vectors; types 0 and 1 are expected to predict alike.
    const int kind = n % 3;
    m.type = kind == 1 ? 2 : static_cast<int>(rng() % 2);
    m.fieldPrediction = kind == 2;
    // Set for all kinds, although the expected value uses the field selectors only for kind 2.
    // Frame prediction must therefore ignore them.
    m.topFieldRef = static_cast<int>(rng() % 2);
    m.bottomFieldRef = static_cast<int>(rng() % 2);
    for (int i = 0; i < 4; ++i) {
      m.vx[i] = static_cast<int>(rng() % 161) - 80;
      m.vy[i] = static_cast<int>(rng() % 161) - 80;
    }
    if (kind == 0) {
      for (int i = 1; i < 4; ++i) m.vx[i] = m.vx[0], m.vy[i] = m.vy[0];
    }
    const int mbx = static_cast<int>(rng() % 3), mby = static_cast<int>(rng() % 2);
    const int rounding = static_cast<int>(rng() % 2);
    ReconstructMacroblock(Kernels().mc, ref.planes, cur.planes, mbx, mby, rounding, m);

    const PicturePlanes& R = ref.planes;
    const PicturePlanes& C = cur.planes;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        int want;
        if (kind == 2) {
          // Even rows form the top field and use vector 0; odd rows form the bottom field and use
          // vector 2. Vectors 1 and 3 stay random and must have no effect.
          const int field = r & 1, blk = field ? 2 : 0;
          const int sel = field ? m.bottomFieldRef : m.topFieldRef;
          // Step 2 views one field of the reference: view row Y is frame row 2 * Y + sel. Height
          // and vertical border are halved to match, and so is the vertical vector, with -3
          // becoming -2.
          want = RefPixel(R.y, R.yPitch, 2, sel, PlaneBounds{kW, kH / 2, 32, 16}, 16 * mbx + c,
                          8 * mby + r / 2, m.vx[blk], m.vy[blk] >> 1, rounding);
        } else {
          const int blk = kind == 1 ? (c / 8) + 2 * (r / 8) : 0;
          want = RefPixel(R.y, R.yPitch, 1, 0, PlaneBounds{kW, kH, 32, 32}, 16 * mbx + c, 16 * mby + r,
                          m.vx[blk], m.vy[blk], rounding);
        }
        ASSERT_EQ(C.y[(16 * mby + r) * C.yPitch + 16 * mbx + c], want) << "kind " << kind << " " << r << "," << c;
      }
    }
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t* rp = plane ? R.v : R.u;
      const uint8_t* cp = plane ? C.v : C.u;
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          int want;
          if (kind == 2) {
            const int field = r & 1, blk = field ? 2 : 0;
            const int sel = field ? m.bottomFieldRef : m.topFieldRef;
            // The vertical vector is halved for the field before the chroma derivation, and the
            // order matters: 2 becomes 1 and then 1, whereas the reverse order would give 0.
            want = RefPixel(rp, R.cPitch, 2, sel, PlaneBounds{kW / 2, kH / 4, 16, 8}, 8 * mbx + c,
                            4 * mby + r / 2, ChromaFromOneVector(m.vx[blk]),
                            ChromaFromOneVector(m.vy[blk] >> 1), rounding);
          } else if (kind == 1) {
            // With four vectors chroma is still predicted as one 8x8 block, from the sum of all
            // four.
            want = RefPixel(rp, R.cPitch, 1, 0, PlaneBounds{kW / 2, kH / 2, 16, 16}, 8 * mbx + c, 8 * mby + r,
                            ChromaFromFourVectors(m.vx[0] + m.vx[1] + m.vx[2] + m.vx[3]),
                            ChromaFromFourVectors(m.vy[0] + m.vy[1] + m.vy[2] + m.vy[3]), rounding);
          } else {
            want = RefPixel(rp, R.cPitch, 1, 0, PlaneBounds{kW / 2, kH / 2, 16, 16}, 8 * mbx + c, 8 * mby + r,
                            ChromaFromOneVector(m.vx[0]), ChromaFromOneVector(m.vy[0]), rounding);
          }
          ASSERT_EQ(cp[(8 * mby + r) * C.cPitch + 8 * mbx + c], want)
              << "kind " << kind << " plane " << plane << " " << r << "," << c;
        }
      }
    }
  }
}

// Rounding control is set on purpose: with a zero vector nothing is interpolated, so it must not
// alter the copy.
TEST(ReconstructMacroblock, ZeroVectorCopiesTheReference) {
  TestPicture ref(32, 32, 9, true);
  TestPicture cur(32, 32, 10, false);
  const MacroblockMotion still{};
  ReconstructMacroblock(Kernels().mc, ref.planes, cur.planes, 1, 1, 1, still);
  for (int r = 16; r < 32; ++r) {
    EXPECT_EQ(0, std::memcmp(cur.planes.y + r * cur.planes.yPitch + 16, ref.planes.y + r * ref.planes.yPitch + 16, 16));
  }
  for (int r = 8; r < 16; ++r) {
    EXPECT_EQ(0, std::memcmp(cur.planes.u + r * cur.planes.cPitch + 8, ref.planes.u + r * ref.planes.cPitch + 8, 8));
    EXPECT_EQ(0, std::memcmp(cur.planes.v + r * cur.planes.cPitch + 8, ref.planes.v + r * ref.planes.cPitch + 8, 8));
  }
}

}  // namespace
}  // namespace vuro::decoder
