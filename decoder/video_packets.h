// Video packets: the macroblocks of a picture packet by packet between resync markers, in one
// piece or in the three partitions of data partitioning, and the concealment of a packet that
// cannot be decoded.
#pragma once

#include "decoder/state.h"

namespace vuro::decoder {

// Decodes the macroblocks of the picture at hand from the reader's position. A packet that cannot
// be decoded is taken from the reference and decoding goes on at the next packet; without
// packets, what could not be decoded is taken from the reference. Returns how many macroblocks
// were decoded from their bits.
int DecodeMacroblocks(DecodeContext& c);

}  // namespace vuro::decoder
