// The twin harness: every entry of every kernel table, at every processor level this machine has,
// against the plain table's entry on the same input. Inputs are random and extreme, start at
// unaligned addresses and sit inside guard bytes; both outputs are compared whole, guards
// included, so a vector version that writes outside its area or reads past it into the result
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/dsp/kernels.h"
#include "decoder/mpeg4_decoder.h"
#include "decoder/x86/x86_kernels.h"
#include "tests/decoder/dsp/levels.h"

namespace vuro::decoder {
namespace {

using Bytes = std::vector<uint8_t>;

// Pixels of one of four kinds: random, black and white, near the top, near the bottom.
uint8_t Pixel(std::mt19937& rng, int kind) {
  switch (kind & 3) {
    case 0: return static_cast<uint8_t>(rng());
    case 1: return (rng() & 1) ? 255 : 0;
    case 2: return static_cast<uint8_t>(254 + rng() % 2);
    default: return static_cast<uint8_t>(rng() % 2);
  }
}

Bytes Pixels(std::mt19937& rng, size_t n, int kind) {
  Bytes b(n);
  for (uint8_t& v : b) v = Pixel(rng, kind);
  return b;
}

// Coefficients of one of six kinds, then emptied rows as coded blocks have them.
void Coefficients(std::mt19937& rng, int16_t* b, int kind) {
  static const int16_t kExtremes[] = {-32768, 32767, -32767, 0, 1, -1, 2047, -2048};
  for (int i = 0; i < 64; ++i) {
    switch (kind % 6) {
      case 0: b[i] = static_cast<int16_t>(rng()); break;
      case 1: b[i] = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048); break;
      case 2: b[i] = kExtremes[rng() % 8]; break;
      case 3: b[i] = (rng() % 8 == 0) ? static_cast<int16_t>(static_cast<int>(rng() % 512) - 256) : 0; break;
      case 4: b[i] = (i == 0 || rng() % 32 == 0) ? static_cast<int16_t>(rng()) : 0; break;
      default: b[i] = static_cast<int16_t>((rng() & 1) ? 32767 : -32768); break;
    }
  }
  const int emptyFrom = static_cast<int>(rng() % 3);  // 0: none, 1: rows 1..7, 2: rows 4..7
  if (emptyFrom) std::fill(b + (emptyFrom == 1 ? 8 : 32), b + 64, int16_t{0});
  if (rng() % 8 == 0) std::fill(b + 8, b + 32, int16_t{0});  // rows 1..3 only
}

class Twins : public ::testing::Test {
 protected:
  void SetUp() override {
    levels_ = TestedLevels();
    if (levels_.size() == 1) std::printf("[ NOTE     ] only plain kernels in this build or on this processor\n");
    for (const LevelTables& l : levels_) std::printf("[ LEVEL    ] %s\n", l.name);
  }
  const KernelTables& plain() const { return levels_[0].k; }
  std::vector<LevelTables> levels_;
};

TEST_F(Twins, InverseDct) {
  std::mt19937 rng(1180);
  // Blocks at every 2-byte offset of a 16-byte line, between guard values.
  constexpr int kGuard = 16;
  for (const LevelTables& l : levels_) {
    SCOPED_TRACE(l.name);
    for (int n = 0; n < 40000; ++n) {
      std::vector<int16_t> base(64 + 2 * kGuard);
      for (int16_t& v : base) v = static_cast<int16_t>(rng());
      const int off = kGuard - 8 + n % 9;
      Coefficients(rng, base.data() + off, n);
      std::vector<int16_t> want = base, got = base;
      plain().idct.inverse(want.data() + off);
      l.k.idct.inverse(got.data() + off);
      ASSERT_EQ(want, got) << "block " << n;
    }
    for (int dc = -32768; dc <= 32767; ++dc) {
      alignas(16) int16_t want[64] = {}, got[64] = {};
      want[0] = got[0] = static_cast<int16_t>(dc);
      plain().idct.inverse(want);
      l.k.idct.inverse(got);
      ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << "DC " << dc;
    }
  }
}

TEST_F(Twins, BlockTransfer) {
  std::mt19937 rng(7);
  for (const LevelTables& l : levels_) {
    SCOPED_TRACE(l.name);
    for (int n = 0; n < 6000; ++n) {
      std::vector<int16_t> coeffs(64 + 8);
      const int coff = n % 8;  // unaligned blocks too
      for (int i = 0; i < 64; ++i) {
        coeffs[coff + i] = (n & 1) ? static_cast<int16_t>(rng())
                                   : static_cast<int16_t>(static_cast<int>(rng() % 700) - 300);
      }
      static const int kPitches[] = {8, 24, 33, 96, 1472};
      const int pitch = kPitches[n % 5];
      const int off = 16 + static_cast<int>(rng() % 16);
      const Bytes base = Pixels(rng, static_cast<size_t>(pitch) * 8 + 64, n / 5);
      for (int op = 0; op < 2; ++op) {
        Bytes want = base, got = base;
        const BlockKernel p = op ? plain().block.add : plain().block.put;
        const BlockKernel k = op ? l.k.block.add : l.k.block.put;
        p(coeffs.data() + coff, want.data() + off, pitch);
        k(coeffs.data() + coff, got.data() + off, pitch);
        ASSERT_EQ(want, got) << (op ? "add" : "put") << " block " << n << " pitch " << pitch;
      }
    }
  }
}

TEST_F(Twins, MotionCompensation) {
  std::mt19937 rng(105);
  static const int kPitches[] = {32, 33, 48, 80, 1568};
  for (const LevelTables& l : levels_) {
    SCOPED_TRACE(l.name);
    for (int index = 0; index < 16; ++index) {
      const int width = index >= 8 ? 16 : 8;
      for (int rows : {1, width / 2, width}) {
        for (int n = 0; n < 120; ++n) {
          const int pitch = kPitches[n % 5];
          const size_t size = static_cast<size_t>(pitch) * (rows + 3);
          const Bytes src = Pixels(rng, size, n);
          const Bytes base = Pixels(rng, size, n + 1);
          const int soff = pitch + static_cast<int>(rng() % 16), doff = pitch + static_cast<int>(rng() % 16);
          Bytes want = base, got = base;
          plain().mc.predict[index](src.data() + soff, want.data() + doff, pitch, rows);
          l.k.mc.predict[index](src.data() + soff, got.data() + doff, pitch, rows);
          ASSERT_EQ(want, got) << "kernel " << index << " rows " << rows << " pitch " << pitch;
        }
      }
    }
  }
}

TEST_F(Twins, ColourConversion) {
  struct Size {
    int w, h;
  };
  // Multiples of 16, a group of eight left over, widths no multiple of 8, odd heights, one row.
  static const Size kSizes[] = {{16, 16}, {48, 32}, {720, 576}, {24, 8}, {44, 6}, {30, 5}, {8, 1}, {40, 3}, {56, 4}};
  std::mt19937 rng(200);
  for (const LevelTables& l : levels_) {
    SCOPED_TRACE(l.name);
    const ColourKernels& p = plain().colour;
    const ColourKernels& k = l.k.colour;
    const ColourConverter pairs[7][2] = {{p.rgb32, k.rgb32},   {p.rgb24, k.rgb24}, {p.rgb555, k.rgb555},
                                         {p.rgb565, k.rgb565}, {p.yuy2, k.yuy2},   {p.uyvy, k.uyvy},
                                         {p.yv12, k.yv12}};
    static const int kBytesPerPixel[7] = {4, 3, 2, 2, 2, 2, 2};
    for (const Size& z : kSizes) {
      for (int kind = 0; kind < 4; ++kind) {
        // Planes with unaligned origins inside padded rows.
        const int yPitch = z.w + 64 + kind, cPitch = yPitch / 2;
        const int rows = z.h + 2;
        const Bytes y = Pixels(rng, static_cast<size_t>(yPitch) * rows, kind);
        const Bytes u = Pixels(rng, static_cast<size_t>(cPitch) * (rows / 2 + 2), kind + 1);
        const Bytes v = Pixels(rng, static_cast<size_t>(cPitch) * (rows / 2 + 2), kind + 2);
        const int yo = 1 + kind * 3, co = 1 + kind;
        for (int c = 0; c < 7; ++c) {
          for (int direction : {-1, 1}) {
            const int stride = z.w + 2 * (kind & 1);
            const size_t bytes = static_cast<size_t>(stride) * z.h * kBytesPerPixel[c] + 64;
            const int shift = static_cast<int>(rng() % 33);
            const Bytes base = Pixels(rng, bytes + 64, 0);
            Bytes want = base, got = base;
            pairs[c][0](y.data() + yo, yPitch, u.data() + co, v.data() + co, cPitch, want.data() + shift, z.w,
                        direction * z.h, stride);
            pairs[c][1](y.data() + yo, yPitch, u.data() + co, v.data() + co, cPitch, got.data() + shift, z.w,
                        direction * z.h, stride);
            ASSERT_EQ(want, got) << "converter " << c << " " << z.w << "x" << z.h << " direction " << direction;
          }
        }
      }
    }
  }
}

TEST_F(Twins, Deblocking) {
  std::mt19937 rng(107);
  const int32_t quant[4] = {1, 7, 16, 31};
  for (const LevelTables& l : levels_) {
    SCOPED_TRACE(l.name);
    for (int n = 0; n < 2000; ++n) {
      const int width = 16 * (1 + n % 3), pitch = width + 16 + n % 5;
      const bool chroma = (n & 4) != 0;
      // Flat areas (low-pass mode) and steps (default mode) as well as noise.
      Bytes base(static_cast<size_t>(pitch) * 14);
      const int kind = n % 5;
      for (size_t i = 0; i < base.size(); ++i) {
        const int x = static_cast<int>(i % pitch);
        base[i] = kind == 4 ? static_cast<uint8_t>(100 + (x >= 8 + 16 * (x / 16) ? 20 : 0) + rng() % 3)
                  : kind == 3 ? static_cast<uint8_t>(128 + rng() % 2)
                              : Pixel(rng, kind);
      }
      int32_t q[8];  // chroma reads one per 8 pixels
      for (int32_t& v : q) v = quant[rng() % 4];
      Bytes want = base, got = base;
      plain().deblock.horizontal(want.data() + 5 * pitch + 8, width, pitch, q, chroma);
      l.k.deblock.horizontal(got.data() + 5 * pitch + 8, width, pitch, q, chroma);
      ASSERT_EQ(want, got) << "horizontal " << n;
      plain().deblock.vertical(want.data() + 6 * pitch + 8, width, pitch, q, chroma);
      l.k.deblock.vertical(got.data() + 6 * pitch + 8, width, pitch, q, chroma);
      ASSERT_EQ(want, got) << "vertical " << n;
      Bytes wantCopy = base, gotCopy = base;
      const int copyWidth = width - 3 + n % 4;
      plain().deblock.copyRows(want.data() + 1, pitch, wantCopy.data() + 2, pitch, copyWidth, 4);
      l.k.deblock.copyRows(want.data() + 1, pitch, gotCopy.data() + 2, pitch, copyWidth, 4);
      ASSERT_EQ(wantCopy, gotCopy) << "copy rows " << n;
    }
  }
}

#if VURO_DSP_SSE2
// The harness reaches a vector kernel only through the tables: one left out of its level's table
// is neither tested nor run. Each level keeps what the levels below it put in.
TEST(TwinTables, EveryVectorKernelIsInItsLevelsTable) {
  if (CpuLevelAvailable() < CPU_SSE2) GTEST_SKIP() << "no SSE2 on this processor";
  for (int level = CPU_SSE2; level <= CpuLevelAvailable(); ++level) {
    SCOPED_TRACE(CpuLevelName(level));
    const bool avx2 = level >= CPU_AVX2;
    const KernelTables t = KernelsAt(level);
    EXPECT_EQ(t.idct.inverse, &InverseDctSse2);
    EXPECT_EQ(t.block.put, &PutBlockSse2);
    EXPECT_EQ(t.block.add, &AddBlockSse2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.mc.predict[i], kMcKernelsSse2[i]) << "motion kernel " << i;
    EXPECT_EQ(t.colour.rgb32, avx2 ? &ConvertToRgb32Avx2 : &ConvertToRgb32Sse2);
    EXPECT_EQ(t.colour.rgb24, &ConvertToRgb24Sse2);
    EXPECT_EQ(t.colour.rgb555, avx2 ? &ConvertToRgb555Avx2 : &ConvertToRgb555Sse2);
    EXPECT_EQ(t.colour.rgb565, avx2 ? &ConvertToRgb565Avx2 : &ConvertToRgb565Sse2);
    EXPECT_EQ(t.colour.halfRgb32, avx2 ? &ConvertToHalfRgb32Avx2 : &ConvertToHalfRgb32Sse2);
    EXPECT_EQ(t.colour.halfRgb565, avx2 ? &ConvertToHalfRgb565Avx2 : &ConvertToHalfRgb565Sse2);
  }
}
#endif

}  // namespace
}  // namespace vuro::decoder
