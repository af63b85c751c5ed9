// Motion vectors: the wrap into the f-code's range, the residual bits of larger f-codes, and the
// candidate a field-predicted neighbour offers. The common cases are covered bit for bit by the
// golden decodes; these are the corners that ffmpeg's streams rarely reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/picture.h"
#include "decoder/state.h"
#include "decoder/tables.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

const char* MvdCode(int magnitude) {
  for (int i = 0; i < kMvdCodes.count; ++i) {
    if (kMvdCodes.codes[i].value == magnitude) return kMvdCodes.codes[i].bits;
  }
  return "";
}

void PutMvd(BitWriter& bw, int code) {
  bw.PutBits(MvdCode(code < 0 ? -code : code));
  if (code) bw.Put(code < 0, 1);
}

// A P picture: the first macroblocks move with the given difference codes (and residual bits of
// `rbits` width), the rest are not coded.
std::vector<uint8_t> MovingPicture(int fcode, const std::vector<std::array<int, 4>>& mbs, int rbits) {
  BitWriter bw;
  VopFields p;
  p.codingType = 1;
  p.fcode = fcode;
  WriteVopHeader(bw, p);
  for (int mb = 0; mb < 99; ++mb) {
    if (mb >= static_cast<int>(mbs.size())) {
      bw.Put(1, 1);
      continue;
    }
    bw.PutBits("0111");  // coded, inter without coefficients
    const auto& m = mbs[static_cast<size_t>(mb)];
    PutMvd(bw, m[0]);
    if (rbits && m[0]) bw.Put(static_cast<uint32_t>(m[1]), rbits);
    PutMvd(bw, m[2]);
    if (rbits && m[2]) bw.Put(static_cast<uint32_t>(m[3]), rbits);
  }
  bw.Stuff();
  return bw.Bytes();
}

TEST(MotionVectors, WrapIntoTheRangeAndReadResidualBits) {
  BitWriter vol;
  WriteVol(vol, VolFields{});
  BitWriter ib;
  WriteVopHeader(ib, VopFields{});
  WriteDcOnlyIntraPicture(ib, 99, std::vector<int>(6 * 99, 3), false);
  std::vector<uint8_t> key = vol.Bytes();
  const std::vector<uint8_t> i = ib.Bytes();
  key.insert(key.end(), i.begin(), i.end());

  Instance dec(176, 144);
  ASSERT_EQ(dec.Decode(key), DECODER_OK);
  const auto& st = *AlignedRecord<DecoderState>(dec.setup().buffers.state);
  // f-code 1: 0 + 31 = 31, then 31 + 2 wraps to -31; 0 - 32 = -32, then -32 - 1 wraps to 31.
  ASSERT_EQ(dec.Decode(MovingPicture(1, {{31, 0, -32, 0}, {2, 0, -1, 0}}, 0)), DECODER_OK);
  EXPECT_EQ(dec.MacroblocksDecoded(), 99);
  EXPECT_EQ(st.vectors[1][1].x[0], 31);
  EXPECT_EQ(st.vectors[1][1].y[3], -32);
  EXPECT_EQ(st.vectors[1][2].x[0], -31);
  EXPECT_EQ(st.vectors[1][2].y[0], 31);
  // f-code 2: code 3 with residual 1 is a difference of (3 - 1) * 2 + 1 + 1 = 6.
  ASSERT_EQ(dec.Decode(MovingPicture(2, {{3, 1, -3, 0}}, 1)), DECODER_OK);
  EXPECT_EQ(dec.MacroblocksDecoded(), 99);
  EXPECT_EQ(st.vectors[1][1].x[0], 6);
  EXPECT_EQ(st.vectors[1][1].y[0], -5);
}

TEST(MotionVectors, FieldPredictedNeighbourOffersTheMeanOfItsFields) {
  auto st = std::make_unique<DecoderState>();
  std::memset(st.get(), 0, sizeof *st);
  st->mbWidth = 3;
  st->mbx = 1;
  st->mby = 0;  // first row: block 0 takes the left candidate alone
  struct {
    int top, bottom, offered;
  } cases[] = {{2, 3, 3}, {3, 4, 3}, {-1, -2, -1}, {0, 0, 0}, {-3, 2, -1}};
  for (const auto& c : cases) {
    BlockVectors& left = st->vectors[1][1];
    left.x[0] = left.x[1] = c.top;
    left.x[2] = left.x[3] = c.bottom;
    // Vertical field components are kept doubled.
    left.y[0] = left.y[1] = 2 * c.top;
    left.y[2] = left.y[3] = 2 * c.bottom;
    st->fieldFlag[1][1] = 1;
    int px = 99, py = 99;
    PredictMotionVector(*st, 0, &px, &py);
    EXPECT_EQ(px, c.offered) << c.top << "/" << c.bottom;
    EXPECT_EQ(py, c.top + c.bottom);
    // Without the field flag the neighbour's block 1 is the candidate.
    st->fieldFlag[1][1] = 0;
    PredictMotionVector(*st, 0, &px, &py);
    EXPECT_EQ(px, c.top);
  }
}

TEST(Padding, EveryBorderPixelTakesTheNearestPicturePixel) {
  const int w = 16, h = 16, border = 32, pitch = w + 2 * border;
  std::vector<uint8_t> plane(static_cast<size_t>(pitch) * (h + 2 * border), 0);
  uint8_t* origin = plane.data() + border * pitch + border;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) origin[y * pitch + x] = static_cast<uint8_t>(10 + y * 16 + x);
  }
  PadPlaneEdges(origin, pitch, w, h, border);
  for (int y = -border; y < h + border; ++y) {
    for (int x = -border; x < w + border; ++x) {
      const int cy = std::min(std::max(y, 0), h - 1), cx = std::min(std::max(x, 0), w - 1);
      ASSERT_EQ(origin[y * pitch + x], origin[cy * pitch + cx]) << x << "," << y;
    }
  }
  EXPECT_EQ(plane[0], 10);
}

}  // namespace
}  // namespace vuro::decoder::test
