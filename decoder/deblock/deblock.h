// Optional deblocking post-filter (flatness test, low-pass or default mode per edge segment) that
// writes the shown copy of a picture; the reference pictures are never touched.
#pragma once

#include <cstdint>

#include "decoder/dsp/kernels.h"

namespace vuro::decoder {

// Filter mask bits. 16 and 32 (deringing) are accepted and have no effect.
enum : int {
  DEBLOCK_LUMA_VERTICAL = 1,     // luma across vertical edges (x = 8, 16, ...)
  DEBLOCK_LUMA_HORIZONTAL = 2,   // luma across horizontal edges (y = 8, 16, ...)
  DEBLOCK_CHROMA_VERTICAL = 4,
  DEBLOCK_CHROMA_HORIZONTAL = 8,
};

// Copies the Y plane (width x height, source pitch srcPitch, destination pitch dstPitch) and the
// U and V planes (width / 2 x height / 2, pitches srcPitch / 2 and dstPitch / 2) into the
// destination in bands of four rows, filtering block edges on the way as the mask says. The outer
// edges of a plane are never filtered. quant holds the quantiser of each macroblock, quantStride
// entries per macroblock row (luma pixel (x, y) uses macroblock (x / 16, y / 16), chroma pixel
// (x, y) macroblock (x / 8, y / 8)). width and height are multiples of 16; each row copy moves
// width / 8 groups of eight bytes. The kernels below come from the table k.
void DeblockPicture(const DeblockKernels& k, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcPitch,
                    uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, int width,
                    int height, const int32_t* quant, int quantStride, int mask);

// The plain kernels; they fill DeblockKernels at every level.

// Filters, in place, the vertical block edges (x = 8, 16, ... below width) of the four rows at
// `row` (pitch apart). quantRow is the quantiser row of the band's macroblock row; chroma selects
// the chroma mapping (x / 8) over the luma one (x / 16). Reads 5 pixels each side of an edge.
void DeblockHorizontal(uint8_t* row, int width, int pitch, const int32_t* quantRow, bool chroma);

// Filters, in place, one horizontal edge across the plane's width: `below` points at the first
// row below the edge; rows -5 .. +4 around it are read, -4 .. +3 written. quantRow is the row of
// the macroblock below the edge.
void DeblockVertical(uint8_t* below, int width, int pitch, const int32_t* quantRow, bool chroma);

// Copies `rows` rows of width / 8 groups of eight bytes (width % 8 trailing bytes are left).
void CopyRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int rows);

}  // namespace vuro::decoder
