/*
 * Works on 32-bit and 16-bit pixel rows: copying with an optional mirror, halving, bilinear
 * stretching, blending a premultiplied layer on top and scanning for the first non-zero pixel.
 * Vector loops take whole groups of pixels and scalar loops finish the tail with the same
 * rounding, so a pixel's value does not depend on which loop made it. A stretch computes its
 * column and row taps, mixes two source rows into one at source width, then stretches that row
 * across. Its taps and work buffers are thread-local and outlive the call. Streamed copies are
 * weakly ordered, so the caller ends them with StreamFence before another thread reads the pixels.
 */
#include "platform/display/picture_ops.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if VURO_PICTURE_AVX2
#include <immintrin.h>
#endif

namespace picture_ops {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// The mean of two pixels per 8-bit channel, rounding up (what the SIMD average gives).
inline uint32_t Average(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// Blends a and b with weights 256 - f and f, two channels per multiply. The weights must add up to
// 256: a channel's sum then peaks at 255 * 256 = 65280 and stays inside its 16-bit slot, so f may
// run from 0 to 256.
inline uint32_t Mix32(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  uint32_t ag = ((((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  return rb | (ag << 8);
}

#ifdef __SSE2__
// Four source pixels for destination x..x+3: s[x..x+3], or s[n-1-x] down to s[n-4-x] mirrored.
inline __m128i Load4(const uint32_t* s, int n, int x, bool mirror) {
  if (!mirror) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
  // The four pixels are loaded from the far end in memory order, then reversed. With n = 8 and x =
  // 0 this reads s[4..7] and returns 7, 6, 5, 4. It needs x + 4 <= n, or the load starts before
  // the row.
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 4 - x));
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
}

// A streamed store faults unless d is on a 16-byte boundary, so callers align d or turn stream off
// first.
inline void Store4(uint32_t* d, __m128i v, bool stream) {
  if (stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

// Four half pixels from eight pixels of each of two rows (lo: pixels 0-3, hi: 4-7).
inline __m128i Halve8(__m128i a0, __m128i a1, __m128i b0, __m128i b1) {
  // Averages vertically first, then splits the columns into even and odd and averages those. Both
  // steps round up, so a block of 0, 0 over 0, 1 gives 1. The scalar code must keep this order to
  // match bit for bit.
  __m128 v0 = _mm_castsi128_ps(_mm_avg_epu8(a0, b0)), v1 = _mm_castsi128_ps(_mm_avg_epu8(a1, b1));
  __m128i even = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
  __m128i odd = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_or_si128(_mm_avg_epu8(even, odd), _mm_set1_epi32(int(kOpaque)));
}

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
#endif

}  // namespace

// Copies n pixels and forces alpha to 255, reading the source backwards when mirror is set. The
// streamed path issues no fence itself.
void CopyRow32(uint32_t* d, const uint32_t* s, int n, bool mirror, bool stream) {
  int x = 0;
#ifdef __SSE2__
  const __m128i opaque = _mm_set1_epi32(int(kOpaque));
  if (stream) {
    // Single pixels up to the 16-byte grid, then four at a time; all past the caches.
    for (; x < n && !Aligned16(d + x); ++x) _mm_stream_si32(reinterpret_cast<int*>(d + x), int((mirror ? s[n - 1 - x] : s[x]) | kOpaque));
    // x may be any small offset by now, since the destination alone was aligned; Load4 reads the
    // source unaligned.
    for (; x + 4 <= n; x += 4) Store4(d + x, _mm_or_si128(Load4(s, n, x, mirror), opaque), true);
    for (; x < n; ++x) _mm_stream_si32(reinterpret_cast<int*>(d + x), int((mirror ? s[n - 1 - x] : s[x]) | kOpaque));
    return;
  }
  // The ordinary path has no alignment needs, and its last zero to three pixels fall through to
  // the scalar loop below.
  for (; x + 4 <= n; x += 4) Store4(d + x, _mm_or_si128(Load4(s, n, x, mirror), opaque), false);
#else
  (void)stream;
#endif
  for (; x < n; ++x) d[x] = (mirror ? s[n - 1 - x] : s[x]) | kOpaque;
}

void CopyRow16(uint16_t* d, const uint16_t* s, int n, bool mirror) {
  if (!mirror) {
    std::memcpy(d, s, size_t(n) * 2);
    return;
  }
  // The rows must not overlap: mirroring in place would read pixels this loop has already
  // overwritten.
  for (int x = 0; x < n; ++x) d[x] = s[n - 1 - x];
}

// Copies two rows and makes their half-size row in one pass, while the pixels are still in
// registers. If d0 or d1 is null neither copy is written and the half row alone is made. half
// receives n / 2 pixels, so the last column of an odd width is copied but not halved.
void CopyPairAndHalve32(uint32_t* d0, uint32_t* d1, const uint32_t* s0, const uint32_t* s1, int n, bool mirror,
                        bool stream, uint32_t* half, const void* next0, const void* next1) {
  int x = 0;
#ifdef __SSE2__
  const __m128i opaque = _mm_set1_epi32(int(kOpaque));
  const bool store = d0 && d1;
  // Both destinations must be aligned, because x moves in steps of eight pixels from zero and
  // there is no lead-in loop as in CopyRow32. Otherwise ordinary stores are used.
  stream = stream && store && Aligned16(d0) && Aligned16(d1);
  const char* p0 = static_cast<const char*>(next0);
  const char* p1 = static_cast<const char*>(next1);
  for (; x + 8 <= n; x += 8) {
    // Sixteen pixels of four bytes make 64 bytes. The prefetch walks left to right even when
    // mirrored; over the whole row it covers the same memory.
    if ((x & 15) == 0) {
      // A cache line of each of the next rows every sixteen pixels: the rows are done by the
      // time this pair is.
      if (p0) _mm_prefetch(p0 + 4 * x, _MM_HINT_T0);
      if (p1) _mm_prefetch(p1 + 4 * x, _MM_HINT_T0);
    }
    __m128i a0 = _mm_or_si128(Load4(s0, n, x, mirror), opaque);
    __m128i a1 = _mm_or_si128(Load4(s0, n, x + 4, mirror), opaque);
    __m128i b0 = _mm_or_si128(Load4(s1, n, x, mirror), opaque);
    __m128i b1 = _mm_or_si128(Load4(s1, n, x + 4, mirror), opaque);
    if (store) {
      Store4(d0 + x, a0, stream);
      Store4(d0 + x + 4, a1, stream);
      Store4(d1 + x, b0, stream);
      Store4(d1 + x + 4, b1, stream);
    }
    // Eight pixels in give four out, so full-size position x lands at half position x / 2. The
    // halves come from the mirrored, opaque registers and match the copies.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(half + x / 2), Halve8(a0, a1, b0, b1));
  }
#else
  (void)stream;
  (void)next0;
  (void)next1;
#endif
  // Without destination rows there is nothing to read back, so the remaining halves need their own
  // mirroring. Without SSE2 x is still 0 and this loop makes the whole half row.
  if (!d0 || !d1) {
    // The tail of the half-size row straight from the source, turned as the copy would be.
    for (int i = x / 2; i < n / 2; ++i) {
      auto at = [&](const uint32_t* s, int c) { return (mirror ? s[n - 1 - c] : s[c]) | kOpaque; };
      half[i] = Average(Average(at(s0, 2 * i), at(s1, 2 * i)), Average(at(s0, 2 * i + 1), at(s1, 2 * i + 1))) | kOpaque;
    }
    return;
  }
  // These stores must come before the HalveRow32 call, which reads the same pixels back from d0
  // and d1.
  for (int i = x; i < n; ++i) {
    d0[i] = (mirror ? s0[n - 1 - i] : s0[i]) | kOpaque;
    d1[i] = (mirror ? s1[n - 1 - i] : s1[i]) | kOpaque;
  }
  // The copies are already mirrored and opaque, so no mirror flag is needed. With n = 11 the
  // vector loop made half[0..3] from columns 0 to 7, and this makes half[4] from columns 8 and 9.
  // It reads from column x on, which were ordinary stores.
  HalveRow32(d0, d1, x / 2, n / 2, half);
}

// from and to count half-size pixels, while a and b point to the start of the full rows: half[i]
// comes from columns 2 * i and 2 * i + 1 of both.
void HalveRow32(const uint32_t* a, const uint32_t* b, int from, int to, uint32_t* half) {
  int i = from;
#ifdef __SSE2__
  for (; i + 4 <= to; i += 4) {
    const __m128i* p = reinterpret_cast<const __m128i*>(a + 2 * i);
    const __m128i* q = reinterpret_cast<const __m128i*>(b + 2 * i);
    __m128i h = Halve8(_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(q), _mm_loadu_si128(q + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(half + i), h);
  }
#endif
  for (; i < to; ++i)
    half[i] = Average(Average(a[2 * i], b[2 * i]), Average(a[2 * i + 1], b[2 * i + 1])) | kOpaque;
}

void HalveRow16(const uint16_t* a, const uint16_t* b, int from, int to, bool six, uint16_t* half) {
  // Red sits above a green field of six or five bits, so its shift depends on six; green starts at
  // bit 5 and blue at bit 0 in both layouts.
  const int rShift = six ? 11 : 10;
  const int gMask = six ? 0x3F : 0x1F;
  for (int i = from; i < to; ++i) {
    const uint16_t v[4] = {a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1]};
    // Starting at 2 rounds the mean of four to nearest: reds 1, 2, 2, 2 give (7 + 2) >> 2 = 2.
    // Four full channels plus 2 still shift back to the channel's maximum, so nothing spills into
    // the next field.
    int r = 2, g = 2, bl = 2;
    for (uint16_t c : v) {
      r += (c >> rShift) & 0x1F;
      g += (c >> 5) & gMask;
      bl += c & 0x1F;
    }
    half[i] = uint16_t((r >> 2) << rShift | (g >> 2) << 5 | (bl >> 2));
  }
}

// Blends two rows with weight f / 256 on b, for f from 0 to 256. With a = 100, b = 200 and f = 64
// a channel becomes (100 * 192 + 200 * 64) >> 8 = 125. Alpha is blended like the colours.
void MixRows32(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(short(f)), wa = _mm_set1_epi16(short(256 - f));
  for (; x + 4 <= n; x += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // The sums can pass 32767 but not 65535, so the 16-bit lanes hold them as unsigned values.
    // That is why the shift down must be the logical one, not the arithmetic one.
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; x < n; ++x) out[x] = Mix32(a[x], b[x], f);
}

// Lays out eight 16-bit weights per output pixel: four copies for the left neighbour's channels,
// then four for the right's. A weight of 64 becomes 192 four times, then 64 four times, ready to
// multiply one widened pixel pair. out needs room for 8 * n values.
void StretchWeights(const int* weight, int n, uint16_t* out) {
  for (int x = 0; x < n; ++x)
    for (int k = 0; k < 4; ++k) {
      out[8 * x + k] = uint16_t(256 - weight[x]);
      out[8 * x + 4 + k] = uint16_t(weight[x]);
    }
}

// Makes n output pixels, each from row[first[x]] and the pixel after it. That second pixel is read
// even when its weight is zero, so row must be readable one past the largest entry in first.
void StretchRow32(const uint32_t* row, const int* first, const uint16_t* weights, int n, uint32_t* out) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(int(kOpaque));
  const __m128i* w = reinterpret_cast<const __m128i*>(weights);
  for (; x + 2 <= n; x += 2) {
    // Each output pixel's two neighbours are adjacent: one 8-byte load, widened to 16 bits,
    // weighted, and the two halves added.
    __m128i u0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[x])), zero);
    __m128i u1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[x + 1])), zero);
    u0 = _mm_mullo_epi16(u0, _mm_loadu_si128(w + x));
    u1 = _mm_mullo_epi16(u1, _mm_loadu_si128(w + x + 1));
    // The low halves hold the left neighbours' products and the high halves the right ones.
    // Regrouping them lets one addition finish both output pixels.
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(u0, u1), _mm_unpackhi_epi64(u0, u1));
    __m128i px = _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(px, opaque));
  }
#endif
  // Entry 4 of a pixel's eight weights is the first of the right neighbour's copies, which is the
  // f that Mix32 expects.
  for (; x < n; ++x) out[x] = Mix32(row[first[x]], row[first[x] + 1], weights[8 * x + 4]) | kOpaque;
}

#if VURO_PICTURE_AVX2
// Lets these functions use AVX2 while the rest is built for a plainer processor. Call them after
// Avx2Available has returned true; on a processor without AVX2 they would hit an illegal
// instruction.
#define VURO_TARGET_AVX2 __attribute__((target("avx2")))

bool Avx2Available() {
  // The processor is asked once, and later calls read the stored answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

VURO_TARGET_AVX2 void MixRows32Avx2(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out) {
  int x = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wb = _mm256_set1_epi16(short(f)), wa = _mm256_set1_epi16(short(256 - f));
  for (; x + 8 <= n; x += 8) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    // In-lane unpacks and the in-lane pack: the pixels keep their order.
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wa),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), wb));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), wa),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), wb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  // Up to seven pixels remain; MixRows32 finishes them with the same arithmetic.
  if (x < n) MixRows32(a + x, b + x, f, n - x, out + x);
}

VURO_TARGET_AVX2 void StretchRow32Avx2(const uint32_t* row, const int* first, const uint16_t* weights, int n,
                                       uint32_t* out) {
  int x = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m128i opaque = _mm_set1_epi32(int(kOpaque));
  // Output pixels x, x + 1, x + 2, x + 3 from lanes [x + 2, x] and [x + 3, x + 1] after the sums.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  // An 8-byte load takes exactly the two neighbours and reads nothing beyond them.
  auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[i])); };
  for (; x + 4 <= n; x += 4) {
    // Each lane: one output pixel's two neighbours widened to 16 bits, weighted.
    __m256i u01 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(x), pair(x + 1)));
    __m256i u23 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(x + 2), pair(x + 3)));
    u01 = _mm256_mullo_epi16(u01, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * x)));
    u23 = _mm256_mullo_epi16(u23, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * (x + 2))));
    const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(u01, u23), _mm256_unpackhi_epi64(u01, u23));
    // The pack works within each 128-bit lane, leaving pixels x and x + 2 in the lower and x + 1
    // and x + 3 in the upper. The permute gathers them in order into the low 128 bits, the part
    // that is stored.
    const __m256i px = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_srli_epi16(sum, 8), zero), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm256_castsi256_si128(px), opaque));
  }
  // first and weights move on by x but row does not, because the entries of first are positions
  // counted from the start of the row.
  if (x < n) StretchRow32(row, first + x, weights + 8 * x, n - x, out + x);
}
#else
// Without AVX2 support in the build, these keep the same names available so that Stretch needs no
// conditional code.
bool Avx2Available() { return false; }
void MixRows32Avx2(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out) { MixRows32(a, b, f, n, out); }
void StretchRow32Avx2(const uint32_t* row, const int* first, const uint16_t* weights, int n, uint32_t* out) {
  StretchRow32(row, first, weights, n, out);
}
#endif

namespace {

// Where output position i of n samples a source of m: the left one of the two source pixels
// around its centre, and the right one's weight in 1/256.
void Taps(int n, int m, std::vector<int>* first, std::vector<int>* weight) {
  first->resize(size_t(n));
  weight->resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Maps the centre of output pixel i into the source and takes off half a pixel (128), since
    // source values sit at pixel centres. For n = 4 and m = 2 the positions are -64, 64, 192 and
    // 320. The product is 64-bit so that large sizes do not overflow.
    int64_t pos = (int64_t(2 * i + 1) * m * 256) / (2 * n) - 128;  // in 1/256 source pixels
    // Positions before the first source centre repeat the first pixel: -64 becomes 0.
    if (pos < 0) pos = 0;
    int p = int(pos >> 8), f = int(pos & 255);
    // At or past the last centre the last pixel is used alone. In the example above 320 gives p =
    // 1 and f = 64, which becomes p = 1 and f = 0.
    if (p >= m - 1) p = m - 1, f = 0;
    (*first)[size_t(i)] = p;
    (*weight)[size_t(i)] = f;
  }
}

// The taps of one stretch, kept while the sizes stay (they do, frame after frame).
struct StretchTaps {
  // No valid size is -1, so the first call always computes the taps.
  int w = -1, h = -1, sw = -1, sh = -1;
  std::vector<int> columns, columnWeights, rows, rowWeights;
  std::vector<uint16_t> packedColumnWeights;
  void For(int nw, int nh, int nsw, int nsh) {
    // The tables depend on the four sizes alone, so equal sizes can reuse them whatever the
    // picture holds.
    if (nw == w && nh == h && nsw == sw && nsh == sh) return;
    w = nw, h = nh, sw = nsw, sh = nsh;
    Taps(w, sw, &columns, &columnWeights);
    Taps(h, sh, &rows, &rowWeights);
    packedColumnWeights.resize(size_t(w) * 8);
    StretchWeights(columnWeights.data(), w, packedColumnWeights.data());
  }
};

}  // namespace

namespace {

// The stretch itself, the source rows from rowAt(y, other): a pointer to row y that stays good
// while y and other are the last two rows asked for.
template <class RowAt>
void Stretch(RowAt rowAt, int sw, int sh, int bits, bool six, uint8_t* out, int outPitch, int w, int h) {
  // These buffers are shared by all stretches of one row source type on this thread. A row source
  // must therefore not start another such stretch from inside rowAt, or it would overwrite the
  // taps and rows in use.
  thread_local StretchTaps taps;
  thread_local std::vector<uint32_t> blended, widened[2], narrowRow;
  thread_local int widenedRow[2];
  const bool avx2 = Avx2Available();
  const auto mix = avx2 ? MixRows32Avx2 : MixRows32;
  const auto stretch = avx2 ? StretchRow32Avx2 : StretchRow32;
  taps.For(w, h, sw, sh);
  // The extra element holds a copy of the last pixel, for the right neighbour of the last column.
  blended.resize(size_t(sw) + 1);
  const int* cx = taps.columns.data();
  uint32_t* t = blended.data();
  const bool wide = bits == 32;
  const int rShift = six ? 11 : 10;
  const uint32_t gMask = six ? 0x3F : 0x1F;
  if (!wide) {
    for (auto& r : widened) r.resize(size_t(sw));
    // The buffers survive from the previous call but their rows belong to another picture, so they
    // are marked empty.
    widenedRow[0] = widenedRow[1] = -1;
    narrowRow.resize(size_t(w));
  }
  // 16-bit pixels are widened to 8 bits a channel for the blending; a larger output takes each
  // source row for several output rows, so the last two widened stay.
  auto widenedOf = [&](int y, int keep) -> const uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (widenedRow[k] == y) return widened[k].data();
    // Overwrites the buffer that does not hold keep, the other row of the current pair. With rows
    // 0 and 1 held and the pair 1, 2 wanted, row 1 is found and row 2 replaces row 0.
    const int k = widenedRow[0] == keep ? 1 : 0;
    const uint16_t* in = reinterpret_cast<const uint16_t*>(rowAt(y, keep));
    uint32_t* wideOut = widened[k].data();
    for (int x = 0; x < sw; ++x) {
      uint32_t v = in[x], r = (v >> rShift) & 0x1F, g = (v >> 5) & gMask, bl = v & 0x1F;
      // Each field goes to the top of its byte: a 5-bit 31 becomes 248. The low bits start at zero
      // and carry the fraction during blending; packing cuts them off again, so an unblended pixel
      // comes back unchanged.
      wideOut[x] = (r << 19) | (six ? g << 10 : g << 11) | (bl << 3);
    }
    widenedRow[k] = y;
    return wideOut;
  };
  for (int y = 0; y < h; ++y) {
    // On the last source row rb equals ra, so no row beyond the picture is requested.
    const int ra = taps.rows[size_t(y)], rb = std::min(ra + 1, sh - 1);
    uint32_t wy = uint32_t(taps.rowWeights[size_t(y)]);
    if (wide) {
      const uint32_t* a = reinterpret_cast<const uint32_t*>(rowAt(ra, rb));
      const uint32_t* b = reinterpret_cast<const uint32_t*>(rowAt(rb, ra));
      // Mixing the rows first means one horizontal stretch per output row instead of two.
      mix(a, b, wy, sw, t);
    } else {
      const uint32_t* a = widenedOf(ra, rb);
      const uint32_t* b = widenedOf(rb, ra);
      mix(a, b, wy, sw, t);
    }
    // Must follow the mix, which fills t[0..sw-1], and precede the stretch, which may read t[sw].
    t[sw] = t[sw - 1];
    uint8_t* o = out + size_t(y) * size_t(outPitch);
    if (wide) {
      stretch(t, cx, taps.packedColumnWeights.data(), w, reinterpret_cast<uint32_t*>(o));
    } else {
      stretch(t, cx, taps.packedColumnWeights.data(), w, narrowRow.data());
      uint16_t* d = reinterpret_cast<uint16_t*>(o);
      for (int x = 0; x < w; ++x) {
        uint32_t v = narrowRow[size_t(x)];
        // Takes the top bits of each byte, the reverse of the widening above, and drops the alpha
        // that the stretch set.
        uint32_t r = (v >> 19) & 0x1F, bl = (v >> 3) & 0x1F;
        uint32_t g = six ? (v >> 10) & 0x3F : (v >> 11) & 0x1F;
        d[x] = uint16_t(r << rShift | g << 5 | bl);
      }
    }
  }
}

}  // namespace

void StretchPicture(const uint8_t* src, int srcPitch, int sw, int sh, int bits, bool six, uint8_t* out,
                    int outPitch, int w, int h) {
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  // The whole source stays in memory, so the row to keep can be ignored.
  Stretch([&](int y, int) { return src + size_t(y) * size_t(srcPitch); }, sw, sh, bits, six, out, outPitch, w, h);
}

// Stretches a picture whose rows are produced on demand. fill must write all sw pixels, since the
// buffer still holds older data. Rows that no output row samples are not requested: going from 8
// rows to 2 asks for rows 1, 2, 5 and 6.
void StretchRows(const std::function<void(int y, uint8_t* row)>& fill, int sw, int sh, int bits, bool six,
                 uint8_t* out, int outPitch, int w, int h) {
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  // The last two rows made, each once.
  thread_local std::vector<uint8_t> made[2];
  // Local, unlike the buffers, so each call starts with no row counted as made.
  int madeRow[2] = {-1, -1};
  const size_t bytes = size_t(sw) * size_t(bits / 8);
  for (auto& m : made) m.resize(bytes);
  auto rowAt = [&](int y, int keep) -> const uint8_t* {
    for (int k = 0; k < 2; ++k)
      if (madeRow[k] == y) return made[k].data();
    // Spares the buffer holding keep, because Stretch still has a pointer into it while it mixes
    // the pair.
    const int k = madeRow[0] == keep ? 1 : 0;
    fill(y, made[k].data());
    madeRow[k] = y;
    return made[k].data();
  };
  Stretch(rowAt, sw, sh, bits, six, out, outPitch, w, h);
}

namespace {

// x times a / 255 per 8-bit channel, rounded as the painter rounds it.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  // Divides by 255 without a division: (t + (t >> 8) + 128) >> 8. For 200 times 128 that is (25600
  // + 100 + 128) >> 8 = 100. The largest sum, 65025 + 254 + 128 = 65407, fits in 16 bits, so two
  // channels can share a word.
  uint32_t t = (x & 0x00FF00FFu) * a;
  t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
  x = ((x >> 8) & 0x00FF00FFu) * a;
  x = (x + ((x >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
  return x | t;
}

}  // namespace

// Draws s over d as s + d * (255 - alpha) / 255. The source must be premultiplied, with no colour
// channel above its alpha; otherwise the sum can pass 255 and carry into the neighbouring channel.
void BlendOver32(uint32_t* d, const uint32_t* s, int n) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask = _mm_set1_epi32(0x00FF00FF);
  const __m128i half = _mm_set1_epi16(0x80);
  const __m128i ones = _mm_set1_epi32(-1);
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    // Transparent pixels leave the picture as it is: most of a text band.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xFFFF) continue;
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    // 255 - the source's alpha, in both 16-bit halves of each pixel.
    __m128i a = _mm_srli_epi32(_mm_xor_si128(sv, ones), 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    // The same rounding as ByteMul, on eight 16-bit lanes. Multiplying by 255 returns the value
    // unchanged, so transparent pixels in a mixed group keep the picture intact.
    auto mul = [&](__m128i v) {
      const __m128i t = _mm_mullo_epi16(v, a);
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
    };
    const __m128i rb = mul(_mm_and_si128(dv, mask));
    const __m128i ag = mul(_mm_and_si128(_mm_srli_epi32(dv, 8), mask));
    const __m128i out = _mm_add_epi32(sv, _mm_or_si128(rb, _mm_slli_epi32(ag, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
  }
#endif
  // Opaque pixels replace the picture and zero pixels skip the write; both shortcuts give what the
  // full formula would.
  for (; x < n; ++x) {
    const uint32_t v = s[x];
    if (v >= 0xFF000000u)
      d[x] = v;
    else if (v != 0)
      d[x] = v + ByteMul(d[x], (~v) >> 24);
  }
}

// Returns the index of the first pixel with any bit set, or n when the row is all zero.
int FirstNonZero32(const uint32_t* row, int n) {
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row + x);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    // Stops with x at the start of the block that holds something, and the scalar loop then finds
    // the exact pixel.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF) break;
  }
#endif
  while (x < n && row[x] == 0) ++x;
  return x;
}

void StreamFence() {
#ifdef __SSE2__
  // Makes earlier streamed stores visible before any later store, such as a flag telling another
  // thread that the picture is ready. Without SSE2 nothing is streamed and the function does
  // nothing.
  _mm_sfence();
#endif
}

}  // namespace picture_ops
