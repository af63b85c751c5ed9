/*
 * Tests the inverse DCT and block transfer kernels. The accuracy part makes random pixel blocks,
 * turns them into integer coefficients with a double-precision forward transform, and compares the
 * kernel's inverse with a double-precision inverse of the same coefficients. Further tests pin
 * exact outputs for small inputs, where rounding decides the value. The last part checks
 * saturation and where frame and field blocks land in a picture. The inverse DCT tests repeat at
 * each level from TestedLevels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "decoder/dsp/dsp.h"
#include "tests/decoder/dsp/levels.h"

namespace vuro::decoder {
namespace {

using Block = std::array<int16_t, 64>;

// ---------------------------------------------------------------------------------------------
// IEEE 1180-1990 accuracy procedure against a double-precision reference.
// ---------------------------------------------------------------------------------------------

// The standard's pseudo-random generator, uniform on [-low, high].
class Ieee1180Random {
 public:
  // The low argument is a magnitude. The mask keeps i below 0x7fffffff, so x stays below low +
  // high + 1 and truncation gives 0..low + high. With 256 and 255 that is 0..511, shifted to
  // -256..255.
  long Next(long low, long high) {
    state_ = state_ * 1103515245 + 12345;
    const long i = static_cast<long>(state_ & 0x7ffffffe);
    const double x = static_cast<double>(i) / static_cast<double>(0x7fffffff) * (low + high + 1);
    return static_cast<long>(x) - low;
  }

 private:
  // Unsigned, so the multiplication wraps modulo 2^32. Each new generator restarts at 1, so for a
  // given case all levels see the same blocks.
  uint32_t state_ = 1;
};

struct BasisTable {
  double c[8][8];  // c[k][n] = C(k) / 2 * cos((2n + 1) k pi / 16)
  BasisTable() {
    for (int k = 0; k < 8; ++k) {
      for (int n = 0; n < 8; ++n) {
        // sqrt(0.125) is 0.5 / sqrt(2). With that factor the rows are orthonormal, so the inverse
        // is the transpose and Transform only has to swap the indices.
        c[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16.0);
      }
    }
  }
};
const BasisTable kBasis;

// Separable 2-D transform: forward sums over n (space), inverse over k (frequency).
void Transform(const double in[64], double out[64], bool inverse) {
  double tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int i = 0; i < 8; ++i) {
      double s = 0;
      for (int j = 0; j < 8; ++j) s += in[8 * r + j] * (inverse ? kBasis.c[j][i] : kBasis.c[i][j]);
      tmp[8 * r + i] = s;
    }
  }
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 8; ++i) {
      double s = 0;
      for (int j = 0; j < 8; ++j) s += tmp[8 * j + c] * (inverse ? kBasis.c[j][i] : kBasis.c[i][j]);
      out[8 * i + c] = s;
    }
  }
}

void ForwardDctReference(const double in[64], double out[64]) { Transform(in, out, false); }
void InverseDctReference(const double in[64], double out[64]) { Transform(in, out, true); }

// Samples are drawn from -low..high and then multiplied by sign, so {256, 255, -1} covers
// -255..256.
struct Ieee1180Case {
  long low, high;
  int sign;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print the parameter.
void PrintTo(const Ieee1180Case& c, std::ostream* os) {
  *os << "-" << c.low << ".." << c.high << (c.sign < 0 ? " negated" : "");
}

class Ieee1180 : public ::testing::TestWithParam<Ieee1180Case> {};

void RunIeee1180(void (*idct)(int16_t*), const Ieee1180Case& c) {
  constexpr int kBlocks = 10000;
  Ieee1180Random rng;
  long sumErr[64] = {}, sumSq[64] = {};
  int peak = 0;
  for (int n = 0; n < kBlocks; ++n) {
    double spatial[64], coef[64], ref[64];
    for (double& v : spatial) v = static_cast<double>(rng.Next(c.low, c.high) * c.sign);
    ForwardDctReference(spatial, coef);
    Block in{};
    double rounded[64];
    for (int i = 0; i < 64; ++i) {
      // Rounds to nearest with halves going up (-2.5 becomes -2), then holds the coefficient in
      // the 12-bit signed range.
      const double r = std::clamp(std::floor(coef[i] + 0.5), -2048.0, 2047.0);
      rounded[i] = r;
      in[i] = static_cast<int16_t>(r);
    }
    // The reference starts from the rounded coefficients the kernel also gets, so coefficient
    // rounding does not count as kernel error. It must not read the block after the kernel call,
    // which overwrites it in place.
    InverseDctReference(rounded, ref);
    idct(in.data());
    for (int i = 0; i < 64; ++i) {
      // Both sides are clamped to -256..255 before comparison, so a kernel result of 257 against a
      // reference of 255 counts as no error.
      const int want = static_cast<int>(std::clamp(std::floor(ref[i] + 0.5), -256.0, 255.0));
      const int got = std::clamp<int>(in[i], -256, 255);
      const int err = got - want;
      sumErr[i] += err;
      sumSq[i] += err * err;
      peak = std::max(peak, std::abs(err));
    }
  }
  // Signed errors cancel and so reveal bias, while squared errors add up. Both are judged per
  // coefficient position (the worst one) and over the whole block.
  long totalErr = 0, totalSq = 0;
  double worstPmse = 0, worstPme = 0;
  for (int i = 0; i < 64; ++i) {
    totalErr += sumErr[i];
    totalSq += sumSq[i];
    worstPmse = std::max(worstPmse, static_cast<double>(sumSq[i]) / kBlocks);
    worstPme = std::max(worstPme, std::abs(static_cast<double>(sumErr[i])) / kBlocks);
  }
  const double omse = static_cast<double>(totalSq) / (64.0 * kBlocks);
  const double ome = std::abs(static_cast<double>(totalErr)) / (64.0 * kBlocks);
  std::printf("IEEE 1180 range -%ld..%ld sign %+d: peak %d pmse %.4f omse %.4f pme %.4f ome %.5f\n",
              c.low, c.high, c.sign, peak, worstPmse, omse, worstPme, ome);
  // With errors of at most 1, a pmse of 0.06 allows 600 wrong results in 10000 at one position,
  // and a pme of 0.015 allows a net bias of 150.
  EXPECT_LE(peak, 1);
  EXPECT_LE(worstPmse, 0.06);
  EXPECT_LE(omse, 0.02);
  EXPECT_LE(worstPme, 0.015);
  EXPECT_LE(ome, 0.0015);
}

TEST_P(Ieee1180, EveryLevelMeetsAccuracy) {
  for (const LevelTables& l : TestedLevels()) {
    SCOPED_TRACE(l.name);
    RunIeee1180(l.k.idct.inverse, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ieee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1}, Ieee1180Case{256, 255, -1},
                                           Ieee1180Case{5, 5, 1}, Ieee1180Case{5, 5, -1},
                                           Ieee1180Case{300, 300, 1}, Ieee1180Case{300, 300, -1}));

TEST(InverseDct, ZeroInGivesZeroOut) {
  for (const LevelTables& l : TestedLevels()) {
    const InverseDctKernel idct = l.k.idct.inverse;
    Block b{};
    idct(b.data());
    EXPECT_EQ(b, Block{});
  }
}

// ---------------------------------------------------------------------------------------------
// Exact values of the fixed-point arithmetic.
// ---------------------------------------------------------------------------------------------

struct DcCase {
  int16_t dc;
  int16_t out;
};

// A lone DC coefficient contributes DC / 8 to each pixel: 1024 gives 128, and 3 gives 0.375, which
// rounds to 0.
TEST(InverseDct, LoneDcGivesUniformBlock) {
  for (const DcCase c : {DcCase{8, 1}, DcCase{-8, -1}, DcCase{1024, 128}, DcCase{3, 0}}) {
    for (const LevelTables& l : TestedLevels()) {
    const InverseDctKernel idct = l.k.idct.inverse;
      Block b{};
      b[0] = c.dc;
      idct(b.data());
      for (int16_t v : b) ASSERT_EQ(v, c.out) << "DC " << c.dc;
    }
  }
}

// 4 / 8 is an exact half, so the result shows how each row rounds. This pattern is part of the
// expected arithmetic, and a kernel can meet the accuracy limits and still fail here.
TEST(InverseDct, DcOfFourRoundsRowsThreeAndFourDown) {
  const int16_t rows[8] = {1, 1, 1, 0, 0, 1, 1, 1};
  for (const LevelTables& l : TestedLevels()) {
    const InverseDctKernel idct = l.k.idct.inverse;
    Block b{};
    b[0] = 4;
    idct(b.data());
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) EXPECT_EQ(b[8 * r + c], rows[r]) << r << "," << c;
    }
  }
}

// Index 1 is row 0, column 1, so values vary along a row only, and a transposed kernel fails. The
// first pixel is 16 * 0.1768 * cos(pi / 16) = 2.77, rounded to 3.
TEST(InverseDct, FirstHorizontalFrequency) {
  const int16_t row[8] = {3, 2, 2, 1, -1, -2, -2, -3};
  for (const LevelTables& l : TestedLevels()) {
    const InverseDctKernel idct = l.k.idct.inverse;
    Block b{};
    b[1] = 16;
    idct(b.data());
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) EXPECT_EQ(b[8 * r + c], row[c]) << r << "," << c;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Block transfer.
// ---------------------------------------------------------------------------------------------

TEST(BlockTransfer, AddSaturatesBothWays) {
  // 200 - 300 must stop at 0 and 200 + 100 at 255 instead of wrapping.
  for (const LevelTables& l : TestedLevels()) {
    const BlockKernel add = l.k.block.add;
    uint8_t pic[8 * 8];
    std::memset(pic, 200, sizeof pic);
    Block b;
    b.fill(-300);
    b[1] = 100;
    add(b.data(), pic, 8);
    EXPECT_EQ(pic[0], 0);
    EXPECT_EQ(pic[1], 255);
  }
}

TEST(BlockTransfer, PlacesFrameAndFieldBlocks) {
  // A 32 x 32 picture of two macroblocks per row; each block is filled with its index + 1.
  constexpr int kPitch = 32 + 64, kCPitch = kPitch / 2;
  std::vector<uint8_t> y(kPitch * 96, 0), u(kCPitch * 48, 0), v(kCPitch * 48, 0);
  // The plane pointers address the first picture pixel, inside a border of 32 luma or 16 chroma
  // pixels.
  PicturePlanes pic{y.data() + 32 * kPitch + 32, u.data() + 16 * kCPitch + 16,
                    v.data() + 16 * kCPitch + 16, kPitch, kCPitch, 32, 32};
  for (int dct = 0; dct < 2; ++dct) {
    for (int i = 0; i < 6; ++i) {
      Block b;
      // The second pass uses 11..16 instead of 1..6, so values left over from the first pass
      // cannot match.
      b.fill(static_cast<int16_t>(10 * dct + i + 1));
      BlockToPicture(Kernels().block.put, b.data(), pic, i, 1, 1, dct);
    }
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        // With dct set, blocks 0 and 1 fill the even rows and blocks 2 and 3 the odd rows: row 1,
        // column 8 belongs to block 3. Chroma placement is the same in both modes.
        const int blk = dct ? (c / 8) + 2 * (r & 1) : (c / 8) + 2 * (r / 8);
        EXPECT_EQ(pic.y[(16 + r) * kPitch + 16 + c], 10 * dct + blk + 1) << dct << " " << r << "," << c;
      }
    }
    EXPECT_EQ(pic.u[8 * kCPitch + 8], 10 * dct + 5);
    EXPECT_EQ(pic.v[15 * kCPitch + 15], 10 * dct + 6);
    EXPECT_EQ(pic.y[15 * kPitch + 16], 0);  // the macroblock above is untouched
    Block one;
    one.fill(1);
    BlockToPicture(Kernels().block.add, one.data(), pic, 5, 1, 1, dct);
    EXPECT_EQ(pic.v[8 * kCPitch + 8], 10 * dct + 7);
  }
}

}  // namespace
}  // namespace vuro::decoder
