/*
 * Builds one picture in c.cur from the bit stream and the reference c.ref. DecodePicture resets
 * position and quantiser, hands a coded picture to DecodeMacroblocks or copies the reference
 * whole, then pads the edges and converts the result for the caller. DecodeMacroblock reads one
 * macroblock header and then copies, decodes intra blocks, or writes a motion-compensated
 * prediction and adds residuals to it. Macroblocks share DecoderState: the vectors, field flags
 * and quantiser one leaves behind feed the next, so they have to be decoded in raster order.
 */
#include "decoder/picture.h"

#include <algorithm>
#include <cstring>

#include "decoder/coefficients.h"
#include "decoder/colour/colour.h"
#include "decoder/deblock/deblock.h"
#include "decoder/dsp/dsp.h"
#include "decoder/video_packets.h"

namespace vuro::decoder {

namespace {

// A candidate predictor: block blk of macroblock (x, y). One in another macroblock is not valid
// outside the picture or the video packet (0 then); a macroblock with two field vectors stands
// for both of them.
inline bool Candidate(const DecoderState& st, int x, int y, int blk, bool otherMb, int* cx, int* cy) {
  // The unsigned cast turns x = -1 into a huge number, so one comparison rejects both sides. A row
  // above the picture gives a negative index, which is below packetStart.
  if (otherMb && !(static_cast<unsigned>(x) < static_cast<unsigned>(st.mbWidth) &&
                   y * st.mbWidth + x >= st.packetStart)) {
    *cx = 0;
    *cy = 0;
    return false;
  }
  const BlockVectors& v = st.vectors[y + 1][x + 1];
  if (otherMb && st.fieldFlag[y + 1][x + 1]) {
    // Half the sum, an odd sum being forced to an odd result: 5 gives 2 | 1 = 3, and -3 gives -2 |
    // 1 = -1. Entries 0 and 2 hold the two field vectors.
    const int sx = v.x[0] + v.x[2];
    const int sy = v.y[0] + v.y[2];
    *cx = (sx >> 1) | (sx & 1);
    *cy = (sy >> 1) | (sy & 1);
    return true;
  }
  *cx = v.x[blk];
  *cy = v.y[blk];
  return true;
}

inline int Median(int a, int b, int c) {
  return std::min(std::min(std::max(a, b), std::max(b, c)), std::max(a, c));
}

}  // namespace

bool DecodeMotionVector(DecodeContext& c, int block) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const int f = st.vop_fcode_forward;
  const int rsize = f - 1;
  const int scale = 1 << rsize;
  const int low = -32 * scale, high = 32 * scale - 1, range = 64 * scale;

  int pred[2];
  // Both field vectors start from block 0's prediction, whose candidates all lie in other
  // macroblocks, so storing the first does not shift the second.
  PredictMotionVector(st, block < 0 ? 0 : block, &pred[0], &pred[1]);
  // Field vectors predict from half the frame predictor, rounded toward zero as encoders do.
  if (st.fieldPrediction) pred[1] = pred[1] / 2;

  int v[2];
  for (int comp = 0; comp < 2; ++comp) {
    int code;
    if (!DecodeMvdCode(br, c.tb->vlc, &code)) return false;
    int diff = code;
    if (scale != 1 && code != 0) {
      const int r = static_cast<int>(GetBits(br, rsize));
      // With scale 2 and code 3, r = 0 gives 2 * 2 + 0 + 1 = 5 and r = 1 gives 6.
      const int magnitude = (std::abs(code) - 1) * scale + r + 1;
      diff = code < 0 ? -magnitude : magnitude;
    }
    int value = pred[comp] + diff;
    // Differences wrap around the range: with f = 1, 30 + 5 = 35 exceeds 31 and becomes -29.
    if (value < low) value += range;
    if (value > high) value -= range;
    v[comp] = value;
  }
  // Stored in frame units, twice the field value, so that neighbours can predict from it like any
  // other vector.
  if (st.fieldPrediction) v[1] *= 2;

  BlockVectors& bv = st.vectors[st.mby + 1][st.mbx + 1];
  if (block == -1) {
    for (int i = 0; i < 4; ++i) {
      bv.x[i] = v[0];
      bv.y[i] = v[1];
    }
  } else if (block == -2) {
    for (int i = 2; i < 4; ++i) {
      bv.x[i] = v[0];
      bv.y[i] = v[1];
    }
  } else {
    bv.x[block] = v[0];
    bv.y[block] = v[1];
  }
  return true;
}

MacroblockMotion MotionOf(const DecoderState& st, int x, int y) {
  MacroblockMotion m;
  m.type = st.mbType;
  m.fieldPrediction = st.fieldPrediction;
  m.topFieldRef = st.forwardTopFieldReference;
  m.bottomFieldRef = st.forwardBottomFieldReference;
  const BlockVectors& v = st.vectors[y + 1][x + 1];
  for (int i = 0; i < 4; ++i) {
    m.vx[i] = v.x[i];
    m.vy[i] = v.y[i];
  }
  return m;
}

void CopyMacroblock(DecodeContext& c, int x, int y) {
  DecoderState& st = *c.st;
  // These records are renewed even when the pixel copy is skipped: later macroblocks predict from
  // the vectors, and the deblocking filter is handed the quantisers.
  st.mbMode[y + 1][x + 1] = MB_NOT_CODED;
  st.fieldFlag[y + 1][x + 1] = 0;
  SetMacroblockVectors(st, x, y, 0, 0);
  st.quantiser[y][x] = st.quant;
  // Still-standing parts of a scene are not coded picture after picture: once copied, both
  // buffers hold them and the copy back is not needed.
  if (st.sameInBoth[y][x]) return;
  st.sameInBoth[y][x] = 1;
  // The zero vector never leaves the picture: plain copies.
  const size_t luma = static_cast<size_t>(16 * y) * c.cur.yPitch + 16 * x;
  const size_t chroma = static_cast<size_t>(8 * y) * c.cur.cPitch + 8 * x;
  const McKernel copy16 = c.k->mc.predict[8], copy8 = c.k->mc.predict[0];
  copy16(c.ref.y + luma, c.cur.y + luma, c.cur.yPitch, 16);
  copy8(c.ref.u + chroma, c.cur.u + chroma, c.cur.cPitch, 8);
  copy8(c.ref.v + chroma, c.cur.v + chroma, c.cur.cPitch, 8);
}

bool DecodeMacroblock(DecodeContext& c) {
  DecoderState& st = *c.st;
  BitReader& br = c.bs->reader;
  const VlcTables& vlc = c.tb->vlc;
  const bool intraPicture = st.vop_coding_type == VOP_I;
  const int x = st.mbx, y = st.mby;

  st.dctType = 0;
  st.fieldPrediction = 0;
  st.acPredFlag = 0;

  // Stuffing is not a macroblock: what follows it starts the macroblock again, not_coded included.
  int mcbpc;
  for (;;) {
    if (!intraPicture) {
      st.notCoded = static_cast<int32_t>(GetBit(br));
      if (st.notCoded) {
        CopyMacroblock(c, x, y);
        return true;
      }
    }
    mcbpc = DecodeMcbpc(br, intraPicture ? vlc.mcbpcIntra : vlc.mcbpcInter);
    if (mcbpc < 0 || PastEnd(br)) return false;
    if ((mcbpc & 7) != kMcbpcStuffing) break;
  }
  st.notCoded = 0;
  st.sameInBoth[y][x] = 0;  // before any pixel of it is written, in case its bits fail half-way
  st.mcbpc = mcbpc;
  st.mbType = mcbpc & 7;
  st.cbpc = (mcbpc >> 4) & 3;
  st.mbMode[y + 1][x + 1] = st.mbType;
  const bool intra = st.mbType == MB_INTRA || st.mbType == MB_INTRA_Q;

  if (intra) st.acPredFlag = static_cast<int32_t>(GetBit(br));
  int cbpy = DecodeCbpy(br, vlc);
  if (cbpy < 0) return false;
  if (!intra) cbpy = 15 - cbpy;
  st.cbpy = cbpy;
  // Bit 32 >> i stands for block i. An inter code of 3 inverts to 12 and with cbpc 1 gives 49 = 32
  // + 16 + 1: blocks 0, 1 and 5.
  st.cbp = cbpy * 4 + st.cbpc;

  // The DC coding of intra blocks follows the quantiser of the previous macroblock.
  const int thr = st.intra_dc_vlc_thr & 7;
  // Has to be taken before dquant is applied: at threshold 13 and quantiser 12, a change of +2
  // still leaves this macroblock on the DC codes.
  const bool useDcVlc = st.quant < kIntraDcThreshold[thr];

  if (st.mbType == MB_INTER_Q || st.mbType == MB_INTRA_Q) {
    st.dquant = static_cast<int32_t>(GetBits(br, 2));
    st.quant = std::clamp(st.quant + kDquantStep[st.dquant], 1, 31);
  }

  if (st.interlaced) {
    if (intra || st.cbp != 0) st.dctType = static_cast<int32_t>(GetBit(br));
    if (st.mbType == MB_INTER || st.mbType == MB_INTER_Q) {
      st.fieldPrediction = static_cast<int32_t>(GetBit(br));
      if (st.fieldPrediction) {
        st.forwardTopFieldReference = static_cast<int32_t>(GetBit(br));
        st.forwardBottomFieldReference = static_cast<int32_t>(GetBit(br));
      }
    }
  }
  // Written for frame-predicted macroblocks too, or Candidate would average vectors because of a
  // flag left from an earlier picture.
  st.fieldFlag[y + 1][x + 1] = st.fieldPrediction;

  // One buffer serves all six blocks, so each goes into the picture before the next is decoded.
  int16_t* blk = c.bs->block;
  if (intra) {
    if (!intraPicture) SetMacroblockVectors(st, x, y, 0, 0);
    for (int i = 0; i < 6; ++i) {
      if (!DecodeIntraBlock(c, i, (st.cbp & (32 >> i)) != 0, useDcVlc)) return false;
      BlockToPicture(c.k->block.put, blk, c.cur, i, x, y, st.dctType);
    }
    return !PastEnd(br);
  }

  if (st.mbType == MB_INTER4V) {
    for (int b = 0; b < 4; ++b) {
      if (!DecodeMotionVector(c, b)) return false;
    }
  } else {
    if (!DecodeMotionVector(c, -1)) return false;
    // The first call filled all four entries; this one replaces 2 and 3, so it has to come second.
    if (st.fieldPrediction && !DecodeMotionVector(c, -2)) return false;
  }
  // The prediction must be in the picture before residuals are added to it; a block whose cbp bit
  // is clear stays pure prediction.
  ReconstructMacroblock(c.k->mc, c.ref, c.cur, x, y, st.vop_rounding_type, MotionOf(st, x, y));
  for (int i = 0; i < 6; ++i) {
    if (!(st.cbp & (32 >> i))) continue;
    if (!DecodeInterBlock(c, i)) return false;
    BlockToPicture(c.k->block.add, blk, c.cur, i, x, y, st.dctType);
  }
  return !PastEnd(br);
}

void TakeFromReference(DecodeContext& c, int first, int last) {
  for (int i = first; i < last; ++i) CopyMacroblock(c, i % c.st->mbWidth, i / c.st->mbWidth);
}

namespace {

void OutputPicture(DecodeContext& c, uint8_t* output, int stride, uint8_t* displayBase) {
  const DecoderState& st = *c.st;
  ColourConverter convert = nullptr;
  int direction = 1;
  if (!LookupOutputFormat(st.outputFormat, c.k->colour, &convert, &direction)) return;
  const int w = st.width, h = st.height;
  // The filter writes to the display buffer so that c.cur stays unfiltered, since later pictures
  // may predict from it.
  if (st.deblockOn) {
    uint8_t* dy = displayBase;
    uint8_t* du = dy + w * h;
    uint8_t* dv = du + ((w * h) >> 2);
    DeblockPicture(c.k->deblock, c.cur.y, c.cur.u, c.cur.v, c.cur.yPitch, dy, du, dv, w, w, h, &st.quantiser[0][0],
                   kQuantStride, st.deblockMask);
    convert(dy, w, du, dv, w / 2, output, w, direction * h, stride);
  } else {
    convert(c.cur.y, c.cur.yPitch, c.cur.u, c.cur.v, c.cur.cPitch, output, w, direction * h, stride);
  }
}

}  // namespace

bool DecodeMvdCode(BitReader& br, const VlcTables& vlc, int* code) {
  const uint32_t b = ShowBits(br, 13);
  if (b >= 4096) {
    FlushBits(br, 1);
    *code = 0;
    return true;
  }
  const VlcEntry* e;
  // The size of b picks the table; the index runs 2..15 in the first, 32..127 in the second and
  // 4..127 in the third.
  if (b >= 512) {
    e = &vlc.mvd[0][b >> 8];
  } else if (b >= 128) {
    e = &vlc.mvd[1][b >> 2];
  } else if (b >= 4) {
    e = &vlc.mvd[2][b];
  } else {
    return false;
  }
  if (e->len == 0) return false;
  // The table length leaves out the sign, which is the next bit: for length 2 it is bit 10 of the
  // 13, and three bits are consumed.
  const int sign = static_cast<int>((b >> (12 - e->len)) & 1);
  FlushBits(br, e->len + 1);
  *code = sign ? -e->value : e->value;
  return true;
}

void PredictMotionVector(const DecoderState& st, int b, int* px, int* py) {
  const int x = st.mbx, y = st.mby;
  int ax, ay, bx, by, cx, cy;
  bool va, vb, vc;
  // Blocks lie as 0 1 over 2 3. Candidates are the left, upper and upper-right neighbours, but
  // block 3 takes the upper-left one, as its upper right is not decoded yet. Vectors of blocks 0
  // to 2 must already be stored when a later block asks for them.
  switch (b) {
    case 0:
      va = Candidate(st, x - 1, y, 1, true, &ax, &ay);
      vb = Candidate(st, x, y - 1, 2, true, &bx, &by);
      vc = Candidate(st, x + 1, y - 1, 2, true, &cx, &cy);
      break;
    case 1:
      va = Candidate(st, x, y, 0, false, &ax, &ay);
      vb = Candidate(st, x, y - 1, 3, true, &bx, &by);
      vc = Candidate(st, x + 1, y - 1, 2, true, &cx, &cy);
      break;
    case 2:
      va = Candidate(st, x - 1, y, 3, true, &ax, &ay);
      vb = Candidate(st, x, y, 0, false, &bx, &by);
      vc = Candidate(st, x, y, 1, false, &cx, &cy);
      break;
    default:
      va = Candidate(st, x, y, 2, false, &ax, &ay);
      vb = Candidate(st, x, y, 0, false, &bx, &by);
      vc = Candidate(st, x, y, 1, false, &cx, &cy);
      break;
  }
  // One candidate not valid counts as 0; with two not valid the third is the prediction (the
  // left one alone in a packet's first row); with none valid the prediction is 0. Past the
  // packet's first row only the picture's edges make a candidate not valid, and there it is 0 in
  // the median even when two of them are (a picture one macroblock wide).
  const bool firstPacketRow = y * st.mbWidth + x - st.packetStart < st.mbWidth;
  // Candidates that are not valid are 0, so the sum is the one valid vector. With 45 macroblocks
  // per row and a packet starting at 50, block 0 of macroblock 51 has only its left neighbour, as
  // 6 and 7 precede the packet.
  if (firstPacketRow && va + vb + vc == 1) {
    *px = ax + bx + cx;
    *py = ay + by + cy;
    return;
  }
  *px = Median(ax, bx, cx);
  *py = Median(ay, by, cy);
}

void PadPlaneEdges(uint8_t* origin, int pitch, int width, int height, int border) {
  for (int r = 0; r < height; ++r) {
    uint8_t* row = origin + r * pitch;
    std::memset(row - border, row[0], border);
    std::memset(row + width, row[width - 1], border);
  }
  const uint8_t* first = origin - border;
  const uint8_t* last = origin + (height - 1) * pitch - border;
  // The sides are filled first so that these copies of whole widened rows fill the corners too.
  for (int r = 1; r <= border; ++r) {
    std::memcpy(origin - r * pitch - border, first, width + 2 * border);
    std::memcpy(origin + (height - 1 + r) * pitch - border, last, width + 2 * border);
  }
}

void ClearFrame(uint8_t* frame, const DecoderState& st) {
  // Both sizes include the borders, and the chroma planes follow luma without a gap, so one fill
  // covers the two.
  const size_t luma = static_cast<size_t>(st.edgedWidth) * st.edgedHeight;
  const size_t chroma = static_cast<size_t>(st.chromaPitch) * st.chromaRows;
  std::memset(frame, 16, luma);
  std::memset(frame + luma, 128, 2 * chroma);
}

void DecodePicture(DecodeContext& c, uint8_t* output, int stride, bool render,
                   uint8_t* displayBase) {
  DecoderState& st = *c.st;
  st.mbx = 0;
  st.mby = 0;
  // Only the starting value: each dquant moves st.quant, and the result carries over to the next
  // macroblock.
  st.quant = st.vop_quant;

  st.packetStart = 0;
  if (st.vop_coded) {
    st.mbDecoded = DecodeMacroblocks(c);
  } else {
    st.mbDecoded = 0;
    TakeFromReference(c, 0, st.mbCount);
  }

  // Done even when nothing is rendered, because motion vectors of a later picture may point into
  // the border.
  PadPlaneEdges(c.cur.y, c.cur.yPitch, st.width, st.height, kLumaBorder);
  PadPlaneEdges(c.cur.u, c.cur.cPitch, st.width / 2, st.height / 2, kChromaBorder);
  PadPlaneEdges(c.cur.v, c.cur.cPitch, st.width / 2, st.height / 2, kChromaBorder);

  if (render) OutputPicture(c, output, stride, displayBase);
}

}  // namespace vuro::decoder
