// SSE2 YUV-to-RGB converters; bit-exact twins of the plain ones in decoder/colour/colour.cpp.
// Sixteen pixels per step and two output rows per chroma row, so each chroma term is worked out
// once for four pixels. Rows that start on a 16-byte boundary are written with streaming stores:
// the picture is handed to another thread and is larger than the caches near this core, so
// reading its old contents in first (as plain stores must) only costs memory traffic.
#include "decoder/x86/x86_kernels.h"
#include "decoder/colour/colour.h"
#include "decoder/x86/colour_rows.h"

#if VURO_DSP_SSE2

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vuro::decoder {

namespace {

// Chroma terms of eight chroma samples, each duplicated for its two pixels: lo covers pixels
// 0..7 of a group of sixteen, hi pixels 8..15.
struct ChromaTerms {
  __m128i rLo, rHi, gLo, gHi, bLo, bHi;
};

inline ChromaTerms Chroma(__m128i u8, __m128i v8) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i u = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), bias), 3);
  const __m128i v = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), bias), 3);
  const __m128i r = _mm_mulhi_epi16(v, _mm_set1_epi16(13123));
  const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(u, _mm_set1_epi16(-3218)),
                                  _mm_mulhi_epi16(v, _mm_set1_epi16(-6686)));
  const __m128i b = _mm_mulhi_epi16(u, _mm_set1_epi16(16591));
  return {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r), _mm_unpacklo_epi16(g, g),
          _mm_unpackhi_epi16(g, g), _mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};
}

struct Pixels {
  __m128i r, g, b;  // 16 bytes each
};

inline Pixels Combine(__m128i y8, const ChromaTerms& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ys = _mm_subs_epu8(y8, _mm_set1_epi8(16));
  const __m128i k = _mm_set1_epi16(9576);
  const __m128i lLo = _mm_mulhi_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(ys, zero), 3), k);
  const __m128i lHi = _mm_mulhi_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(ys, zero), 3), k);
  return {_mm_packus_epi16(_mm_adds_epi16(lLo, c.rLo), _mm_adds_epi16(lHi, c.rHi)),
          _mm_packus_epi16(_mm_adds_epi16(lLo, c.gLo), _mm_adds_epi16(lHi, c.gHi)),
          _mm_packus_epi16(_mm_adds_epi16(lLo, c.bLo), _mm_adds_epi16(lHi, c.bHi))};
}

template <bool Stream>
inline void Store(__m128i* d, __m128i v) {
  if constexpr (Stream) {
    _mm_stream_si128(d, v);
  } else {
    _mm_storeu_si128(d, v);
  }
}

struct Rgb32Packer {
  static constexpr int kBytes = 4;
  template <bool Stream>
  static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(p.b, p.g);
    const __m128i r0Lo = _mm_unpacklo_epi8(p.r, zero);
    __m128i* d = reinterpret_cast<__m128i*>(o);
    Store<Stream>(d + 0, _mm_unpacklo_epi16(bgLo, r0Lo));
    Store<Stream>(d + 1, _mm_unpackhi_epi16(bgLo, r0Lo));
    if (count == 16) {
      const __m128i bgHi = _mm_unpackhi_epi8(p.b, p.g);
      const __m128i r0Hi = _mm_unpackhi_epi8(p.r, zero);
      Store<Stream>(d + 2, _mm_unpacklo_epi16(bgHi, r0Hi));
      Store<Stream>(d + 3, _mm_unpackhi_epi16(bgHi, r0Hi));
    }
  }
};

// Byte stores: never streamed.
struct Rgb24Packer {
  static constexpr int kBytes = 3;
  template <bool Stream>
  static void Put(uint8_t* o, const Pixels& p, int count) {
    alignas(16) uint8_t r[16], g[16], b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), p.r);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), p.g);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), p.b);
    for (int i = 0; i < count; ++i, o += 3) {
      o[0] = b[i];
      o[1] = g[i];
      o[2] = r[i];
    }
  }
};

template <bool Stream>
inline void Put16Bit(uint8_t* o, __m128i lo, __m128i hi, int count) {
  __m128i* d = reinterpret_cast<__m128i*>(o);
  Store<Stream>(d, _mm_unpacklo_epi8(lo, hi));
  if (count == 16) Store<Stream>(d + 1, _mm_unpackhi_epi8(lo, hi));
}

// Byte-wise shifts by 16-bit shifts and masks that drop the bits crossing from the neighbour.
inline __m128i Mask(__m128i v, int m) { return _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(m))); }

struct Rgb565Packer {
  static constexpr int kBytes = 2;
  template <bool Stream>
  static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m128i hi = _mm_or_si128(Mask(p.r, 0xF8), Mask(_mm_srli_epi16(p.g, 5), 0x07));
    const __m128i lo = _mm_or_si128(Mask(_mm_slli_epi16(p.g, 3), 0xE0), Mask(_mm_srli_epi16(p.b, 3), 0x1F));
    Put16Bit<Stream>(o, lo, hi, count);
  }
};

struct Rgb555Packer {
  static constexpr int kBytes = 2;
  template <bool Stream>
  static void Put(uint8_t* o, const Pixels& p, int count) {
    const __m128i hi = _mm_or_si128(Mask(_mm_srli_epi16(p.r, 1), 0x7C), Mask(_mm_srli_epi16(p.g, 6), 0x03));
    const __m128i lo = _mm_or_si128(Mask(_mm_slli_epi16(p.g, 2), 0xE0), Mask(_mm_srli_epi16(p.b, 3), 0x1F));
    Put16Bit<Stream>(o, lo, hi, count);
  }
};

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Every store of a row lands a multiple of 16 bytes from the row's start (16 or 8 pixels of 4
// or 2 bytes), so a row that starts aligned may stream.
template <class Packer, bool Stream>
void ConvertRow2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                 uint8_t* o0, uint8_t* o1, int groups, bool both) {
  int x = 0;
  for (; x + 16 <= groups * 8; x += 16) {
    const ChromaTerms c = Chroma(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
    Packer::template Put<Stream>(o0 + x * Packer::kBytes,
                                 Combine(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + x)), c), 16);
    if (both) {
      Packer::template Put<Stream>(o1 + x * Packer::kBytes,
                                   Combine(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + x)), c), 16);
    }
  }
  if (x < groups * 8) {  // one group of eight left
    const ChromaTerms c = Chroma(Load4(u + x / 2), Load4(v + x / 2));
    Packer::template Put<Stream>(o0 + x * Packer::kBytes,
                                 Combine(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y0 + x)), c), 8);
    if (both) {
      Packer::template Put<Stream>(o1 + x * Packer::kBytes,
                                   Combine(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y1 + x)), c), 8);
    }
  }
}

template <class Packer>
void ConvertRgb(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                uint8_t* out, int width, int height) {
  WalkRgbRows<Packer::kBytes, 16>(y, yPitch, u, v, cPitch, out, width, height,
                                  [](const uint8_t* y0, const uint8_t* y1, const uint8_t* cu, const uint8_t* cv,
                                     uint8_t* o0, uint8_t* o1, int groups, bool both, bool aligned) {
                                    if (aligned) {
                                      ConvertRow2<Packer, true>(y0, y1, cu, cv, o0, o1, groups, both);
                                    } else {
                                      ConvertRow2<Packer, false>(y0, y1, cu, cv, o0, o1, groups, both);
                                    }
                                  });
  _mm_sfence();  // the streamed rows are seen by whoever takes the picture next
}

// Eight pixels of a half-size row: the rounded means of sixteen luma pairs of two rows and the
// colour terms of their eight chroma samples, one sample a pixel.
inline Pixels HalfStep(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1));
  // Column sums of the two rows, then the sums of each column pair, plus 2, over 4.
  const __m128i sumLo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i sumHi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  const __m128i two = _mm_set1_epi32(2);
  const __m128i meanLo = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(sumLo, ones), two), 2);
  const __m128i meanHi = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(sumHi, ones), two), 2);
  const __m128i mean = _mm_packs_epi32(meanLo, meanHi);
  const __m128i ys = _mm_max_epi16(_mm_sub_epi16(mean, _mm_set1_epi16(16)), zero);
  const __m128i l = _mm_mulhi_epi16(_mm_slli_epi16(ys, 3), _mm_set1_epi16(9576));
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i cu = _mm_slli_epi16(
      _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), bias), 3);
  const __m128i cv = _mm_slli_epi16(
      _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), bias), 3);
  const __m128i r = _mm_mulhi_epi16(cv, _mm_set1_epi16(13123));
  const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(cu, _mm_set1_epi16(-3218)),
                                  _mm_mulhi_epi16(cv, _mm_set1_epi16(-6686)));
  const __m128i bl = _mm_mulhi_epi16(cu, _mm_set1_epi16(16591));
  // Eight bytes each, in the low half.
  return {_mm_packus_epi16(_mm_adds_epi16(l, r), zero), _mm_packus_epi16(_mm_adds_epi16(l, g), zero),
          _mm_packus_epi16(_mm_adds_epi16(l, bl), zero)};
}

template <bool Rgb565>
void ConvertHalf(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch, uint8_t* out,
                 int outPitch, int halfWidth, int rows) {
  const int steps = halfWidth / 8;
  WalkHalfRows(y, yPitch, u, v, cPitch, out, outPitch, rows, [&](const uint8_t* y0, const uint8_t* y1,
                                                                 const uint8_t* lu, const uint8_t* lv, uint8_t* o) {
    for (int k = 0; k < steps; ++k) {
      const Pixels p = HalfStep(y0 + 16 * k, y1 + 16 * k, lu + 8 * k, lv + 8 * k);
      __m128i* d = reinterpret_cast<__m128i*>(o + (Rgb565 ? 16 : 32) * k);
      if constexpr (Rgb565) {
        const __m128i hi = _mm_or_si128(Mask(p.r, 0xF8), Mask(_mm_srli_epi16(p.g, 5), 0x07));
        const __m128i lo = _mm_or_si128(Mask(_mm_slli_epi16(p.g, 3), 0xE0), Mask(_mm_srli_epi16(p.b, 3), 0x1F));
        _mm_storeu_si128(d, _mm_unpacklo_epi8(lo, hi));
      } else {
        const __m128i bg = _mm_unpacklo_epi8(p.b, p.g);
        const __m128i ra = _mm_unpacklo_epi8(p.r, _mm_set1_epi8(static_cast<char>(0xFF)));
        _mm_storeu_si128(d, _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(bg, ra));
      }
    }
    // The last pixels of a row that is not a whole number of steps.
    const int done = 8 * steps;
    if (done < halfWidth) {
      const int bytes = Rgb565 ? 2 : 4;
      (Rgb565 ? ConvertToHalfRgb565C : ConvertToHalfRgb32C)(y0 + 2 * done, yPitch, lu + done, lv + done, cPitch,
                                                             o + bytes * done, outPitch, halfWidth - done, 1);
    }
  });
}

}  // namespace

void ConvertToHalfRgb32Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                            uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<false>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}
void ConvertToHalfRgb565Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                             uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<true>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}

void ConvertToRgb32Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb32Packer>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb24Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb24Packer>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb555Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb555Packer>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb565Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb565Packer>(y, yPitch, u, v, cPitch, out, width, height);
}

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
