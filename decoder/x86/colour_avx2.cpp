// AVX2 YUV-to-RGB converters, the half-size ones among them; bit-exact twins of the plain ones in
// decoder/colour/colour.cpp.
// Built for every x86-64 processor (the functions carry the AVX2 target themselves) and called
// only where the processor has AVX2. Thirty-two pixels per step and two output rows per chroma
// row; the last 16 or 8 pixels of a row take the same step with half or a quarter of it stored.
// Rows that start on a 32-byte boundary are streamed, as in the SSE2 version.
#include "decoder/x86/x86_kernels.h"
#include "decoder/x86/colour_rows.h"

#if VURO_DSP_SSE2

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define VURO_AVX2 __attribute__((target("avx2")))

namespace vuro::decoder {

namespace {

// Chroma terms of sixteen chroma samples, each duplicated for its two pixels. The in-lane unpacks
// leave lo holding pixels 0..7 and 16..23 of the step, hi pixels 8..15 and 24..31: the same
// split the luma unpacks make, and one that the byte packs undo.
struct ChromaTerms {
  __m256i rLo, rHi, gLo, gHi, bLo, bHi;
};

struct Pixels {
  __m256i r, g, b;  // 32 bytes each, pixels in order
};

// The red, green and blue terms of sixteen chroma samples, widened to 16 bits, in their order.
VURO_AVX2 inline Pixels ChromaOf(__m256i u16, __m256i v16) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i u = _mm256_slli_epi16(_mm256_sub_epi16(u16, bias), 3);
  const __m256i v = _mm256_slli_epi16(_mm256_sub_epi16(v16, bias), 3);
  return {_mm256_mulhi_epi16(v, _mm256_set1_epi16(13123)),
          _mm256_add_epi16(_mm256_mulhi_epi16(u, _mm256_set1_epi16(-3218)), _mm256_mulhi_epi16(v, _mm256_set1_epi16(-6686))),
          _mm256_mulhi_epi16(u, _mm256_set1_epi16(16591))};
}

VURO_AVX2 inline ChromaTerms Chroma(__m128i u8, __m128i v8) {
  const Pixels t = ChromaOf(_mm256_cvtepu8_epi16(u8), _mm256_cvtepu8_epi16(v8));
  return {_mm256_unpacklo_epi16(t.r, t.r), _mm256_unpackhi_epi16(t.r, t.r), _mm256_unpacklo_epi16(t.g, t.g),
          _mm256_unpackhi_epi16(t.g, t.g), _mm256_unpacklo_epi16(t.b, t.b), _mm256_unpackhi_epi16(t.b, t.b)};
}

VURO_AVX2 inline Pixels Combine(__m256i y8, const ChromaTerms& c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ys = _mm256_subs_epu8(y8, _mm256_set1_epi8(16));
  const __m256i k = _mm256_set1_epi16(9576);
  const __m256i lLo = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(ys, zero), 3), k);
  const __m256i lHi = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(ys, zero), 3), k);
  return {_mm256_packus_epi16(_mm256_adds_epi16(lLo, c.rLo), _mm256_adds_epi16(lHi, c.rHi)),
          _mm256_packus_epi16(_mm256_adds_epi16(lLo, c.gLo), _mm256_adds_epi16(lHi, c.gHi)),
          _mm256_packus_epi16(_mm256_adds_epi16(lLo, c.bLo), _mm256_adds_epi16(lHi, c.bHi))};
}

// The packers store the first `count` (32, 16 or 8) pixels. Their unpacks work inside each
// 128-bit lane, so every result holds two runs of pixels sixteen apart; one lane swap per store
// puts them back in order.
template <bool Stream>
VURO_AVX2 inline void Store256(uint8_t* o, __m256i v) {
  if constexpr (Stream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(o), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
  }
}

template <bool Stream>
VURO_AVX2 inline void Store128(uint8_t* o, __m128i v) {
  if constexpr (Stream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(o), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  }
}

struct Rgb32Packer {
  static constexpr int kBytes = 4;
  template <bool Stream>
  VURO_AVX2 static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLo = _mm256_unpacklo_epi8(p.b, p.g);  // pixels 0..7 | 16..23
    const __m256i r0Lo = _mm256_unpacklo_epi8(p.r, zero);
    const __m256i a = _mm256_unpacklo_epi16(bgLo, r0Lo);  // 0..3 | 16..19
    const __m256i b = _mm256_unpackhi_epi16(bgLo, r0Lo);  // 4..7 | 20..23
    if (count == 8) {
      Store256<Stream>(o, _mm256_permute2x128_si256(a, b, 0x20));
      return;
    }
    const __m256i bgHi = _mm256_unpackhi_epi8(p.b, p.g);  // 8..15 | 24..31
    const __m256i r0Hi = _mm256_unpackhi_epi8(p.r, zero);
    const __m256i c = _mm256_unpacklo_epi16(bgHi, r0Hi);  // 8..11 | 24..27
    const __m256i d = _mm256_unpackhi_epi16(bgHi, r0Hi);  // 12..15 | 28..31
    Store256<Stream>(o, _mm256_permute2x128_si256(a, b, 0x20));
    Store256<Stream>(o + 32, _mm256_permute2x128_si256(c, d, 0x20));
    if (count == 32) {
      Store256<Stream>(o + 64, _mm256_permute2x128_si256(a, b, 0x31));
      Store256<Stream>(o + 96, _mm256_permute2x128_si256(c, d, 0x31));
    }
  }
};

// Two bytes per pixel from the low and the high byte of each.
template <bool Stream>
VURO_AVX2 inline void Put16Bit(uint8_t* o, __m256i lo, __m256i hi, int count) {
  const __m256i a = _mm256_unpacklo_epi8(lo, hi);  // pixels 0..7 | 16..23
  const __m256i b = _mm256_unpackhi_epi8(lo, hi);  // 8..15 | 24..31
  const __m256i first = _mm256_permute2x128_si256(a, b, 0x20);
  if (count == 8) {
    Store128<Stream>(o, _mm256_castsi256_si128(first));
    return;
  }
  Store256<Stream>(o, first);
  if (count == 32) Store256<Stream>(o + 32, _mm256_permute2x128_si256(a, b, 0x31));
}

// Byte-wise shifts by 16-bit shifts and masks that drop the bits crossing from the neighbour.
VURO_AVX2 inline __m256i Mask(__m256i v, int m) {
  return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(m)));
}

struct Rgb565Packer {
  static constexpr int kBytes = 2;
  template <bool Stream>
  VURO_AVX2 static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m256i hi = _mm256_or_si256(Mask(p.r, 0xF8), Mask(_mm256_srli_epi16(p.g, 5), 0x07));
    const __m256i lo =
        _mm256_or_si256(Mask(_mm256_slli_epi16(p.g, 3), 0xE0), Mask(_mm256_srli_epi16(p.b, 3), 0x1F));
    Put16Bit<Stream>(o, lo, hi, count);
  }
};

struct Rgb555Packer {
  static constexpr int kBytes = 2;
  template <bool Stream>
  VURO_AVX2 static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m256i hi =
        _mm256_or_si256(Mask(_mm256_srli_epi16(p.r, 1), 0x7C), Mask(_mm256_srli_epi16(p.g, 6), 0x03));
    const __m256i lo =
        _mm256_or_si256(Mask(_mm256_slli_epi16(p.g, 2), 0xE0), Mask(_mm256_srli_epi16(p.b, 3), 0x1F));
    Put16Bit<Stream>(o, lo, hi, count);
  }
};

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Loads read exactly the pixels converted: 32, 16 or 8 luma bytes and half as many chroma bytes.
VURO_AVX2 inline __m256i LoadLuma(const uint8_t* p, int count) {
  if (count == 32) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if (count == 16) return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline __m128i LoadChroma(const uint8_t* p, int count) {
  if (count == 32) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (count == 16) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return Load4(p);
}

// Chroma sample k widens into lane k / 8, and its unpacked pair lands on pixels 2k, 2k + 1: the
// same places the luma unpacks give those pixels. With 16 or 8 pixels everything stays in the
// lower lane and the upper one is never stored.
template <class Packer, bool Stream>
VURO_AVX2 inline void Step(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                           uint8_t* o0, uint8_t* o1, bool both, int count) {
  const ChromaTerms c = Chroma(LoadChroma(u, count), LoadChroma(v, count));
  Packer::template Put<Stream>(o0, Combine(LoadLuma(y0, count), c), count);
  if (both) Packer::template Put<Stream>(o1, Combine(LoadLuma(y1, count), c), count);
}

// Stores land a multiple of 32 bytes from the row's start, the last 8 pixels of a 16-bit row a
// multiple of 16: a row that starts on 32 bytes may stream.
template <class Packer, bool Stream>
VURO_AVX2 void ConvertRow2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                           uint8_t* o0, uint8_t* o1, int groups, bool both) {
  const int end = groups * 8;
  int x = 0;
  for (; x + 32 <= end; x += 32) {
    Step<Packer, Stream>(y0 + x, y1 + x, u + x / 2, v + x / 2, o0 + x * Packer::kBytes, o1 + x * Packer::kBytes, both, 32);
  }
  if (x + 16 <= end) {
    Step<Packer, Stream>(y0 + x, y1 + x, u + x / 2, v + x / 2, o0 + x * Packer::kBytes, o1 + x * Packer::kBytes, both, 16);
    x += 16;
  }
  if (x < end) {
    Step<Packer, Stream>(y0 + x, y1 + x, u + x / 2, v + x / 2, o0 + x * Packer::kBytes, o1 + x * Packer::kBytes, both, 8);
  }
}

template <class Packer>
VURO_AVX2 void ConvertRgb(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                          uint8_t* out, int width, int height) {
  WalkRgbRows<Packer::kBytes, 32>(y, yPitch, u, v, cPitch, out, width, height,
                                  [](const uint8_t* y0, const uint8_t* y1, const uint8_t* cu, const uint8_t* cv,
                                     uint8_t* o0, uint8_t* o1, int groups, bool both, bool aligned) {
                                    if (aligned) {
                                      ConvertRow2<Packer, true>(y0, y1, cu, cv, o0, o1, groups, both);
                                    } else {
                                      ConvertRow2<Packer, false>(y0, y1, cu, cv, o0, o1, groups, both);
                                    }
                                  });
  _mm_sfence();
}

// Sixteen pixels of a half-size row, each channel as sixteen 16-bit values in pixel order: the
// rounded means of the luma pairs of two rows and the colour terms of sixteen chroma samples.
VURO_AVX2 inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The saturated sums, then 0..255, as the byte packs of the SSE2 twin clamp them.
VURO_AVX2 inline __m256i Clamp255(__m256i x) {
  return _mm256_max_epi16(_mm256_min_epi16(x, _mm256_set1_epi16(255)), _mm256_setzero_si256());
}

VURO_AVX2 inline Pixels HalfStep(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i two = _mm256_set1_epi32(2);
  // Column sums of the two rows, then the sums of each column pair, plus 2, over 4: means 0..7
  // from the first sixteen columns, 8..15 from the next.
  const __m256i m0 =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_add_epi16(Widen(y0), Widen(y1)), ones), two), 2);
  const __m256i m1 = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_add_epi16(Widen(y0 + 16), Widen(y1 + 16)), ones), two), 2);
  // The in-lane pack leaves 0..3, 8..11 | 4..7, 12..15; the quarter swap puts them in order.
  const __m256i mean = _mm256_permute4x64_epi64(_mm256_packs_epi32(m0, m1), 0xD8);
  const __m256i ys = _mm256_max_epi16(_mm256_sub_epi16(mean, _mm256_set1_epi16(16)), zero);
  const __m256i l = _mm256_mulhi_epi16(_mm256_slli_epi16(ys, 3), _mm256_set1_epi16(9576));
  const Pixels c = ChromaOf(Widen(u), Widen(v));
  return {Clamp255(_mm256_adds_epi16(l, c.r)), Clamp255(_mm256_adds_epi16(l, c.g)), Clamp255(_mm256_adds_epi16(l, c.b))};
}

// One half-size row from luma rows y0 and y1 and their chroma rows.
template <bool Rgb565>
VURO_AVX2 void HalfRow(const uint8_t* y0, const uint8_t* y1, int yPitch, const uint8_t* u, const uint8_t* v,
                       int cPitch, uint8_t* o, int outPitch, int halfWidth) {
  const int steps = halfWidth / 16;
  for (int k = 0; k < steps; ++k) {
    const Pixels p = HalfStep(y0 + 32 * k, y1 + 32 * k, u + 16 * k, v + 16 * k);
    if constexpr (Rgb565) {
      const __m256i px =
          _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(p.r, _mm256_set1_epi16(0xF8)), 8),
                                          _mm256_slli_epi16(_mm256_and_si256(p.g, _mm256_set1_epi16(0xFC)), 3)),
                          _mm256_srli_epi16(p.b, 3));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32 * k), px);
    } else {
      const __m256i bg = _mm256_or_si256(p.b, _mm256_slli_epi16(p.g, 8));
      const __m256i ra = _mm256_or_si256(p.r, _mm256_set1_epi16(static_cast<short>(0xFF00)));
      const __m256i a = _mm256_unpacklo_epi16(bg, ra);  // pixels 0..3 | 8..11
      const __m256i c = _mm256_unpackhi_epi16(bg, ra);  // 4..7 | 12..15
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64 * k), _mm256_permute2x128_si256(a, c, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64 * k + 32), _mm256_permute2x128_si256(a, c, 0x31));
    }
  }
  // The rest of the row (fewer than sixteen pixels) as the SSE2 twin makes it.
  const int done = 16 * steps;
  if (done < halfWidth) {
    const int bytes = Rgb565 ? 2 : 4;
    (Rgb565 ? ConvertToHalfRgb565Sse2 : ConvertToHalfRgb32Sse2)(y0 + 2 * done, yPitch, u + done, v + done, cPitch,
                                                                 o + bytes * done, outPitch, halfWidth - done, 1);
  }
}

template <bool Rgb565>
void ConvertHalf(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch, uint8_t* out,
                 int outPitch, int halfWidth, int rows) {
  WalkHalfRows(y, yPitch, u, v, cPitch, out, outPitch, rows,
               [&](const uint8_t* y0, const uint8_t* y1, const uint8_t* lu, const uint8_t* lv, uint8_t* o) {
                 HalfRow<Rgb565>(y0, y1, yPitch, lu, lv, cPitch, o, outPitch, halfWidth);
               });
}

}  // namespace

void ConvertToHalfRgb32Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                            uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<false>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}
void ConvertToHalfRgb565Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                             uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<true>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}

VURO_AVX2 void ConvertToRgb32Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                                  uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb32Packer>(y, yPitch, u, v, cPitch, out, width, height);
}
VURO_AVX2 void ConvertToRgb555Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                                   uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb555Packer>(y, yPitch, u, v, cPitch, out, width, height);
}
VURO_AVX2 void ConvertToRgb565Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                                   uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb565Packer>(y, yPitch, u, v, cPitch, out, width, height);
}

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
