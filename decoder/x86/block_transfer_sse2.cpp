// SSE2 block transfer; bit-exact twins of decoder/dsp/block_transfer.cpp.
#include "decoder/x86/x86_kernels.h"

#if VURO_DSP_SSE2

#include <emmintrin.h>

#include <cstdint>

namespace vuro::decoder {

// Turns an 8x8 block of 16-bit values into pixels, two rows per pass: PutBlockSse2 overwrites the
// destination, AddBlockSse2 adds to what is there. Both clamp to 0..255 and write just eight bytes
// per row, so pixels beside the block stay untouched.
void PutBlockSse2(const int16_t* block, uint8_t* dst, int pitch) {
  const __m128i* in = reinterpret_cast<const __m128i*>(block);
  for (int r = 0; r < 8; r += 2) {
    const __m128i v = _mm_packus_epi16(_mm_loadu_si128(in + r), _mm_loadu_si128(in + r + 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    // Row r + 1 sits in the upper eight bytes, which storel cannot reach, so they are moved down
    // first.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + pitch), _mm_unpackhi_epi64(v, v));
    dst += 2 * pitch;
  }
}

void AddBlockSse2(const int16_t* block, uint8_t* dst, int pitch) {
  const __m128i* in = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i d0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    const __m128i d1 =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + pitch)), zero);
    // The add must saturate: 32767 + 200 stays 32767 and packs to 255, where a wrapped sum would
    // be negative and pack to 0.
    const __m128i v = _mm_packus_epi16(_mm_adds_epi16(d0, _mm_loadu_si128(in + r)),
                                       _mm_adds_epi16(d1, _mm_loadu_si128(in + r + 1)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + pitch), _mm_unpackhi_epi64(v, v));
    dst += 2 * pitch;
  }
}

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
