// The block layer: coefficient events, intra DC and AC prediction, inverse quantisation and the
// inverse DCT, into the coefficient block of the bitstream record.
#pragma once

#include <cstdint>

#include "decoder/state.h"

namespace vuro::decoder {

// Copies the constant tables into an instance's tables record.
void LoadDecoderTables(DecoderTables& tb);

// dc_scaler of luma (block 0..3) or chroma (4, 5) blocks for quantiser q (1..31).
int ComputeDcScaler(int block, int q);

// One coefficient event.
struct TcoefEvent {
  int last;
  int run;
  int level;  // signed
};

// Reads one event with the intra or inter table; false for a code the tables do not hold.
bool DecodeIntraTcoef(BitReader& br, const VlcTables& vlc, TcoefEvent* ev);
bool DecodeInterTcoef(BitReader& br, const VlcTables& vlc, TcoefEvent* ev);
// Reads one event with a reversible table (rvlcIntra or rvlcInter), forward.
bool DecodeRvlcTcoef(BitReader& br, const RvlcTable& table, TcoefEvent* ev);

// dct_dc_size (0..12), or -1 for a code the tables do not hold.
int DecodeDcSizeLuma(BitReader& br, const VlcTables& vlc);
int DecodeDcSizeChroma(BitReader& br, const VlcTables& vlc);

// Reads an intra DC coded as a DC size and differential; false for a size code the tables do not
// hold.
bool ReadIntraDc(BitReader& br, const VlcTables& vlc, int block, int* diff);

// Fills the coefficient block with the spatial values of intra block `block` (0..5) of the
// macroblock at hand. useDcVlc: the DC is coded with a DC size (else as the first event);
// givenDc: that DC differential was read already (data partitioning), else it is read here.
// False when the block's bits hold a code the tables do not have, or a run past the block.
bool DecodeIntraBlock(DecodeContext& c, int block, bool coded, bool useDcVlc,
                      const int* givenDc = nullptr);

// Fills the coefficient block with the residual of an inter block.
bool DecodeInterBlock(DecodeContext& c, int block);

}  // namespace vuro::decoder
