/*
 * Picks a processor level at run time and fills one table of function pointers per kernel family
 * for it. Kernels() keeps one shared set for the preferred level, while KernelsAt() builds a fresh
 * set for a requested level.
 */
#include "decoder/dsp/kernels.h"

#include <algorithm>

namespace vuro::decoder {

int CpuLevelAvailable() {
#if VURO_DSP_SSE2 && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2") ? CPU_AVX2 : CPU_SSE2;
#else
  return CPU_PLAIN;
#endif
}

int CpuLevelPreferred() {
  const int level = CpuLevelAvailable();
#if VURO_DSP_SSE2 && (defined(__GNUC__) || defined(__clang__))
  if (level == CPU_AVX2 && __builtin_cpu_is("znver1")) return CPU_SSE2;
#endif
  return level;
}

const char* CpuLevelName(int level) {
  switch (level) {
    case CPU_PLAIN: return "plain";
    case CPU_SSE2: return "sse2";
    case CPU_AVX2: return "avx2";
    default: return "?";
  }
}

KernelTables KernelsAt(int level) {
  // A request above the processor's level falls to that level: AVX2 asked for on an SSE2 machine
  // gives the SSE2 tables.
  level = std::clamp(level, static_cast<int>(CPU_PLAIN), CpuLevelAvailable());
  KernelTables t;
  InitIdctKernels(t.idct, level);
  InitBlockKernels(t.block, level);
  InitMcKernels(t.mc, level);
  InitColourKernels(t.colour, level);
  InitDeblockKernels(t.deblock, level);
  return t;
}

const KernelTables& Kernels() {
  static const KernelTables tables = KernelsAt(CpuLevelPreferred());
  return tables;
}

}  // namespace vuro::decoder
