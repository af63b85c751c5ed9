// The first open in a process defaults the time increment resolution to 15 (a 4-bit increment)
// until a layer header arrives; later instances start at 0 (a 1-bit increment). Its own binary,
// so that this test's instance is the process's first.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

std::vector<uint8_t> PictureWithoutLayerHeader(int timeBits, const std::vector<int>& diffs) {
  BitWriter bw;
  VopFields v;
  v.timeBits = timeBits;
  v.timeIncrement = 1;
  WriteVopHeader(bw, v);
  WriteDcOnlyIntraPicture(bw, 99, diffs, false);
  return bw.Bytes();
}

TEST(FirstOpen, TimeIncrementWidthWithoutALayerHeader) {
  std::mt19937 rng(9);
  std::vector<int> diffs(6 * 99);
  for (int& d : diffs) d = static_cast<int>(rng() % 61) - 30;

  Instance first(176, 144);
  ASSERT_EQ(first.Decode(PictureWithoutLayerHeader(4, diffs)), DECODER_OK);
  EXPECT_EQ(first.MacroblocksDecoded(), 99);

  Instance second(176, 144);
  ASSERT_EQ(second.Decode(PictureWithoutLayerHeader(1, diffs)), DECODER_OK);
  EXPECT_EQ(second.MacroblocksDecoded(), 99);
  EXPECT_EQ(first.output(), second.output());

  // The same picture behind a layer header decodes alike in any instance.
  BitWriter bw;
  WriteVol(bw, VolFields{});
  std::vector<uint8_t> frame = bw.Bytes();
  const std::vector<uint8_t> vop = PictureWithoutLayerHeader(5, diffs);
  frame.insert(frame.end(), vop.begin(), vop.end());
  Instance third(176, 144);
  ASSERT_EQ(third.Decode(frame), DECODER_OK);
  EXPECT_EQ(third.output(), first.output());
}

}  // namespace
}  // namespace vuro::decoder::test
