// The x86-64 vector kernels: bit-exact twins of the plain ones, entered into the kernel tables
// (decoder/dsp/kernels.h) by decoder/x86/x86_init.cpp for the levels that offer them.
#pragma once

#include <cstdint>

#include "decoder/dsp/kernels.h"

#if VURO_DSP_SSE2

namespace vuro::decoder {

// SSE2 (every x86-64 processor).
void InverseDctSse2(int16_t* block);
void PutBlockSse2(const int16_t* block, uint8_t* dst, int pitch);
void AddBlockSse2(const int16_t* block, uint8_t* dst, int pitch);
extern const McKernel kMcKernelsSse2[16];  // by the index of McKernels
void ConvertToRgb32Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, int stride);
void ConvertToRgb24Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, int stride);
void ConvertToRgb555Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int stride);
void ConvertToRgb565Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int stride);
void ConvertToHalfRgb32Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                            uint8_t* out, int outPitch, int halfWidth, int rows);
void ConvertToHalfRgb565Sse2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                             uint8_t* out, int outPitch, int halfWidth, int rows);

// AVX2 (built for every x86-64 processor; the functions carry the target themselves). No 24-bit
// converter: the SSE2 one is as fast.
void ConvertToRgb32Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, int stride);
void ConvertToRgb555Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int stride);
void ConvertToRgb565Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int width, int height, int stride);
void ConvertToHalfRgb32Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                            uint8_t* out, int outPitch, int halfWidth, int rows);
void ConvertToHalfRgb565Avx2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                             uint8_t* out, int outPitch, int halfWidth, int rows);

}  // namespace vuro::decoder

#endif  // VURO_DSP_SSE2
