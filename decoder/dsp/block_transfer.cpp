/*
 * Stores or adds an 8x8 block of 16-bit values into 8-bit picture rows, and enters both kernels in
 * the table.
 */
#include <cstdint>

#include "decoder/dsp/dsp.h"
#include "decoder/x86/x86_init.h"

namespace vuro::decoder {

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void PutBlockC(const int16_t* block, uint8_t* dst, int pitch) {
  for (int r = 0; r < 8; ++r, dst += pitch, block += 8) {
    for (int c = 0; c < 8; ++c) dst[c] = Clamp255(block[c]);
  }
}

// The sum is formed in int before clamping, so 250 + 20 gives 255 instead of wrapping.
void AddBlockC(const int16_t* block, uint8_t* dst, int pitch) {
  for (int r = 0; r < 8; ++r, dst += pitch, block += 8) {
    for (int c = 0; c < 8; ++c) dst[c] = Clamp255(dst[c] + block[c]);
  }
}

void InitBlockKernels(BlockKernels& k, int level) {
  k.put = PutBlockC;
  k.add = AddBlockC;
  // Runs last so that its replacements survive.
  InitBlockKernelsX86(k, level);
}

}  // namespace vuro::decoder
