// Arithmetic kernels of the MPEG-4 decoder: 8x8 inverse DCT, block transfer into a picture and
// motion-compensated prediction. Every result here is bit-exact: predicted pictures must not drift
// from the ones the encoder reconstructed.
//
// The public names pick the fastest version at compile time (SSE2 on x86-64); the plain twins
// (suffix C) state the arithmetic and stay available so tests can compare the two.
#pragma once

#include <cstdint>

#if !defined(VURO_DSP_NO_SIMD) && defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define VURO_DSP_SSE2 1
#else
#define VURO_DSP_SSE2 0
#endif

namespace vuro::decoder {

// True when the processor runs AVX2 code (asked once).
inline bool CpuHasAvx2() {
#if VURO_DSP_SSE2 && (defined(__GNUC__) || defined(__clang__))
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// True when AVX2 kernels beat their SSE2 versions: the processor has AVX2 and 256-bit units. The
// first Zen cores split every 256-bit operation in two and run lane swaps slowly, so there the
// AVX2 kernels measured slower than SSE2. Kernels with an AVX2 version ask this once.
inline bool PreferAvx2() {
#if VURO_DSP_SSE2 && (defined(__GNUC__) || defined(__clang__))
  static const bool prefer = CpuHasAvx2() && !__builtin_cpu_is("znver1");
  return prefer;
#else
  return false;
#endif
}

// ---------------------------------------------------------------------------------------------
// Inverse DCT
// ---------------------------------------------------------------------------------------------

// Replaces 64 coefficients (signed 16-bit, raster order: block[8 * row + column]) by the spatial
// values, in place. Row pass: exact 32-bit fixed-point sums per row with that row's weights and
// rounder (the sums wrap modulo 2^32 on absurd input, as the vector form does), >> 11, saturated
// to 16 bits. Column pass: 16-bit saturating adds and subtracts, multiplies keep the upper 16 bits
// of the 32-bit product (rounded down), final >> 6 (arithmetic). The block needs no alignment.
// An all-zero block stays all zero. Reentrant (the scratch rows live on the stack).
void InverseDctC(int16_t* block);

// ---------------------------------------------------------------------------------------------
// Block transfer
// ---------------------------------------------------------------------------------------------

// dst[r * pitch + c] := clamp(block[8 * r + c], 0, 255) for the 8x8 area; pitch in bytes, may be
// any value (twice the picture pitch for field blocks). No alignment needed.
void PutBlockC(const int16_t* block, uint8_t* dst, int pitch);
// dst[r * pitch + c] := clamp(dst[r * pitch + c] + block[8 * r + c], 0, 255).
void AddBlockC(const int16_t* block, uint8_t* dst, int pitch);

// ---------------------------------------------------------------------------------------------
// Motion-compensation kernels
// ---------------------------------------------------------------------------------------------

// Each kernel writes `rows` rows of 8 or 16 bytes at dst from src; both step by `pitch` bytes.
// a is src[c], b the pixel right of it, c the one `pitch` below, d below-right:
//   CopyBlock*        a
//   InterpH*Round0    (a + b + 1) >> 1        InterpH*Round1    (a + b) >> 1
//   InterpV*Round0    (a + c + 1) >> 1        InterpV*Round1    (a + c) >> 1
//   InterpHV*Round0   (a + b + c + d + 2) >> 2   InterpHV*Round1 (a + b + c + d + 1) >> 2
// H kernels read one column more than they write, V kernels one row more, HV both.
// rows is any positive count (16 or 8 for 16-wide blocks, 8 or 4 for 8-wide ones). src and dst
// must not overlap. No alignment needed. The named functions are the fastest versions (SSE2 on
// x86-64); their plain twins are reached through kMcKernelsC.
using McKernel = void (*)(const uint8_t* src, uint8_t* dst, int pitch, int rows);

void CopyBlock8(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpH8Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpV8Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpHV8Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpH8Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpV8Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpHV8Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void CopyBlock16(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpH16Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpV16Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpHV16Round0(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpH16Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpV16Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);
void InterpHV16Round1(const uint8_t* src, uint8_t* dst, int pitch, int rows);

// The kernels by index 8 * (width is 16) + 4 * vop_rounding_type + 2 * (vy & 1) + (vx & 1);
// entries 0/4 and 8/12 are the plain copies. kMcKernels holds the fastest versions, kMcKernelsC
// the plain ones.
extern const McKernel kMcKernels[16];
extern const McKernel kMcKernelsC[16];

// ---------------------------------------------------------------------------------------------
// Block prediction
// ---------------------------------------------------------------------------------------------

// What a prediction may read of one reference plane as seen through `pitch`: the picture area is
// width x height at the origin, surrounded by borderX padded columns and borderY padded rows.
// For a field view (pitch doubled, origin on the field's first line) height and borderY count
// field lines (height / 2, border / 2 of the frame plane).
struct PlaneBounds {
  int width;
  int height;
  int borderX;
  int borderY;
};

// Predicts a `width` (8 or 16) by `rows` block at picture position (x, y) of the current plane
// from the reference plane moved by (vx, vy) half-pels: the source is ref at
// (x + (vx >> 1), y + (vy >> 1)) (arithmetic shifts), the kernel is kMcKernels[index] with the
// index above. ref and cur point at pixel (0, 0) of their planes and share `pitch`. Reads outside
// the padded plane take the nearest pixel of the padded plane, so any vector is safe; exactly
// width x rows pixels of cur are written. rounding is vop_rounding_type (0 or 1). rows is 1..16.
void PredictBlock(const uint8_t* ref, uint8_t* cur, int pitch, int width, int rows, int x, int y,
                  int vx, int vy, int rounding, const PlaneBounds& bounds);

// ---------------------------------------------------------------------------------------------
// Macroblock level
// ---------------------------------------------------------------------------------------------

// One picture's three planes: pointers at pixel (0, 0), pitches in bytes (Y: w + 64,
// chroma: (w + 64) >> 1), the luma size, and the borders (32 luma, 16 chroma).
struct PicturePlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yPitch;
  int cPitch;
  int width;   // luma width in pixels
  int height;  // luma height in pixels
};

inline constexpr int kLumaBorder = 32;
inline constexpr int kChromaBorder = 16;

// Puts (intra) or adds (inter) the spatial values of block i (0..3 luma, 4 U, 5 V) of the
// macroblock at column mbx, row mby into the picture. dctType 1 (field DCT) places luma blocks
// 0/1 on the macroblock's even lines and 2/3 on its odd lines (start row 16 * mby + (i >> 1),
// twice the pitch); dctType 0 places them as 8x8 quadrants.
inline void PutBlockToPicture(const int16_t* block, const PicturePlanes& cur, int i, int mbx,
                              int mby, int dctType);
inline void AddBlockToPicture(const int16_t* block, const PicturePlanes& cur, int i, int mbx,
                              int mby, int dctType);

// Motion of one macroblock as the macroblock layer stores it.
struct MacroblockMotion {
  int type;             // macroblock type: 2 = four vectors; 0/1 = one vector (or two fields)
  int fieldPrediction;  // 1: two field vectors (block 0: top field, block 2: bottom field)
  int topFieldRef;      // forward_top_field_reference
  int bottomFieldRef;   // forward_bottom_field_reference
  int vx[4];            // per-block vectors in half-pels; field vectors keep twice their
  int vy[4];            // vertical component, as stored by the macroblock layer
};

// Writes the motion-compensated prediction of the macroblock (mbx, mby) into cur from ref (both
// padded pictures of the same geometry): 16x16 with block 0's vector, four 8x8 luma blocks for
// type 2, or two 16x8 field predictions; chroma 8x8 (two 8x4 fields) with the derived chroma
// vectors. A not-coded macroblock is type 0, no field prediction, all vectors 0.
void ReconstructMacroblock(const PicturePlanes& ref, const PicturePlanes& cur, int mbx, int mby,
                           int rounding, const MacroblockMotion& motion);

// Chroma vector component from the sum s of four luma components:
// sign(s) * (2 * (|s| >> 4) + rounding[|s| & 15]), rounding = 0,0,0,1 x11,2,2.
int ChromaFromFourVectors(int sum);
// Chroma vector component from one luma component v: (v | 2) >> 1 when v is not a multiple of 4,
// else v >> 1 (arithmetic).
int ChromaFromOneVector(int v);

// ---------------------------------------------------------------------------------------------
// Vector versions (x86-64) and the public names
// ---------------------------------------------------------------------------------------------

#if VURO_DSP_SSE2
void InverseDctSse2(int16_t* block);
void PutBlockSse2(const int16_t* block, uint8_t* dst, int pitch);
void AddBlockSse2(const int16_t* block, uint8_t* dst, int pitch);
#endif

// The names the decoder calls: the SSE2 version on x86-64, the plain one elsewhere.
inline void InverseDct(int16_t* block) {
#if VURO_DSP_SSE2
  InverseDctSse2(block);
#else
  InverseDctC(block);
#endif
}

inline void PutBlock(const int16_t* block, uint8_t* dst, int pitch) {
#if VURO_DSP_SSE2
  PutBlockSse2(block, dst, pitch);
#else
  PutBlockC(block, dst, pitch);
#endif
}

inline void AddBlock(const int16_t* block, uint8_t* dst, int pitch) {
#if VURO_DSP_SSE2
  AddBlockSse2(block, dst, pitch);
#else
  AddBlockC(block, dst, pitch);
#endif
}

// Where block i of macroblock (mbx, mby) starts and how far apart its rows are.
inline uint8_t* BlockOrigin(const PicturePlanes& cur, int i, int mbx, int mby, int dctType,
                            int* pitch) {
  if (i < 4) {
    const int x = 16 * mbx + 8 * (i & 1);
    if (dctType) {
      *pitch = 2 * cur.yPitch;
      return cur.y + (16 * mby + (i >> 1)) * cur.yPitch + x;
    }
    *pitch = cur.yPitch;
    return cur.y + (16 * mby + 8 * (i >> 1)) * cur.yPitch + x;
  }
  *pitch = cur.cPitch;
  uint8_t* plane = i == 4 ? cur.u : cur.v;
  return plane + 8 * mby * cur.cPitch + 8 * mbx;
}

inline void PutBlockToPicture(const int16_t* block, const PicturePlanes& cur, int i, int mbx,
                              int mby, int dctType) {
  int pitch = 0;
  uint8_t* dst = BlockOrigin(cur, i, mbx, mby, dctType, &pitch);
  PutBlock(block, dst, pitch);
}

inline void AddBlockToPicture(const int16_t* block, const PicturePlanes& cur, int i, int mbx,
                              int mby, int dctType) {
  int pitch = 0;
  uint8_t* dst = BlockOrigin(cur, i, mbx, mby, dctType, &pitch);
  AddBlock(block, dst, pitch);
}

}  // namespace vuro::decoder
