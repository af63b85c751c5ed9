// The headers before a picture: video object and layer (VOL), group of VOPs (GOV), VOP; and the
// size query, which reads a layer header without touching an instance.
#pragma once

#include <cstdint>

#include "decoder/state.h"

namespace vuro::decoder {

// Time increment width: the smallest t >= 1 with 2^t >= resolution.
int TimeIncrementBits(int resolution);

// 1 after a layer header, 0 when no video object start code stands at the position (nothing
// consumed), or a refusal (DecoderResult).
int ReadVolHeader(DecoderState& st, DecoderTables& tb, BitReader& br);

// Reads a GOV header when one follows.
void ReadGovHeader(DecoderState& st, BitReader& br);

// 1 after a VOP header, 0 when no VOP start code follows, or a refusal (DecoderResult).
int ReadVopHeader(DecoderState& st, BitReader& br);

// Width of a video packet's macroblock_number: the smallest n >= 1 with 2^n >= mbCount.
int MacroblockNumberBits(int mbCount);

// Zeros before the one of the picture's resync marker: 16 in I pictures, 15 + f-code in P ones.
int ResyncMarkerZeros(const DecoderState& st);

// Reads a video packet header from its resync marker on: the packet's first macroblock and
// quantiser, and the picture fields a header extension repeats. False for a header that cannot
// be one of this picture (a macroblock number of 0 or past the picture, a quantiser of 0 or above
// 31, repeated fields that differ, bits past the end).
bool ReadVideoPacketHeader(DecoderState& st, BitReader& br, int* mbNumber, int* quant);

// Skips user data (0x000001B2 and its bytes up to the next start code prefix) at a byte boundary.
void SkipUserData(BitReader& br);

// Loads a quantiser matrix (up to 64 values in zigzag order, 0 ends the list early) into raster
// order.
void LoadQuantMatrix(BitReader& br, uint8_t* matrix);

// width << 12 | height of the rectangular layer header at the start of data, or a failure code
// (DECODER_NO_PICTURE, DECODER_NO_VOL_HEADER) with *size untouched.
int QueryStreamSize(const uint8_t* data, uint64_t length, uint32_t* size);

}  // namespace vuro::decoder
