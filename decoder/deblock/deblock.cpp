/*
 * Makes a deblocked copy of a picture, one plane after the other in bands of four rows.
 * DeblockPicture copies a band, filters across its vertical edges, and then filters the horizontal
 * edge four rows above the band, which needs the band's first row. Both edge filters count nearly
 * equal neighbours with FlatPairs, then smooth a flat segment with LowPass or correct only the two
 * samples at the edge with DefaultMode. They work in place on the destination, so later edges see
 * samples changed by earlier ones, and the order is part of the result.
 */
#include "decoder/deblock/deblock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vuro::decoder {

namespace {

inline uint8_t Sat8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Low-pass over p0, s0..s7, p9 (the ends repeated outwards), weights 1 1 2 2 4 2 2 1 1.
// s[-1] and s[8] are read through `step`; p0/p9 are the outer samples already chosen.
void LowPass(uint8_t* s0, int step, int p0, int p9) {
  // The samples are copied out first, so each output is computed from unfiltered input even though
  // s0 is overwritten. Sample n sits at v[n + 5], under the centre weight 4.
  int v[18];
  for (int k = 0; k < 5; ++k) v[k] = p0;
  for (int k = 0; k < 8; ++k) v[5 + k] = s0[k * step];
  for (int k = 13; k < 18; ++k) v[k] = p9;
  static constexpr int kWeights[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  for (int n = 0; n < 8; ++n) {
    // The weights add up to 16 and the 8 rounds to nearest. A step of 10 | 20 with matching ends
    // becomes 14 | 16 at the edge.
    int sum = 8;
    for (int k = 0; k < 9; ++k) sum += kWeights[k] * v[n + 1 + k];
    s0[n * step] = Sat8(sum >> 4);
  }
}

// The default mode on one line across the edge (s3 | s4), samples `step` apart.
void DefaultMode(uint8_t* s0, int step, int qp) {
  const int s[8] = {s0[0],        s0[step],     s0[2 * step], s0[3 * step],
                    s0[4 * step], s0[5 * step], s0[6 * step], s0[7 * step]};
  // a0 measures the step across the edge; a1 and a2 apply the same weights inside the blocks on
  // either side. A step that is large against the quantiser is taken as picture content and left
  // alone.
  const int a0 = 2 * (s[2] - s[5]) - 5 * (s[3] - s[4]);
  if (std::abs(a0) >= 8 * qp) return;
  const int a1 = 2 * (s[0] - s[3]) - 5 * (s[1] - s[2]);
  const int a2 = 2 * (s[4] - s[7]) - 5 * (s[5] - s[6]);
  const int a12 = std::abs(a1) < std::abs(a2) ? std::abs(a1) : std::abs(a2);
  // Only the part of the step that exceeds the calmer side is corrected. With 10 | 20 and qp 4, a0
  // is 30, a1 and a2 are 0, d is 182 >> 6 = 2, and the edge becomes 12 | 18.
  int d = (5 * (std::abs(a0) - a12) + 32) >> 6;
  if (d <= 0) return;
  const int diff = s[3] - s[4];
  const int q = diff / 2;
  if (q == 0) return;
  // A plain step gives a0 and diff opposite signs, because a0 contains -5 * diff. With equal signs
  // the correction is dropped.
  if ((a0 > 0 && diff > 0) || (a0 < 0 && diff < 0)) return;
  // Limiting d to half the difference keeps the two samples from crossing, so the results stay
  // between the old values and need no clamp.
  if (d > std::abs(q)) d = std::abs(q);
  if (q < 0) d = -d;
  s0[3 * step] = static_cast<uint8_t>(s[3] - d);
  s0[4 * step] = static_cast<uint8_t>(s[4] + d);
}

// Counts the neighbouring pairs, out of seven, that differ by at most 1; the pair across the edge
// is one of them.
inline int FlatPairs(const uint8_t* s0, int step) {
  int n = 0;
  for (int k = 0; k < 7; ++k) n += std::abs(s0[k * step] - s0[(k + 1) * step]) <= 1;
  return n;
}

}  // namespace

void CopyRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width, int rows) {
  const int bytes = width / 8 * 8;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(dst + static_cast<long>(r) * dstPitch, src + static_cast<long>(r) * srcPitch, bytes);
  }
}

// Edges run left to right: the one at x writes up to x + 3, which is the outer sample s[-1] of the
// next edge.
void DeblockHorizontal(uint8_t* row, int width, int pitch, const int32_t* quantRow, bool chroma) {
  for (int x = 8; x < width; x += 8) {
    const int qp = quantRow[chroma ? x / 8 : x / 16];
    int flat = 0;
    for (int r = 0; r < 4; ++r) flat += FlatPairs(row + r * pitch + x - 4, 1);
    // The count reaches at most 28, seven pairs in each of four rows.
    if (flat >= 16) {
      const uint8_t* first = row + x - 4;
      // The first row alone decides for all four. A flat segment with too large a step is left
      // unfiltered and does not fall back to DefaultMode.
      if (std::abs(first[0] - first[7]) >= 2 * qp) continue;
      for (int r = 0; r < 4; ++r) {
        uint8_t* s = row + r * pitch + x - 4;
        // An outer sample that differs by qp or more is replaced by the end sample, which keeps
        // unrelated detail out of the low-pass.
        const int p0 = std::abs(s[-1] - s[0]) < qp ? s[-1] : s[0];
        const int p9 = std::abs(s[8] - s[7]) < qp ? s[8] : s[7];
        LowPass(s, 1, p0, p9);
      }
    } else {
      for (int r = 0; r < 4; ++r) DefaultMode(row + r * pitch + x - 4, 1, qp);
    }
  }
}

// Differs from DeblockHorizontal in more than direction: a segment is eight columns, more than 32
// of 56 pairs must be flat, every column must pass the step test, and the limits include equality.
// Sharing one routine would change the output.
void DeblockVertical(uint8_t* below, int width, int pitch, const int32_t* quantRow, bool chroma) {
  uint8_t* top = below - 4 * pitch;  // s0 of every column
  for (int x = 0; x + 8 <= width; x += 8) {
    const int qp = quantRow[chroma ? x / 8 : x / 16];
    int flat = 0;
    for (int c = x; c < x + 8; ++c) flat += FlatPairs(top + c, pitch);
    if (flat > 32) {
      bool small = true;
      for (int c = x; c < x + 8 && small; ++c) small = std::abs(top[c] - top[c + 7 * pitch]) <= 2 * qp;
      if (!small) continue;
      for (int c = x; c < x + 8; ++c) {
        uint8_t* s = top + c;
        const int before = s[-pitch], after = s[8 * pitch];
        const int p0 = std::abs(before - s[0]) <= qp ? before : s[0];
        const int p9 = std::abs(after - s[7 * pitch]) <= qp ? after : s[7 * pitch];
        LowPass(s, pitch, p0, p9);
      }
    } else {
      for (int c = x; c < x + 8; ++c) DefaultMode(top + c, pitch, qp);
    }
  }
}

void DeblockPicture(const DeblockKernels& k, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int srcPitch,
                    uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, int width,
                    int height, const int32_t* quant, int quantStride, int mask) {
  struct Plane {
    const uint8_t* src;
    uint8_t* dst;
    int sp, dp, w, h;
    bool chroma;
  };
  const Plane planes[3] = {
      {srcY, dstY, srcPitch, dstPitch, width, height, false},
      {srcU, dstU, srcPitch / 2, dstPitch / 2, width / 2, height / 2, true},
      {srcV, dstV, srcPitch / 2, dstPitch / 2, width / 2, height / 2, true},
  };
  for (const Plane& p : planes) {
    // The mask bits name the direction of the edge and the kernels the direction of filtering, so
    // the vertical-edge bit selects k.horizontal.
    const int vBit = p.chroma ? DEBLOCK_CHROMA_VERTICAL : DEBLOCK_LUMA_VERTICAL;
    const int hBit = p.chroma ? DEBLOCK_CHROMA_HORIZONTAL : DEBLOCK_LUMA_HORIZONTAL;
    const int mbShift = p.chroma ? 3 : 4;
    for (int r = 0; r < p.h; r += 4) {
      const int bandRows = p.h - r < 4 ? p.h - r : 4;
      k.copyRows(p.src + static_cast<long>(r) * p.sp, p.sp, p.dst + static_cast<long>(r) * p.dp,
               p.dp, p.w, bandRows);
      const int32_t* quantRow = quant + (r >> mbShift) * quantStride;
      // The kernel always touches four rows, so a shorter last band is only copied.
      if ((mask & vBit) && bandRows == 4) {
        k.horizontal(p.dst + static_cast<long>(r) * p.dp, p.w, p.dp, quantRow, p.chroma);
      }
      // The edge lies at r - 4 because filtering it reads row r, which has just been copied. Band
      // 12 therefore handles edge 8, and band 4 is skipped since its edge is the top of the plane.
      // Row r and the edge lie in the same macroblock row, so quantRow fits both.
      if ((mask & hBit) && r - 4 > 0 && (r - 4) % 8 == 0) {
        k.vertical(p.dst + static_cast<long>(r - 4) * p.dp, p.w, p.dp, quantRow, p.chroma);
      }
    }
  }
}

// The level is ignored, as the plain kernels serve all of them. DeblockPicture calls through these
// slots, so they must be set before it runs.
void InitDeblockKernels(DeblockKernels& k, int) {
  k.horizontal = DeblockHorizontal;
  k.vertical = DeblockVertical;
  k.copyRows = CopyRows;
}

}  // namespace vuro::decoder
