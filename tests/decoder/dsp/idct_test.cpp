#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "decoder/dsp/dsp.h"

namespace vuro::decoder {
namespace {

using Block = std::array<int16_t, 64>;

// ---------------------------------------------------------------------------------------------
// IEEE 1180-1990 accuracy procedure against a double-precision reference.
// ---------------------------------------------------------------------------------------------

// The standard's pseudo-random generator, uniform on [-low, high].
class Ieee1180Random {
 public:
  long Next(long low, long high) {
    state_ = state_ * 1103515245 + 12345;
    const long i = static_cast<long>(state_ & 0x7ffffffe);
    const double x = static_cast<double>(i) / static_cast<double>(0x7fffffff) * (low + high + 1);
    return static_cast<long>(x) - low;
  }

 private:
  uint32_t state_ = 1;
};

struct BasisTable {
  double c[8][8];  // c[k][n] = C(k) / 2 * cos((2n + 1) k pi / 16)
  BasisTable() {
    for (int k = 0; k < 8; ++k) {
      for (int n = 0; n < 8; ++n) {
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

struct Ieee1180Case {
  long low, high;
  int sign;
};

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
      const double r = std::clamp(std::floor(coef[i] + 0.5), -2048.0, 2047.0);
      rounded[i] = r;
      in[i] = static_cast<int16_t>(r);
    }
    InverseDctReference(rounded, ref);
    idct(in.data());
    for (int i = 0; i < 64; ++i) {
      const int want = static_cast<int>(std::clamp(std::floor(ref[i] + 0.5), -256.0, 255.0));
      const int got = std::clamp<int>(in[i], -256, 255);
      const int err = got - want;
      sumErr[i] += err;
      sumSq[i] += err * err;
      peak = std::max(peak, std::abs(err));
    }
  }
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
  EXPECT_LE(peak, 1);
  EXPECT_LE(worstPmse, 0.06);
  EXPECT_LE(omse, 0.02);
  EXPECT_LE(worstPme, 0.015);
  EXPECT_LE(ome, 0.0015);
}

TEST_P(Ieee1180, PlainMeetsAccuracy) { RunIeee1180(InverseDctC, GetParam()); }
TEST_P(Ieee1180, FastMeetsAccuracy) {
  if (!VURO_DSP_SSE2) GTEST_SKIP() << "the plain version is the only one in this build";
  RunIeee1180(InverseDct, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ieee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1}, Ieee1180Case{256, 255, -1},
                                           Ieee1180Case{5, 5, 1}, Ieee1180Case{5, 5, -1},
                                           Ieee1180Case{300, 300, 1}, Ieee1180Case{300, 300, -1}));

TEST(InverseDct, ZeroInGivesZeroOut) {
  for (auto idct : {InverseDctC, InverseDct}) {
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

TEST(InverseDct, LoneDcGivesUniformBlock) {
  for (const DcCase c : {DcCase{8, 1}, DcCase{-8, -1}, DcCase{1024, 128}, DcCase{3, 0}}) {
    for (auto idct : {InverseDctC, InverseDct}) {
      Block b{};
      b[0] = c.dc;
      idct(b.data());
      for (int16_t v : b) ASSERT_EQ(v, c.out) << "DC " << c.dc;
    }
  }
}

TEST(InverseDct, DcOfFourRoundsRowsThreeAndFourDown) {
  const int16_t rows[8] = {1, 1, 1, 0, 0, 1, 1, 1};
  for (auto idct : {InverseDctC, InverseDct}) {
    Block b{};
    b[0] = 4;
    idct(b.data());
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) EXPECT_EQ(b[8 * r + c], rows[r]) << r << "," << c;
    }
  }
}

TEST(InverseDct, FirstHorizontalFrequency) {
  const int16_t row[8] = {3, 2, 2, 1, -1, -2, -2, -3};
  for (auto idct : {InverseDctC, InverseDct}) {
    Block b{};
    b[1] = 16;
    idct(b.data());
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) EXPECT_EQ(b[8 * r + c], row[c]) << r << "," << c;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Vector version against its plain twin.
// ---------------------------------------------------------------------------------------------

TEST(InverseDct, FastMatchesPlainOnRandomAndExtremeBlocks) {
  if (!VURO_DSP_SSE2) GTEST_SKIP() << "the plain version is the only one in this build";
  std::mt19937 rng(1180);
  const int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1, 2047, -2048};
  for (int n = 0; n < 60000; ++n) {
    Block b{};
    const int kind = n % 6;
    for (int i = 0; i < 64; ++i) {
      switch (kind) {
        case 0: b[i] = static_cast<int16_t>(rng()); break;                          // full range
        case 1: b[i] = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048); break;
        case 2: b[i] = extremes[rng() % 8]; break;                                   // saturation
        case 3: b[i] = (rng() % 8 == 0) ? static_cast<int16_t>(rng() % 512) - 256 : 0; break;
        case 4: b[i] = (i == 0 || rng() % 32 == 0) ? static_cast<int16_t>(rng()) : 0; break;
        default: b[i] = static_cast<int16_t>((rng() & 1) ? 32767 : -32768); break;
      }
    }
    // Empty lower rows, as most coded blocks have them (the vector version shortcuts those).
    const int emptyFrom = static_cast<int>(rng() % 3);  // 0: none, 1: rows 1..7, 2: rows 4..7
    if (emptyFrom) std::fill(b.begin() + (emptyFrom == 1 ? 8 : 32), b.end(), int16_t{0});
    if (rng() % 8 == 0) std::fill(b.begin() + 8, b.begin() + 32, int16_t{0});  // rows 1..3 only
    Block plain = b, fast = b;
    InverseDctC(plain.data());
    InverseDct(fast.data());
    ASSERT_EQ(plain, fast) << "block " << n << " kind " << kind;
  }
}

TEST(InverseDct, FastMatchesPlainForEveryLoneDc) {
  if (!VURO_DSP_SSE2) GTEST_SKIP() << "the plain version is the only one in this build";
  for (int dc = -32768; dc <= 32767; ++dc) {
    Block plain{}, fast{};
    plain[0] = fast[0] = static_cast<int16_t>(dc);
    InverseDctC(plain.data());
    InverseDct(fast.data());
    ASSERT_EQ(plain, fast) << "DC " << dc;
  }
}

// ---------------------------------------------------------------------------------------------
// Block transfer.
// ---------------------------------------------------------------------------------------------

TEST(BlockTransfer, AddSaturatesBothWays) {
  for (auto add : {AddBlockC, AddBlock}) {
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

TEST(BlockTransfer, FastMatchesPlainAndStaysInItsRows) {
  std::mt19937 rng(7);
  constexpr int kPitch = 24;
  for (int n = 0; n < 4000; ++n) {
    Block b;
    for (int16_t& v : b) {
      v = (n & 1) ? static_cast<int16_t>(rng()) : static_cast<int16_t>(static_cast<int>(rng() % 700) - 300);
    }
    uint8_t base[kPitch * 9];
    for (uint8_t& v : base) v = static_cast<uint8_t>(rng());
    for (int op = 0; op < 2; ++op) {
      uint8_t plain[sizeof base], fast[sizeof base];
      std::memcpy(plain, base, sizeof base);
      std::memcpy(fast, base, sizeof base);
      if (op == 0) {
        PutBlockC(b.data(), plain + 4, kPitch);
        PutBlock(b.data(), fast + 4, kPitch);
      } else {
        AddBlockC(b.data(), plain + 4, kPitch);
        AddBlock(b.data(), fast + 4, kPitch);
      }
      ASSERT_EQ(0, std::memcmp(plain, fast, sizeof base)) << "op " << op << " block " << n;
      for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < kPitch; ++c) {
          if (r < 8 && c >= 4 && c < 12) continue;
          ASSERT_EQ(fast[r * kPitch + c], base[r * kPitch + c]) << "wrote outside at " << r << "," << c;
        }
      }
    }
  }
}

TEST(BlockTransfer, PlacesFrameAndFieldBlocks) {
  // A 32 x 32 picture of two macroblocks per row; each block is filled with its index + 1.
  constexpr int kPitch = 32 + 64, kCPitch = kPitch / 2;
  std::vector<uint8_t> y(kPitch * 96, 0), u(kCPitch * 48, 0), v(kCPitch * 48, 0);
  PicturePlanes pic{y.data() + 32 * kPitch + 32, u.data() + 16 * kCPitch + 16,
                    v.data() + 16 * kCPitch + 16, kPitch, kCPitch, 32, 32};
  for (int dct = 0; dct < 2; ++dct) {
    for (int i = 0; i < 6; ++i) {
      Block b;
      b.fill(static_cast<int16_t>(10 * dct + i + 1));
      PutBlockToPicture(b.data(), pic, i, 1, 1, dct);
    }
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        const int blk = dct ? (c / 8) + 2 * (r & 1) : (c / 8) + 2 * (r / 8);
        EXPECT_EQ(pic.y[(16 + r) * kPitch + 16 + c], 10 * dct + blk + 1) << dct << " " << r << "," << c;
      }
    }
    EXPECT_EQ(pic.u[8 * kCPitch + 8], 10 * dct + 5);
    EXPECT_EQ(pic.v[15 * kCPitch + 15], 10 * dct + 6);
    EXPECT_EQ(pic.y[15 * kPitch + 16], 0);  // the macroblock above is untouched
    Block one;
    one.fill(1);
    AddBlockToPicture(one.data(), pic, 5, 1, 1, dct);
    EXPECT_EQ(pic.v[8 * kCPitch + 8], 10 * dct + 7);
  }
}

}  // namespace
}  // namespace vuro::decoder
