// SSE2 inverse DCT; the bit-exact twin of decoder/dsp/idct.cpp.
#include "decoder/x86/x86_kernels.h"

#if VURO_DSP_SSE2

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "decoder/dsp/idct_tables.h"

namespace vuro::decoder {

namespace {

// Per row, four weight vectors of int16 pairs, one pair per output lane k = 0..3:
// a_k from (x0, x4) and (x2, x6), b_k from (x1, x5) and (x3, x7).
struct alignas(16) RowWeights {
  // The row pass fetches each array with an aligned load, so every member must stay a multiple of
  // 16 bytes. MakeRow fills them by position, so their order counts too.
  int16_t w04[8], w26[8], w15[8], w37[8];
  int32_t rounder[4];
};

// Lays out one row's weights so that a multiply-add on a repeated input pair gives four lanes at
// once. Output 1, for instance, takes c4*x0 - c4*x4 + c6*x2 - c2*x6 as its a and c3*x1 - c1*x5 -
// c7*x3 - c5*x7 as its b.
constexpr RowWeights MakeRow(int row) {
  const int32_t* c = kIdctRowWeights[row];
  // The table holds them in the order c4, c2, c6, c1, c3, c5, c7. They must fit int16, as the
  // multiply-add takes 16-bit factors.
  const int16_t c4 = static_cast<int16_t>(c[0]), c2 = static_cast<int16_t>(c[1]),
                c6 = static_cast<int16_t>(c[2]), c1 = static_cast<int16_t>(c[3]),
                c3 = static_cast<int16_t>(c[4]), c5 = static_cast<int16_t>(c[5]),
                c7 = static_cast<int16_t>(c[6]);
  const int32_t r = kIdctRowRounders[row];
  return RowWeights{
      {c4, c4, c4, static_cast<int16_t>(-c4), c4, static_cast<int16_t>(-c4), c4, c4},
      {c2, c6, c6, static_cast<int16_t>(-c2), static_cast<int16_t>(-c6), c2,
       static_cast<int16_t>(-c2), static_cast<int16_t>(-c6)},
      {c1, c5, c3, static_cast<int16_t>(-c1), c5, c7, c7, c3},
      {c3, c7, static_cast<int16_t>(-c7), static_cast<int16_t>(-c5), static_cast<int16_t>(-c1), c3,
       static_cast<int16_t>(-c5), static_cast<int16_t>(-c1)},
      {r, r, r, r},
  };
}

alignas(16) constexpr RowWeights kRows[8] = {MakeRow(0), MakeRow(1), MakeRow(2), MakeRow(3),
                                             MakeRow(4), MakeRow(5), MakeRow(6), MakeRow(7)};

// Outputs k and 7 - k share a_k and b_k: the sum gives one and the difference the other, so four
// lanes of each make all eight outputs.
inline __m128i RowPass(__m128i x, const RowWeights& w) {
  const __m128i t = _mm_unpacklo_epi16(x, _mm_unpackhi_epi64(x, x));  // x0 x4 x1 x5 x2 x6 x3 x7
  const __m128i p04 = _mm_shuffle_epi32(t, 0x00);
  const __m128i p15 = _mm_shuffle_epi32(t, 0x55);
  const __m128i p26 = _mm_shuffle_epi32(t, 0xAA);
  const __m128i p37 = _mm_shuffle_epi32(t, 0xFF);
  __m128i a = _mm_add_epi32(_mm_madd_epi16(p04, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w04))),
                            _mm_madd_epi16(p26, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w26))));
  // Added to a alone, the rounder reaches both a + b and a - b.
  a = _mm_add_epi32(a, _mm_load_si128(reinterpret_cast<const __m128i*>(w.rounder)));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(p15, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w15))),
                                  _mm_madd_epi16(p37, _mm_load_si128(reinterpret_cast<const __m128i*>(w.w37))));
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(a, b), 11);
  // The differences come out as outputs 7, 6, 5, 4, and 0x1B reverses them. The pack then
  // saturates to int16.
  const __m128i hi = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 11), 0x1B);
  return _mm_packs_epi32(lo, hi);
}

// Gives v * c / 65536 rounded down, with c read as signed. A factor of a half or more does not
// fit, so the caller then adds v back.
inline __m128i MulHi(__m128i v, int16_t c) { return _mm_mulhi_epi16(v, _mm_set1_epi16(c)); }

}  // namespace

// Works in place on 64 coefficients, row after row, with no alignment needed; all rows are loaded
// before any is stored.
void InverseDctSse2(int16_t* block) {
  __m128i* io = reinterpret_cast<__m128i*>(block);
  const __m128i x0 = _mm_loadu_si128(io + 0), x1 = _mm_loadu_si128(io + 1);
  const __m128i x2 = _mm_loadu_si128(io + 2), x3 = _mm_loadu_si128(io + 3);
  const __m128i x4 = _mm_loadu_si128(io + 4), x5 = _mm_loadu_si128(io + 5);
  const __m128i x6 = _mm_loadu_si128(io + 6), x7 = _mm_loadu_si128(io + 7);
  const __m128i zero = _mm_setzero_si128();

  // Most coded blocks leave the lower rows empty. An empty row's pass gives its rounder >> 11 in
  // every lane: 1 for rows 1 and 2, 0 for rows 3 to 7.
  const __m128i high = _mm_or_si128(_mm_or_si128(x4, x5), _mm_or_si128(x6, x7));
  const __m128i mid = _mm_or_si128(_mm_or_si128(x1, x2), x3);
  const bool highZero = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF;
  const bool midZero = _mm_movemask_epi8(_mm_cmpeq_epi16(mid, zero)) == 0xFFFF;

  // A lone DC, the commonest block of all: every row is uniform, so one column does.
  if (highZero && midZero && (_mm_movemask_epi8(_mm_cmpeq_epi16(x0, zero)) | 3) == 0xFFFF) {
    // The | 3 above masks out the two bytes of the DC itself, so an all-zero block comes here too.
    // The clamp stands in for the row pass's saturating pack.
    const int32_t v0 = std::clamp((kIdctRowWeights[0][0] * block[0] + kIdctRowRounders[0]) >> 11, -32768, 32767);
    // The column pass of (v0, 1, 1, 0, 0, 0, 0, 0): B0 = 1, e6 = 1, everything else of B and e 0.
    const int32_t a0 = std::min(v0 + 1, 32767);
    const int32_t a3 = std::max(v0 - 1, -32768);
    // The rows can differ by one: v0 = 64 gives a0 = 65 and a3 = 63, so rows 3 and 4 become 0 and
    // the rest 1.
    const int16_t rows[8] = {
        static_cast<int16_t>(std::min(a0 + 1, 32767) >> 6), static_cast<int16_t>(v0 >> 6),
        static_cast<int16_t>(v0 >> 6),                      static_cast<int16_t>(a3 >> 6),
        static_cast<int16_t>(a3 >> 6),                      static_cast<int16_t>(v0 >> 6),
        static_cast<int16_t>(v0 >> 6),                      static_cast<int16_t>((a0 - 1) >> 6)};
    for (int r = 0; r < 8; ++r) _mm_storeu_si128(io + r, _mm_set1_epi16(rows[r]));
    return;
  }

  const __m128i y0 = RowPass(x0, kRows[0]);
  __m128i y1, y2, y3, y4, y5, y6, y7;
  if (highZero) {
    y4 = y5 = y6 = y7 = zero;
    if (midZero) {
      // These lanes and the 1s in the lone-DC path are rounders already worked out, so a change to
      // kIdctRowRounders must be carried into both.
      y1 = y2 = _mm_set1_epi16(1);
      y3 = zero;
    } else {
      y1 = RowPass(x1, kRows[1]);
      y2 = RowPass(x2, kRows[2]);
      y3 = RowPass(x3, kRows[3]);
    }
  } else {
    y1 = RowPass(x1, kRows[1]);
    y2 = RowPass(x2, kRows[2]);
    y3 = RowPass(x3, kRows[3]);
    y4 = RowPass(x4, kRows[4]);
    y5 = RowPass(x5, kRows[5]);
    y6 = RowPass(x6, kRows[6]);
    y7 = RowPass(x7, kRows[7]);
  }

  // Column pass, eight columns at once in 16-bit saturating lanes.
  const __m128i p = _mm_subs_epi16(_mm_adds_epi16(MulHi(y3, kIdctT3), y3), y5);
  const __m128i q = _mm_adds_epi16(_mm_adds_epi16(MulHi(y5, kIdctT3), y3), y5);
  const __m128i r = _mm_adds_epi16(MulHi(y7, kIdctT1), y1);
  const __m128i s = _mm_subs_epi16(MulHi(y1, kIdctT1), y7);
  const __m128i b0 = _mm_adds_epi16(r, q);
  const __m128i b3 = _mm_subs_epi16(s, p);
  const __m128i t1 = _mm_subs_epi16(r, q);
  const __m128i t2 = _mm_adds_epi16(s, p);
  const __m128i m = MulHi(_mm_adds_epi16(t1, t2), kIdctK);
  const __m128i n = MulHi(_mm_subs_epi16(t1, t2), kIdctK);
  // Doubling after the high multiply makes the factor kIdctK / 32768.
  const __m128i b1 = _mm_adds_epi16(m, m);
  const __m128i b2 = _mm_adds_epi16(n, n);
  const __m128i e2 = _mm_subs_epi16(MulHi(y2, kIdctT2), y6);
  const __m128i e6 = _mm_adds_epi16(MulHi(y6, kIdctT2), y2);
  const __m128i sum = _mm_adds_epi16(y0, y4);
  const __m128i dif = _mm_subs_epi16(y0, y4);
  const __m128i a0 = _mm_adds_epi16(sum, e6);
  const __m128i a3 = _mm_subs_epi16(sum, e6);
  const __m128i a1 = _mm_adds_epi16(dif, e2);
  const __m128i a2 = _mm_subs_epi16(dif, e2);

  // Rows r and 7 - r share a and b, with b added or subtracted. Nothing is added before the shift,
  // which rounds down and leaves -512 to 511.
  _mm_storeu_si128(io + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6));
  _mm_storeu_si128(io + 1, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6));
  _mm_storeu_si128(io + 2, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6));
  _mm_storeu_si128(io + 3, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6));
  _mm_storeu_si128(io + 4, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6));
  _mm_storeu_si128(io + 5, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6));
  _mm_storeu_si128(io + 6, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6));
  _mm_storeu_si128(io + 7, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6));
}

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
