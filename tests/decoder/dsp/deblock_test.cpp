#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/deblock/deblock.h"

namespace vuro::decoder {
namespace {

// Four rows of 16 pixels around the vertical edge at x = 8; `line` goes into row 0 at x = 4..11.
struct Band {
  uint8_t px[4 * 16];
  Band(const int line[8], uint8_t outside, bool noisyRest) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 16; ++c) px[r * 16 + c] = noisyRest && r > 0 ? static_cast<uint8_t>((c % 2) * 100 + r) : outside;
    }
    for (int k = 0; k < 8; ++k) px[4 + k] = static_cast<uint8_t>(line[k]);
  }
};

const int32_t kQuant12[2] = {12, 12};
const int32_t kQuant11[2] = {11, 11};
const int32_t kQuant4[2] = {4, 4};

TEST(Deblock, DefaultModeMovesTheEdgePair) {
  const int line[8] = {10, 10, 10, 10, 40, 40, 40, 40};
  // Three noisy rows keep the band below the flatness count, so the default mode applies.
  Band b(line, 10, true);
  DeblockHorizontal(b.px, 16, 16, kQuant12, false);
  EXPECT_EQ(b.px[7], 17);
  EXPECT_EQ(b.px[8], 33);
  EXPECT_EQ(b.px[6], 10);
  EXPECT_EQ(b.px[9], 40);

  Band c(line, 10, true);
  DeblockHorizontal(c.px, 16, 16, kQuant11, false);
  EXPECT_EQ(c.px[7], 10);
  EXPECT_EQ(c.px[8], 40);
}

TEST(Deblock, DefaultModeAcrossAHorizontalEdge) {
  // Columns 0..2 carry the example, columns 3..7 alternate so the group is not flat.
  constexpr int kPitch = 8;
  uint8_t px[10 * kPitch];
  const int line[8] = {10, 10, 10, 10, 40, 40, 40, 40};
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 8; ++c) px[r * kPitch + c] = c < 3 ? static_cast<uint8_t>(line[std::clamp(r - 1, 0, 7)])
                                                           : static_cast<uint8_t>(((r + c) % 2) * 100);
  }
  DeblockVertical(px + 5 * kPitch, 8, kPitch, kQuant12, false);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(px[4 * kPitch + c], 17) << c;
    EXPECT_EQ(px[5 * kPitch + c], 33) << c;
  }
}

TEST(Deblock, FlatSegmentsTakeTheLowPass) {
  const int equal[8] = {90, 90, 90, 90, 90, 90, 90, 90};
  Band flat(equal, 90, false);
  Band before = flat;
  DeblockHorizontal(flat.px, 16, 16, kQuant4, false);
  EXPECT_EQ(0, std::memcmp(flat.px, before.px, sizeof flat.px));

  const int step[8] = {10, 10, 10, 10, 12, 12, 12, 12};
  const int smoothed[8] = {10, 10, 11, 11, 11, 12, 12, 12};
  Band b(step, 0, false);
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 8; ++k) b.px[r * 16 + 4 + k] = static_cast<uint8_t>(step[k]);
    b.px[r * 16 + 3] = 10;   // s-1 within QP of s0: taken as p0
    b.px[r * 16 + 12] = 60;  // s8 far from s7: p9 is s7
  }
  DeblockHorizontal(b.px, 16, 16, kQuant4, false);
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 8; ++k) EXPECT_EQ(b.px[r * 16 + 4 + k], smoothed[k]) << r << "," << k;
  }
}

// A blocky picture: every 8x8 block a level of its own plus noise of a block-dependent size, so
// both modes occur.
struct Picture {
  int w, h, pitch;
  std::vector<uint8_t> y, u, v;
  Picture(int width, int height, uint32_t seed) : w(width), h(height), pitch(width + 64) {
    y.resize(static_cast<size_t>(pitch) * h);
    u.resize(static_cast<size_t>(pitch / 2) * (h / 2));
    v.resize(u.size());
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<uint8_t>& p, int pw, int ph, int pp) {
      std::vector<int> level((pw / 8 + 1) * (ph / 8 + 1)), noise(level.size());
      for (size_t i = 0; i < level.size(); ++i) level[i] = 60 + static_cast<int>(rng() % 120), noise[i] = rng() % 3 == 0 ? 20 : 2;
      for (int r = 0; r < ph; ++r) {
        for (int c = 0; c < pw; ++c) {
          const size_t b = static_cast<size_t>(r / 8) * (pw / 8 + 1) + c / 8;
          p[r * pp + c] = static_cast<uint8_t>(level[b] + static_cast<int>(rng() % noise[b]));
        }
      }
    };
    fill(y, w, h, pitch);
    fill(u, w / 2, h / 2, pitch / 2);
    fill(v, w / 2, h / 2, pitch / 2);
  }
};

struct Shown {
  std::vector<uint8_t> y, u, v;
  Shown(const Picture& p, int mask, const std::vector<int32_t>& quant, int quantStride)
      : y(static_cast<size_t>(p.w) * p.h), u(y.size() / 4), v(y.size() / 4) {
    DeblockPicture(Kernels().deblock, p.y.data(), p.u.data(), p.v.data(), p.pitch, y.data(), u.data(), v.data(), p.w, p.w, p.h,
                   quant.data(), quantStride, mask);
  }
};

// Which pixels of a plane differ from the unfiltered copy: their columns and rows mod 8.
struct Changes {
  bool any = false, nearVertical = true, nearHorizontal = true;
};

Changes Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  Changes c;
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      if (a[r * w + x] == b[r * w + x]) continue;
      c.any = true;
      c.nearVertical = c.nearVertical && x >= 4 && x < w - 4;
      c.nearHorizontal = c.nearHorizontal && r >= 4 && r < h - 4;
    }
  }
  return c;
}

TEST(Deblock, MaskBitsSelectPlanesAndEdgeDirections) {
  constexpr int kW = 64, kH = 48, kStride = 46;
  const Picture pic(kW, kH, 1107);
  std::vector<int32_t> quant(36 * kStride, 16);
  const Shown plain(pic, 0, quant, kStride);
  // Mask 0 is a plain copy of the picture.
  for (int r = 0; r < kH; ++r) ASSERT_EQ(0, std::memcmp(&plain.y[r * kW], &pic.y[r * pic.pitch], kW));
  for (int r = 0; r < kH / 2; ++r) {
    ASSERT_EQ(0, std::memcmp(&plain.u[r * kW / 2], &pic.u[r * pic.pitch / 2], kW / 2));
    ASSERT_EQ(0, std::memcmp(&plain.v[r * kW / 2], &pic.v[r * pic.pitch / 2], kW / 2));
  }

  struct Case {
    int mask;
    bool luma, chroma, vertical, horizontal;
  };
  for (const Case c : {Case{1, true, false, true, false}, Case{2, true, false, false, true},
                       Case{4, false, true, true, false}, Case{8, false, true, false, true},
                       Case{3, true, false, true, true}, Case{12, false, true, true, true},
                       Case{16, false, false, false, false}, Case{32, false, false, false, false},
                       Case{48, false, false, false, false}}) {
    const Shown s(pic, c.mask, quant, kStride);
    const Changes y = Compare(plain.y, s.y, kW, kH);
    const Changes u = Compare(plain.u, s.u, kW / 2, kH / 2);
    const Changes v = Compare(plain.v, s.v, kW / 2, kH / 2);
    EXPECT_EQ(y.any, c.luma) << "mask " << c.mask;
    EXPECT_EQ(u.any, c.chroma) << "mask " << c.mask;
    EXPECT_EQ(v.any, c.chroma) << "mask " << c.mask;
    for (const Changes* p : {&y, &u, &v}) {
      if (!p->any) continue;
      // Only vertical edges: nothing within four columns of the plane's sides changes.
      if (c.vertical && !c.horizontal) {
        EXPECT_TRUE(p->nearVertical) << "mask " << c.mask;
      }
      if (c.horizontal && !c.vertical) {
        EXPECT_TRUE(p->nearHorizontal) << "mask " << c.mask;
      }
    }
  }
  // Mask 63 is all four edge kinds together.
  const Shown all(pic, 63, quant, kStride), fifteen(pic, 15, quant, kStride);
  EXPECT_EQ(all.y, fifteen.y);
  EXPECT_EQ(all.u, fifteen.u);
  EXPECT_EQ(all.v, fifteen.v);
}

TEST(Deblock, SmallestPictureFiltersOnlyItsInnerEdges) {
  const Picture pic(16, 16, 5);
  std::vector<int32_t> quant(36 * 46, 31);
  const Shown plain(pic, 0, quant, 46), filtered(pic, 15, quant, 46);
  for (int r = 0; r < 16; ++r) {
    for (int x = 0; x < 16; ++x) {
      if (plain.y[r * 16 + x] != filtered.y[r * 16 + x]) {
        EXPECT_TRUE((x >= 4 && x < 12) || (r >= 4 && r < 12)) << x << "," << r;
      }
    }
  }
  // Chroma planes are 8 x 8: no inner edge at all.
  EXPECT_EQ(plain.u, filtered.u);
  EXPECT_EQ(plain.v, filtered.v);
}

TEST(Deblock, QuantiserComesFromTheMacroblockAfterTheEdge) {
  // A step of 30 at x = 16: filtered with QP 12 (|a0| = 90 < 96), not with QP 11.
  for (int32_t qp : {11, 12}) {
    uint8_t px[4 * 32];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 32; ++c) px[r * 32 + c] = r == 0 ? (c < 16 ? 10 : 40) : static_cast<uint8_t>((c % 2) * 100);
    }
    const int32_t quant[2] = {1, qp};  // macroblock 0 left of the edge, 1 right of it
    DeblockHorizontal(px, 32, 32, quant, false);
    EXPECT_EQ(px[15], qp == 12 ? 17 : 10);
  }
}

TEST(Deblock, CopyRowsMovesWholeGroupsOfEight) {
  uint8_t src[3 * 20], dst[3 * 24];
  for (int i = 0; i < 60; ++i) src[i] = static_cast<uint8_t>(i + 1);
  std::memset(dst, 0, sizeof dst);
  CopyRows(src, 20, dst, 24, 20, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 24; ++c) EXPECT_EQ(dst[r * 24 + c], c < 16 ? src[r * 20 + c] : 0) << r << "," << c;
  }
}

}  // namespace
}  // namespace vuro::decoder
