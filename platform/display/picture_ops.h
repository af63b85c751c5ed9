// Row kernels of the picture path: copies into the surface (turned on the way), the half-size
// picture a small pane is stretched from, and the bilinear stretch (built optimised in every build
// type: a debug build still keeps up with full screen). Each has one arithmetic, so
// the SIMD loops and their scalar tails give the same pixels wherever a row is split between them.
#pragma once

#include <cstdint>
#include <functional>

// The AVX2 twins below are built for every x86-64 processor with GCC or Clang (each function
// carries the target itself) and run only where the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VURO_PICTURE_AVX2 1
#else
#define VURO_PICTURE_AVX2 0
#endif

namespace picture_ops {

// One surface row from a source row of n pixels, right to left when mirror. 32-bit pixels get
// their unused top byte set; stream writes the row past the caches (it is not read again soon).
void CopyRow32(uint32_t* d, const uint32_t* s, int n, bool mirror, bool stream);
void CopyRow16(uint16_t* d, const uint16_t* s, int n, bool mirror);

// Two surface rows copied as CopyRow32 and, from the same loads, their half-size row (n / 2
// pixels, as HalveRow32 makes it). next0 and next1, when given, are source rows read soon after:
// they are fetched ahead, a piece each step. With d0 and d1 null only the half-size row is made.
void CopyPairAndHalve32(uint32_t* d0, uint32_t* d1, const uint32_t* s0, const uint32_t* s1, int n, bool mirror,
                        bool stream, uint32_t* half, const void* next0, const void* next1);

// Pixels [from, to) of the half-size row of rows a and b: each the mean of a 2 x 2 block. 32-bit:
// the two rows averaged, then the two columns, each rounding up (top byte set); 16-bit (5-6-5 when
// six, else 5-5-5): each channel's sum of four plus two, over four.
void HalveRow32(const uint32_t* a, const uint32_t* b, int from, int to, uint32_t* half);
void HalveRow16(const uint16_t* a, const uint16_t* b, int from, int to, bool six, uint16_t* half);

// out = a weighted 256 - f plus b weighted f, per 8-bit channel, n pixels.
void MixRows32(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out);
// The weights StretchRow32 takes for output pixels of right-hand weights weight[x] (in 1/256):
// eight a pixel, four times 256 - weight[x] and four times weight[x].
void StretchWeights(const int* weight, int n, uint16_t* out);
// Output pixel x of n: row[first[x]] and row[first[x] + 1] mixed by its weights, top byte set.
// The row holds one pixel past the last first[x].
void StretchRow32(const uint32_t* row, const int* first, const uint16_t* weights, int n, uint32_t* out);

// A picture of sw x sh pixels (rows srcPitch bytes apart) stretched bilinearly to w x h (rows
// outPitch apart), larger or smaller: each output pixel sampled at its centre from the two by two
// source pixels around it, weights in 1/256. 32-bit pixels (bits 32, top byte set), or 16-bit,
// 5-6-5 when six, else 5-5-5.
void StretchPicture(const uint8_t* src, int srcPitch, int sw, int sh, int bits, bool six, uint8_t* out, int outPitch,
                    int w, int h);

// As StretchPicture, for a picture made row by row as the stretch reads it: fill(y, row) writes
// source row y (sw pixels) to row. Rows are asked for in order, each once however many output
// rows take it.
void StretchRows(const std::function<void(int y, uint8_t* row)>& fill, int sw, int sh, int bits, bool six,
                 uint8_t* out, int outPitch, int w, int h);

// Whether this processor runs the AVX2 twins; the stretches take them where it does.
bool Avx2Available();
// Bit-exact twins of MixRows32 and StretchRow32, eight and four pixels a step (call only where
// Avx2Available()).
void MixRows32Avx2(const uint32_t* a, const uint32_t* b, uint32_t f, int n, uint32_t* out);
void StretchRow32Avx2(const uint32_t* row, const int* first, const uint16_t* weights, int n, uint32_t* out);

// Premultiplied ARGB pixels laid over n pixels of the picture, as the painter's source-over lays
// them: s + d x (255 - alpha of s) / 255 per channel, rounded as the painter rounds it (a pixel of
// alpha 255 replaces d, a transparent one leaves it).
void BlendOver32(uint32_t* d, const uint32_t* s, int n);

// The index of the first pixel of the row that is not zero (n when there is none).
int FirstNonZero32(const uint32_t* row, int n);

// Makes streamed writes visible to other threads before the surface is given back.
void StreamFence();

}  // namespace picture_ops
