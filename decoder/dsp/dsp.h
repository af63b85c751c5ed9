// Arithmetic kernels of the MPEG-4 decoder: 8x8 inverse DCT, block transfer into a picture and
// motion-compensated prediction. Every result here is bit-exact: predicted pictures must not drift
// from the ones the encoder reconstructed.
//
// The functions with the suffix C are the plain versions that state the arithmetic; the decoder
// reaches them and their vector twins through the tables of decoder/dsp/kernels.h.
#pragma once

#include <cstdint>

#include "decoder/dsp/kernels.h"

namespace vuro::decoder {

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
//   copy              a
//   H, rounding 0     (a + b + 1) >> 1           H, rounding 1     (a + b) >> 1
//   V, rounding 0     (a + c + 1) >> 1           V, rounding 1     (a + c) >> 1
//   HV, rounding 0    (a + b + c + d + 2) >> 2   HV, rounding 1    (a + b + c + d + 1) >> 2
// H kernels read one column more than they write, V kernels one row more, HV both.
// rows is any positive count (16 or 8 for 16-wide blocks, 8 or 4 for 8-wide ones). src and dst
// must not overlap. No alignment needed. The plain ones fill McKernels at every level.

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
// (x + (vx >> 1), y + (vy >> 1)) (arithmetic shifts), the kernel is mc.predict[index] with the
// index above. ref and cur point at pixel (0, 0) of their planes and share `pitch`. Reads outside
// the padded plane take the nearest pixel of the padded plane, so any vector is safe; exactly
// width x rows pixels of cur are written. rounding is vop_rounding_type (0 or 1). rows is 1..16.
void PredictBlock(const McKernels& mc, const uint8_t* ref, uint8_t* cur, int pitch, int width, int rows,
                  int x, int y, int vx, int vy, int rounding, const PlaneBounds& bounds);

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
// transfer is the put kernel (intra) or the add kernel (inter) of the block table.
inline void BlockToPicture(BlockKernel transfer, const int16_t* block, const PicturePlanes& cur, int i,
                           int mbx, int mby, int dctType);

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
void ReconstructMacroblock(const McKernels& mc, const PicturePlanes& ref, const PicturePlanes& cur,
                           int mbx, int mby, int rounding, const MacroblockMotion& motion);

// Chroma vector component from the sum s of four luma components:
// sign(s) * (2 * (|s| >> 4) + rounding[|s| & 15]), rounding = 0,0,0,1 x11,2,2.
int ChromaFromFourVectors(int sum);
// Chroma vector component from one luma component v: (v | 2) >> 1 when v is not a multiple of 4,
// else v >> 1 (arithmetic).
int ChromaFromOneVector(int v);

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

inline void BlockToPicture(BlockKernel transfer, const int16_t* block, const PicturePlanes& cur, int i,
                           int mbx, int mby, int dctType) {
  int pitch = 0;
  uint8_t* dst = BlockOrigin(cur, i, mbx, mby, dctType, &pitch);
  transfer(block, dst, pitch);
}

}  // namespace vuro::decoder
