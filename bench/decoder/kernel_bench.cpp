// Per-kernel timings at each processor level, from the kernel tables (Google Benchmark). A level
// the processor lacks falls back to the highest it has.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/colour/colour.h"
#include "decoder/dsp/dsp.h"

namespace vuro::decoder {
namespace {

// 256 blocks whose coefficients fill the first `rows` rows (0: a lone DC), as coded blocks do.
std::vector<int16_t> RandomBlocks(int rows) {
  // The seed is fixed, so each level and each run times the same coefficients.
  std::mt19937 rng(1);
  std::vector<int16_t> b(64 * 256, 0);
  for (int n = 0; n < 256; ++n) {
    int16_t* blk = b.data() + 64 * n;
    blk[0] = static_cast<int16_t>(rng() % 2048);
    // With rows = 0 the loop does not run and only the DC stays; with rows = 2 it visits
    // coefficients 1 to 15 and gives about a third of them a value from -256 to 255.
    for (int i = 1; i < 8 * rows; ++i) {
      if (rng() % 3 == 0) blk[i] = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
    }
  }
  return b;
}

// The transform works in place, so each call gets a fresh copy of its block; otherwise it would
// run on its own output. The copy is inside the timed loop and adds the same small cost at each
// level.
void Idct(benchmark::State& state, void (*idct)(int16_t*)) {
  const std::vector<int16_t> src = RandomBlocks(static_cast<int>(state.range(0)));
  alignas(16) int16_t work[64];
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      std::memcpy(work, src.data() + 64 * i, sizeof work);
      idct(work);
      benchmark::DoNotOptimize(work);
    }
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
// Given the fallback, the avx2 rows on a processor without AVX2 time the same code as the level
// below, and equal figures there are no error.
const KernelTables kPlain = KernelsAt(CPU_PLAIN);
const KernelTables kSse2 = KernelsAt(CPU_SSE2);
const KernelTables kAvx2 = KernelsAt(CPU_AVX2);

BENCHMARK_CAPTURE(Idct, plain, kPlain.idct.inverse)->Arg(0)->Arg(2)->Arg(8);
BENCHMARK_CAPTURE(Idct, sse2, kSse2.idct.inverse)->Arg(0)->Arg(2)->Arg(8);

void Mc(benchmark::State& state, const McKernel* table) {
  const int index = static_cast<int>(state.range(0));
  constexpr int kPitch = 784;
  std::vector<uint8_t> src(kPitch * 64), dst(kPitch * 64);
  std::mt19937 rng(2);
  for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
  // Table entries from 8 up are run over 16 rows, lower ones over 8. The ranges registered below
  // use 8 to 11 only.
  const int rows = index >= 8 ? 16 : 8;
  for (auto _ : state) {
    // The extra 1 keeps the source off 16-byte alignment, as motion vectors usually do, while the
    // destinations stay 16 apart. The last block starts at column 496, well inside the pitch.
    for (int x = 0; x < 32; ++x) table[index](src.data() + 16 * x + 1, dst.data() + 16 * x, kPitch, rows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK_CAPTURE(Mc, plain, kPlain.mc.predict)->DenseRange(8, 11);
BENCHMARK_CAPTURE(Mc, sse2, kSse2.mc.predict)->DenseRange(8, 11);

// range(0): picture width (height in proportion), 720 for D1; 176 fits in the caches.
void Colour(benchmark::State& state, ColourConverter conv, int bpp) {
  // Width 720 gives height 576 and pitch 784; width 176 gives 140 and 240.
  const int kW = static_cast<int>(state.range(0)), kH = kW * 4 / 5, kPitch = kW + 64;
  std::vector<uint8_t> y(kPitch * kH), u(kPitch / 2 * kH / 2), v(u.size()), out(kW * kH * bpp);
  std::mt19937 rng(3);
  for (uint8_t& p : y) p = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(rng()), v[i] = static_cast<uint8_t>(rng());
  for (auto _ : state) {
    conv(y.data(), kPitch, u.data(), v.data(), kPitch / 2, out.data(), kW, -kH, kW);
    benchmark::ClobberMemory();
  }
  // An item is a whole picture, so items per second reads as frames per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Colour, rgb32_plain, kPlain.colour.rgb32, 4)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb32_sse2, kSse2.colour.rgb32, 4)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb32_avx2, kAvx2.colour.rgb32, 4)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb565_plain, kPlain.colour.rgb565, 2)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb565_sse2, kSse2.colour.rgb565, 2)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb565_avx2, kAvx2.colour.rgb565, 2)->Arg(720)->Arg(176);
BENCHMARK_CAPTURE(Colour, rgb24_sse2, kSse2.colour.rgb24, 3)->Arg(720)->Arg(176);
// YV12 takes one and a half bytes a pixel; 2 is the next whole number and only sizes the output
// buffer.
BENCHMARK_CAPTURE(Colour, yv12, kPlain.colour.yv12, 2)->Arg(720)->Arg(176);

}  // namespace
}  // namespace vuro::decoder

// The benchmark below this line still runs: it registers during static initialisation, before main
// starts.
BENCHMARK_MAIN();

namespace vuro::decoder {
namespace {

// A whole 720 x 576 picture predicted macroblock by macroblock, as in a P picture.
void PredictPicture(benchmark::State& state) {
  constexpr int kW = 720, kH = 576, kPitch = kW + 64, kCPitch = kPitch / 2;
  // Luma takes 784 x 640 bytes with its border, and the two chroma planes of 392 x 320 add half as
  // much again, hence 3 / 2.
  std::vector<uint8_t> a(kPitch * (kH + 64) * 3 / 2), b(a.size());
  std::mt19937 rng(4);
  for (uint8_t& v : a) v = static_cast<uint8_t>(rng());
  // The plane pointers address the first visible sample, past a border of 32 luma or 16 chroma
  // samples, so vectors that reach a little outside the picture still read inside the buffer.
  auto planes = [&](std::vector<uint8_t>& f) {
    uint8_t* y = f.data() + 32 * kPitch + 32;
    uint8_t* u = f.data() + kPitch * (kH + 64) + 16 * kCPitch + 16;
    uint8_t* v = u + kCPitch * (kH / 2 + 32);
    return PicturePlanes{y, u, v, kPitch, kCPitch, kW, kH};
  };
  const PicturePlanes ref = planes(a), cur = planes(b);
  const int spread = static_cast<int>(state.range(0));
  std::vector<MacroblockMotion> motion(45 * 36);
  for (MacroblockMotion& m : motion) {
    m = MacroblockMotion{};
    if (spread) {
      // One draw serves all four vectors of a macroblock. The cast comes before the subtraction
      // because rng() is unsigned; a spread of 8 gives -8 to 8.
      m.vx[0] = m.vx[1] = m.vx[2] = m.vx[3] = static_cast<int>(rng() % (2 * spread + 1)) - spread;
      m.vy[0] = m.vy[1] = m.vy[2] = m.vy[3] = static_cast<int>(rng() % (2 * spread + 1)) - spread;
    }
  }
  for (auto _ : state) {
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 45; ++x) ReconstructMacroblock(Kernels().mc, ref, cur, x, y, 0, motion[y * 45 + x]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PredictPicture)->Arg(0)->Arg(8);

}  // namespace
}  // namespace vuro::decoder
