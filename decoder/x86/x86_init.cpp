// What each processor level puts into the kernel tables. Deblocking has no vector version.
#include "decoder/x86/x86_init.h"

#if VURO_DSP_SSE2

#include <cstring>

#include "decoder/x86/x86_kernels.h"

namespace vuro::decoder {

void InitIdctKernelsX86(IdctKernels& k, int level) {
  // A lower level leaves the entry as the plain Init function set it.
  if (level >= CPU_SSE2) k.inverse = InverseDctSse2;
}

void InitBlockKernelsX86(BlockKernels& k, int level) {
  if (level >= CPU_SSE2) {
    k.put = PutBlockSse2;
    k.add = AddBlockSse2;
  }
}

void InitMcKernelsX86(McKernels& k, int level) {
  // Copies the whole table by position, so kMcKernelsSse2 must keep the order and the size of
  // k.predict.
  if (level >= CPU_SSE2) std::memcpy(k.predict, kMcKernelsSse2, sizeof k.predict);
}

void InitColourKernelsX86(ColourKernels& k, int level) {
  if (level >= CPU_SSE2) {
    k.rgb32 = ConvertToRgb32Sse2;
    k.rgb24 = ConvertToRgb24Sse2;
    k.rgb555 = ConvertToRgb555Sse2;
    k.rgb565 = ConvertToRgb565Sse2;
    k.halfRgb32 = ConvertToHalfRgb32Sse2;
    k.halfRgb565 = ConvertToHalfRgb565Sse2;
  }
  // Has to follow the SSE2 block, because it overwrites five of the six entries set there; rgb24
  // keeps its SSE2 version at this level.
  if (level >= CPU_AVX2) {
    k.rgb32 = ConvertToRgb32Avx2;
    k.rgb555 = ConvertToRgb555Avx2;
    k.rgb565 = ConvertToRgb565Avx2;
    k.halfRgb32 = ConvertToHalfRgb32Avx2;
    k.halfRgb565 = ConvertToHalfRgb565Avx2;
  }
}

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
