// The picture and macroblock layer: macroblock headers, motion vectors and their prediction,
// reconstruction, edge padding and the output step.
#pragma once

#include <cstdint>

#include "decoder/dsp/dsp.h"
#include "decoder/state.h"

namespace vuro::decoder {

// Decodes the picture whose headers were just read into c.cur, pads it and, when render is set,
// converts it into output.
void DecodePicture(DecodeContext& c, uint8_t* output, int stride, bool render,
                   uint8_t* displayBase);

// One motion vector difference code, -32..32; false for a code the table does not hold.
bool DecodeMvdCode(BitReader& br, const VlcTables& vlc, int* code);

// The predicted vector of block b (0..3) of the macroblock at hand.
void PredictMotionVector(const DecoderState& st, int b, int* px, int* py);

// Fills the border of a plane: every border pixel takes the nearest picture pixel.
void PadPlaneEdges(uint8_t* origin, int pitch, int width, int height, int border);

// Paints a whole frame buffer (three planes with borders) black.
void ClearFrame(uint8_t* frame, const DecoderState& st);

// The macroblock layer as the video packet code uses it.

// Quantiser from which on intra DCs are coded as coefficient events, by intra_dc_vlc_thr.
inline constexpr int kIntraDcThreshold[8] = {32, 13, 15, 17, 19, 21, 23, 0};

// Quantiser change by dquant code.
inline constexpr int kDquantStep[4] = {-1, -2, 1, 2};

// The MCBPC value from an MCBPC lookup table, or -1 for a code the table does not hold.
inline int DecodeMcbpc(BitReader& br, const VlcEntry* table) {
  const VlcEntry& e = table[ShowBits(br, 9)];
  if (e.len == 0) return -1;
  FlushBits(br, e.len);
  return e.value;
}

// CBPY in its intra sense, or -1 for a code the table does not hold.
inline int DecodeCbpy(BitReader& br, const VlcTables& vlc) {
  const VlcEntry& e = vlc.cbpy[ShowBits(br, 6)];
  if (e.len == 0) return -1;
  FlushBits(br, e.len);
  return e.value;
}

// Decodes the macroblock at (st.mbx, st.mby); false when its bits cannot be decoded.
bool DecodeMacroblock(DecodeContext& c);

// A macroblock taken from the reference unchanged: not coded, or not decodable.
void CopyMacroblock(DecodeContext& c, int x, int y);

// Macroblocks first..last - 1 (raster order) are taken from the reference unchanged.
void TakeFromReference(DecodeContext& c, int first, int last);

// One vector of the macroblock at hand (block -1 the one vector, -2 the second field vector,
// 0..3 one of four): reads both components, adds the prediction, wraps into the f-code's range,
// stores. False for a code the table does not hold.
bool DecodeMotionVector(DecodeContext& c, int block);

// Sets the four block vectors of macroblock (x, y).
inline void SetMacroblockVectors(DecoderState& st, int x, int y, int vx, int vy) {
  BlockVectors& v = st.vectors[y + 1][x + 1];
  for (int i = 0; i < 4; ++i) {
    v.x[i] = vx;
    v.y[i] = vy;
  }
}

// What motion compensation needs of macroblock (x, y): the type and field fields of the
// macroblock at hand and the stored vectors.
MacroblockMotion MotionOf(const DecoderState& st, int x, int y);

}  // namespace vuro::decoder
