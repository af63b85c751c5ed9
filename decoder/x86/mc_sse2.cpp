// SSE2 motion-compensation kernels; bit-exact twins of the plain ones in decoder/dsp/mc.cpp.
#include "decoder/x86/x86_kernels.h"

#if VURO_DSP_SSE2

#include <emmintrin.h>

#include <cstdint>

namespace vuro::decoder {

namespace {

template <int W>
inline __m128i Load(const uint8_t* p) {
  if constexpr (W == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    // Any W but 16 takes 8 bytes and zeroes the upper half of the register.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <int W>
inline void Store(uint8_t* p, __m128i v) {
  if constexpr (W == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    // Writes only 8 bytes, so the pixels to the right stay as they are.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

// (a + b + 1 - Round) >> 1 per byte: pavgb rounds up; rounding down takes off the odd bit.
template <int Round>
inline __m128i Avg(__m128i a, __m128i b) {
  const __m128i up = _mm_avg_epu8(a, b);
  if constexpr (Round == 0) {
    return up;
  } else {
    // For 3 and 4 pavgb gives 4; the two differ in the lowest bit, so 1 comes off and leaves 3.
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
  }
}

template <int W>
void Copy(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) Store<W>(dst, Load<W>(src));
}

template <int W, int Round>
void InterpH(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  for (int r = 0; r < rows; ++r, src += pitch, dst += pitch) {
    Store<W>(dst, Avg<Round>(Load<W>(src), Load<W>(src + 1)));
  }
}

template <int W, int Round>
void InterpV(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  // Each row is loaded once and kept as the next one's upper neighbour, so rows + 1 source rows
  // are read.
  __m128i above = Load<W>(src);
  for (int r = 0; r < rows; ++r, dst += pitch) {
    src += pitch;
    const __m128i below = Load<W>(src);
    Store<W>(dst, Avg<Round>(above, below));
    above = below;
  }
}

// Horizontal pair sums of one row in 16-bit lanes (low and high halves for 16 wide).
struct PairSums {
  __m128i lo, hi;
};

template <int W>
inline PairSums RowSums(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = Load<W>(p);
  const __m128i b = Load<W>(p + 1);
  PairSums s;
  s.lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  if constexpr (W == 16) {
    s.hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  } else {
    // Not used at 8 wide, but set so that copying the struct reads no undefined value.
    s.hi = zero;
  }
  return s;
}

template <int W, int Round>
void InterpHV(const uint8_t* src, uint8_t* dst, int pitch, int rows) {
  // Four pixels are summed and rounded once, as averaging two averages would round twice: 0, 0, 0,
  // 1 gives (1 + 2) >> 2 = 0 here, but 1 by upward averages. The biased sum is at most 1022, so 16
  // bits hold it and the pack never clamps.
  const __m128i bias = _mm_set1_epi16(2 - Round);
  PairSums above = RowSums<W>(src);
  for (int r = 0; r < rows; ++r, dst += pitch) {
    src += pitch;
    const PairSums below = RowSums<W>(src);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.lo, below.lo), bias), 2);
    if constexpr (W == 16) {
      const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above.hi, below.hi), bias), 2);
      Store<W>(dst, _mm_packus_epi16(lo, hi));
    } else {
      Store<W>(dst, _mm_packus_epi16(lo, lo));
    }
    above = below;
  }
}

}  // namespace

// Index bit 0 selects horizontal averaging, bit 1 vertical, bit 2 rounding down and bit 3 the
// 16-wide kernels: 13 is InterpH<16, 1>. Copy has nothing to round, so it fills both places. The
// header's extern declaration gives this const table external linkage.
const McKernel kMcKernelsSse2[16] = {
    Copy<8>,  InterpH<8, 0>,  InterpV<8, 0>,  InterpHV<8, 0>,
    Copy<8>,  InterpH<8, 1>,  InterpV<8, 1>,  InterpHV<8, 1>,
    Copy<16>, InterpH<16, 0>, InterpV<16, 0>, InterpHV<16, 0>,
    Copy<16>, InterpH<16, 1>, InterpV<16, 1>, InterpHV<16, 1>,
};

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
