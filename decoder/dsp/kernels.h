// Kernel dispatch. Each kernel family (inverse DCT, block transfer, motion compensation, colour
// conversion, deblocking) has one table of function pointers, filled with the plain versions and
// then overridden by the vector versions that a processor level offers. The decoder calls through
// Kernels(); tests build the tables of every level with KernelsAt() and hold each entry against
// its plain twin.
#pragma once

#include <cstdint>

#if !defined(VURO_DSP_NO_SIMD) && defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define VURO_DSP_SSE2 1
#else
#define VURO_DSP_SSE2 0
#endif

namespace vuro::decoder {

// Processor levels, each including the ones below it.
enum CpuLevel : int {
  CPU_PLAIN = 0,
  CPU_SSE2 = 1,  // every x86-64 processor
  CPU_AVX2 = 2,
};

// The highest level this processor runs (CPU_PLAIN in a build without vector code).
int CpuLevelAvailable();
// The level whose kernels are the fastest here: AVX2 where it has 256-bit units. The first Zen
// cores split every 256-bit operation in two and run lane swaps slowly; there the AVX2 kernels
// measured slower than SSE2.
int CpuLevelPreferred();
const char* CpuLevelName(int level);

// Replaces 64 coefficients (raster order) by the spatial values, in place.
using InverseDctKernel = void (*)(int16_t* block);
// Puts (saturated to 0..255) or adds (saturated) an 8x8 block of values at dst, rows pitch apart.
using BlockKernel = void (*)(const int16_t* block, uint8_t* dst, int pitch);
// Writes `rows` rows of 8 or 16 predicted bytes at dst from src; both step by pitch.
using McKernel = void (*)(const uint8_t* src, uint8_t* dst, int pitch, int rows);
// Converts a 4:2:0 picture into an output format (see decoder/colour/colour.h).
using ColourConverter = void (*)(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v,
                                 int cPitch, uint8_t* out, int width, int height, int stride);
// Rows of a 4:2:0 picture's half-size picture (see decoder/colour/colour.h): `rows` output rows of
// halfWidth pixels, outPitch bytes apart, from luma rows 2j and 2j + 1 and chroma row j.
using HalfColourConverter = void (*)(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                                     uint8_t* out, int outPitch, int halfWidth, int rows);
// The deblocking kernels (see decoder/deblock/deblock.h).
using DeblockEdgeKernel = void (*)(uint8_t* p, int width, int pitch, const int32_t* quantRow, bool chroma);
using CopyRowsKernel = void (*)(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width,
                                int rows);

struct IdctKernels {
  InverseDctKernel inverse;
};

struct BlockKernels {
  BlockKernel put;
  BlockKernel add;
};

// By index 8 * (width is 16) + 4 * vop_rounding_type + 2 * (vy & 1) + (vx & 1); entries 0/4
// and 8/12 are the plain copies.
struct McKernels {
  McKernel predict[16];
};

struct ColourKernels {
  ColourConverter rgb32;
  ColourConverter rgb24;
  ColourConverter rgb555;
  ColourConverter rgb565;
  ColourConverter yuy2;
  ColourConverter uyvy;
  ColourConverter yv12;
  HalfColourConverter halfRgb32;
  HalfColourConverter halfRgb565;
};

struct DeblockKernels {
  DeblockEdgeKernel horizontal;  // the vertical edges of a band of four rows
  DeblockEdgeKernel vertical;    // one horizontal edge
  CopyRowsKernel copyRows;
};

// Each family's table at a level: the plain versions, then what the level offers. The level is
// taken as given: callers ask only for levels the processor runs.
void InitIdctKernels(IdctKernels& k, int level);
void InitBlockKernels(BlockKernels& k, int level);
void InitMcKernels(McKernels& k, int level);
void InitColourKernels(ColourKernels& k, int level);
void InitDeblockKernels(DeblockKernels& k, int level);

struct KernelTables {
  IdctKernels idct;
  BlockKernels block;
  McKernels mc;
  ColourKernels colour;
  DeblockKernels deblock;
};

// Every family's table at `level`, held to what the processor runs.
KernelTables KernelsAt(int level);
// The tables at CpuLevelPreferred(), made at the first call.
const KernelTables& Kernels();

}  // namespace vuro::decoder
