#include "decoder/video_packets.h"

#include <algorithm>

#include "decoder/coefficients.h"
#include "decoder/headers.h"
#include "decoder/picture.h"

namespace vuro::decoder {

namespace {

// How a video packet's macroblocks ended.
enum class PacketEnd {
  kFailed,      // a code the tables do not hold, bits past the end, a missing marker
  kResync,      // a resync marker follows
  kPictureEnd,  // the picture's last macroblock, or a start code or the end of the data follows
};

inline void SetPosition(DecoderState& st, int mb) {
  st.mbx = mb % st.mbWidth;
  st.mby = mb / st.mbWidth;
}

// The macroblocks of one video packet (of the whole picture without packets) from macroblock
// `first` on; resync markers of markerZeros zeros are looked for when that is not 0. *end: one
// past the last macroblock decoded.
PacketEnd DecodeCombinedPacket(DecodeContext& c, int first, int markerZeros, int* end) {
  DecoderState& st = *c.st;
  const BitReader& br = c.bs->reader;
  SetPosition(st, first);
  int mb = first;
  for (;;) {
    if (!DecodeMacroblock(c)) {
      *end = mb;
      return PacketEnd::kFailed;
    }
    st.quantiser[st.mby][st.mbx] = st.quant;
    ++mb;
    if (++st.mbx == st.mbWidth) {
      st.mbx = 0;
      ++st.mby;
    }
    *end = mb;
    if (mb == st.mbCount) return PacketEnd::kPictureEnd;
    if (markerZeros && StuffingThenResyncMarker(br, markerZeros)) return PacketEnd::kResync;
    if (StuffingThenStartCode(br)) return PacketEnd::kPictureEnd;  // fewer macroblocks than the picture has
  }
}

constexpr uint32_t kDcMarker = 0x6B001;      // 19 bits, after the DCs of an I picture's packet
constexpr uint32_t kMotionMarker = 0x1F001;  // 17 bits, after the motion of a P picture's packet

enum class FirstPartition { kMacroblock, kStuffing, kFailed };

// The first partition of one macroblock: I pictures MCBPC, dquant and the intra DCs; P pictures
// not_coded, MCBPC and the motion vectors.
FirstPartition ReadFirstPartition(DecodeContext& c, PartitionedMacroblock& p) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const VlcTables& vlc = c.tb->vlc;
  const int x = st.mbx, y = st.mby;
  if (st.vop_coding_type == VOP_I) {
    const int mcbpc = DecodeMcbpc(br, vlc.mcbpcIntra);
    if (mcbpc < 0) return FirstPartition::kFailed;
    if ((mcbpc & 7) == kMcbpcStuffing) return FirstPartition::kStuffing;
    p.type = static_cast<int8_t>(mcbpc & 7);
    p.cbp = static_cast<uint8_t>((mcbpc >> 4) & 3);
    p.dcVlc = st.quant < kIntraDcThreshold[st.intra_dc_vlc_thr & 7];
    if (p.type == MB_INTRA_Q) st.quant = std::clamp(st.quant + kDquantStep[GetBits(br, 2)], 1, 31);
    p.quant = static_cast<uint8_t>(st.quant);
    if (p.dcVlc) {
      for (int i = 0; i < 6; ++i) {
        int diff;
        if (!ReadIntraDc(br, vlc, i, &diff)) return FirstPartition::kFailed;
        p.dc[i] = static_cast<int16_t>(diff);
      }
    }
    st.mbMode[y + 1][x + 1] = p.type;
    st.fieldFlag[y + 1][x + 1] = 0;
    return FirstPartition::kMacroblock;
  }

  st.fieldPrediction = 0;
  st.fieldFlag[y + 1][x + 1] = 0;
  if (GetBit(br)) {  // not_coded
    p.type = MB_NOT_CODED;
    st.mbMode[y + 1][x + 1] = MB_NOT_CODED;
    SetMacroblockVectors(st, x, y, 0, 0);
    return FirstPartition::kMacroblock;
  }
  const int mcbpc = DecodeMcbpc(br, vlc.mcbpcInter);
  if (mcbpc < 0) return FirstPartition::kFailed;
  if ((mcbpc & 7) == kMcbpcStuffing) return FirstPartition::kStuffing;
  p.type = static_cast<int8_t>(mcbpc & 7);
  p.cbp = static_cast<uint8_t>((mcbpc >> 4) & 3);
  st.mbMode[y + 1][x + 1] = p.type;
  if (p.type == MB_INTRA || p.type == MB_INTRA_Q) {
    SetMacroblockVectors(st, x, y, 0, 0);
  } else if (p.type == MB_INTER4V) {
    for (int b = 0; b < 4; ++b) {
      if (!DecodeMotionVector(c, b)) return FirstPartition::kFailed;
    }
  } else if (!DecodeMotionVector(c, -1)) {
    return FirstPartition::kFailed;
  }
  return FirstPartition::kMacroblock;
}

// The second partition of one macroblock: ac_pred_flag and CBPY; in P pictures also dquant and
// the intra DCs.
bool ReadSecondPartition(DecodeContext& c, PartitionedMacroblock& p) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const VlcTables& vlc = c.tb->vlc;
  if (p.type == MB_NOT_CODED) {
    p.quant = static_cast<uint8_t>(st.quant);
    return true;
  }
  const bool intra = p.type == MB_INTRA || p.type == MB_INTRA_Q;
  p.acPred = intra ? static_cast<uint8_t>(GetBit(br)) : 0;
  int cbpy = DecodeCbpy(br, vlc);
  if (cbpy < 0) return false;
  if (!intra) cbpy = 15 - cbpy;
  p.cbp = static_cast<uint8_t>(cbpy * 4 + p.cbp);
  if (st.vop_coding_type == VOP_I) return true;
  p.dcVlc = st.quant < kIntraDcThreshold[st.intra_dc_vlc_thr & 7];
  if (p.type == MB_INTER_Q || p.type == MB_INTRA_Q) {
    st.quant = std::clamp(st.quant + kDquantStep[GetBits(br, 2)], 1, 31);
  }
  p.quant = static_cast<uint8_t>(st.quant);
  if (intra && p.dcVlc) {
    for (int i = 0; i < 6; ++i) {
      int diff;
      if (!ReadIntraDc(br, vlc, i, &diff)) return false;
      p.dc[i] = static_cast<int16_t>(diff);
    }
  }
  return true;
}

// The blocks of one macroblock from the third partition, and its reconstruction.
bool DecodePartitionedTexture(DecodeContext& c, const PartitionedMacroblock& p) {
  DecoderState& st = *c.st;
  const int x = st.mbx, y = st.mby;
  st.quant = p.quant;
  st.mbType = p.type;
  st.cbp = p.cbp;
  st.acPredFlag = p.acPred;
  st.dctType = 0;
  st.fieldPrediction = 0;
  if (p.type == MB_NOT_CODED) {
    CopyMacroblock(c, x, y);
    return true;
  }
  st.sameInBoth[y][x] = 0;
  int16_t* blk = c.bs->block;
  if (p.type == MB_INTRA || p.type == MB_INTRA_Q) {
    for (int i = 0; i < 6; ++i) {
      const int dc = p.dc[i];
      if (!DecodeIntraBlock(c, i, (p.cbp & (32 >> i)) != 0, p.dcVlc, p.dcVlc ? &dc : nullptr)) return false;
      BlockToPicture(c.k->block.put, blk, c.cur, i, x, y, 0);
    }
  } else {
    ReconstructMacroblock(c.k->mc, c.ref, c.cur, x, y, st.vop_rounding_type, MotionOf(st, x, y));
    for (int i = 0; i < 6; ++i) {
      if (!(p.cbp & (32 >> i))) continue;
      if (!DecodeInterBlock(c, i)) return false;
      BlockToPicture(c.k->block.add, blk, c.cur, i, x, y, 0);
    }
  }
  st.quantiser[y][x] = st.quant;
  return !PastEnd(c.bs->reader);
}

// A data-partitioned video packet from macroblock `first` on: the first partition up to its
// marker, the second for as many macroblocks, then their blocks.
PacketEnd DecodePartitionedPacket(DecodeContext& c, int first, int markerZeros, int* end) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const bool intraPicture = st.vop_coding_type == VOP_I;
  const int markerBits = intraPicture ? 19 : 17;
  const uint32_t marker = intraPicture ? kDcMarker : kMotionMarker;
  PartitionedMacroblock* mbs = st.partitioned;
  *end = first;
  int last = first;
  while (ShowBits(br, markerBits) != marker) {
    if (last == st.mbCount || PastEnd(br)) return PacketEnd::kFailed;
    SetPosition(st, last);
    const FirstPartition r = ReadFirstPartition(c, mbs[last]);
    if (r == FirstPartition::kFailed) return PacketEnd::kFailed;
    if (r == FirstPartition::kMacroblock) ++last;
  }
  FlushBits(br, markerBits);
  for (int mb = first; mb < last; ++mb) {
    if (!ReadSecondPartition(c, mbs[mb])) return PacketEnd::kFailed;
  }
  if (PastEnd(br)) return PacketEnd::kFailed;
  for (int mb = first; mb < last; ++mb) {
    SetPosition(st, mb);
    if (!DecodePartitionedTexture(c, mbs[mb])) return PacketEnd::kFailed;
  }
  *end = last;
  if (last == st.mbCount) return PacketEnd::kPictureEnd;
  if (markerZeros && StuffingThenResyncMarker(br, markerZeros)) return PacketEnd::kResync;
  if (StuffingThenStartCode(br)) return PacketEnd::kPictureEnd;
  return PacketEnd::kFailed;
}

// The next video packet header after bit `from` whose first macroblock lies after `after`: the
// reader stands behind it. False when a start code or the end of the data comes first.
bool FindVideoPacket(DecodeContext& c, uint64_t from, int after, int markerZeros, int* next, int* quant) {
  BitReader& br = c.bs->reader;
  for (uint64_t byte = (from + 7) >> 3; byte < br.length; ++byte) {
    if (StartCodeAt(br, byte)) return false;
    if (!ResyncMarkerAt(br, byte, markerZeros)) continue;
    br.pos = byte * 8;
    if (ReadVideoPacketHeader(*c.st, br, next, quant) && *next > after) return true;
  }
  return false;
}

}  // namespace

int DecodeMacroblocks(DecodeContext& c) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const int zeros = st.resync_marker_disable ? 0 : ResyncMarkerZeros(st);
  int decoded = 0;
  int first = 0;
  uint64_t data = br.pos;  // where the packet's macroblocks begin
  for (;;) {
    st.packetStart = first;
    int end = first;
    const PacketEnd e = st.data_partitioned ? DecodePartitionedPacket(c, first, zeros, &end)
                                            : DecodeCombinedPacket(c, first, zeros, &end);
    int next = 0, quant = 0;
    if (e == PacketEnd::kPictureEnd) {
      TakeFromReference(c, end, st.mbCount);
      return decoded + end - first;
    }
    if (e == PacketEnd::kResync) {
      br.pos = (br.pos | 7) + 1;  // the stuffing
      if (ReadVideoPacketHeader(st, br, &next, &quant) && next == end) {
        decoded += end - first;
        first = next;
        st.quant = quant;
        data = br.pos;
        continue;
      }
      // The next packet does not start where this one ended: one of them is damaged.
    }
    if (!zeros) {
      TakeFromReference(c, end, st.mbCount);
      return decoded + end - first;
    }
    if (!FindVideoPacket(c, data, first, zeros, &next, &quant)) {
      TakeFromReference(c, first, st.mbCount);
      return decoded;
    }
    TakeFromReference(c, first, next);
    first = next;
    st.quant = quant;
    data = br.pos;
  }
}

}  // namespace vuro::decoder
