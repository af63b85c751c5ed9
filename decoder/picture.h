// The picture and macroblock layer: macroblock headers, motion vectors and their prediction,
// reconstruction, edge padding and the output step.
#pragma once

#include <cstdint>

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

}  // namespace vuro::decoder
