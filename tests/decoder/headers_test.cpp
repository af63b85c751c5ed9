// Stream headers: legal layer headers in every shape the standard allows decode the same pictures,
// the syntax elements that carry no picture are skipped, and the bit reader stays in its input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder/bits.h"
#include "decoder/headers.h"
#include "decoder/state.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

using Bytes = std::vector<uint8_t>;

size_t FindStartCode(const Bytes& b, uint8_t code, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code) return i;
  }
  return std::string::npos;
}

size_t NextStartCode(const Bytes& b, size_t from) {
  for (size_t i = from; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
  }
  return b.size();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

Bytes UserData(const std::string& text) {
  Bytes b = {0, 0, 1, 0xB2};
  for (char c : text) b.push_back(static_cast<uint8_t>(c));
  return b;
}

class LayerHeaderVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    frames_ = SplitFrames(FfmpegStream(176, 144, 5, "-g 100 -q:v 4"));
    ASSERT_EQ(frames_.size(), 5u);
    Instance dec(176, 144);
    for (const Bytes& f : frames_) {
      ASSERT_EQ(dec.Decode(f), DECODER_OK);
      expected_.push_back(dec.output());
    }
    const auto* st = AlignedRecord<DecoderState>(dec.setup().buffers.state);
    base_.resolution = st->vop_time_increment_resolution;
    base_.fixedRate = st->fixed_vop_rate;
    base_.fixedIncrement = st->fixed_vop_time_increment;
    const Bytes& f0 = frames_[0];
    const size_t vo = FindStartCode(f0, 0x00), vol = FindStartCode(f0, 0x20);
    ASSERT_NE(vo, std::string::npos);
    ASSERT_NE(vol, std::string::npos);
    before_ = Slice(f0, 0, vo);
    after_ = Slice(f0, NextStartCode(f0, vol + 4), f0.size());
  }

  // The stream with its layer header replaced (extra bytes go right after it).
  void ExpectSamePictures(const VolFields& f, const Bytes& extra = {}, const Bytes* rest = nullptr) {
    BitWriter bw;
    WriteVol(bw, f);
    Instance dec(176, 144);
    ASSERT_EQ(dec.Decode(Concat({before_, bw.Bytes(), extra, rest ? *rest : after_})), DECODER_OK);
    EXPECT_EQ(dec.MacroblocksDecoded(), 99);
    EXPECT_EQ(dec.output(), expected_[0]);
    for (size_t i = 1; i < frames_.size(); ++i) {
      ASSERT_EQ(dec.Decode(frames_[i]), DECODER_OK);
      EXPECT_EQ(dec.output(), expected_[i]) << "frame " << i;
    }
  }

  std::vector<Bytes> frames_;
  std::vector<Bytes> expected_;
  VolFields base_;
  Bytes before_, after_;
};

TEST_F(LayerHeaderVariants, OptionalElementsAreRead) {
  struct Variant {
    const char* name;
    void (*change)(VolFields&);
  } variants[] = {
      {"plain", [](VolFields&) {}},
      {"extended_par", [](VolFields& f) { f.aspect = 15; }},
      {"layer_identifier", [](VolFields& f) { f.layerIdentifier = true; }},
      {"version_2_fields", [](VolFields& f) { f.verid = 2; }},
      {"vbv_parameters", [](VolFields& f) { f.volControl = f.vbv = true; }},
      {"control_without_vbv", [](VolFields& f) { f.volControl = true; }},
      {"fixed_rate_30", [](VolFields& f) { f.resolution = 30, f.fixedRate = true, f.fixedIncrement = 17; }},
      {"n_bit_header_of_8_bits", [](VolFields& f) { f.not8Bit = true; }},
      {"everything", [](VolFields& f) {
         f.aspect = 15, f.verid = 2, f.volControl = f.vbv = true, f.fixedRate = true;
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    VolFields f = base_;
    v.change(f);
    ExpectSamePictures(f);
  }
}

TEST_F(LayerHeaderVariants, UserDataIsSkipped) {
  ExpectSamePictures(base_, Concat({UserData("vuro"), UserData("second block")}));
  // After a GOV header as well.
  const size_t gov = FindStartCode(after_, 0xB3);
  ASSERT_NE(gov, std::string::npos);
  const size_t vop = NextStartCode(after_, gov + 4);
  const Bytes rest = Concat({Slice(after_, 0, vop), UserData("gov"), Slice(after_, vop, after_.size())});
  ExpectSamePictures(base_, {}, &rest);
}

TEST_F(LayerHeaderVariants, StuffingByteOfAnAlignedHeaderIsConsumed) {
  // Layer headers that end on a byte boundary are followed by a whole stuffing byte 0x7F.
  int aligned = 0;
  for (int bits = 0; bits < 64; ++bits) {
    VolFields f = base_;
    f.layerIdentifier = bits & 1;
    f.aspect = (bits & 2) ? 15 : 1;
    f.volControl = bits & 4;
    f.vbv = f.volControl && (bits & 8);
    f.verid = (bits & 16) ? 2 : 1;
    f.not8Bit = bits & 32;
    BitWriter bw;
    WriteVol(bw, f);
    if (bw.Bytes().back() != 0x7F) continue;
    ++aligned;
    SCOPED_TRACE(bits);
    ExpectSamePictures(f);
  }
  EXPECT_GT(aligned, 0);
}

constexpr int kMbs = 99;

std::vector<int> DcDiffs(unsigned seed, int range) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-range, range);
  std::vector<int> v(6 * kMbs);
  for (int& x : v) x = d(rng);
  return v;
}

Bytes HandMade(bool withVol, const VopFields& vop, void (*body)(BitWriter&)) {
  BitWriter bw;
  if (withVol) WriteVol(bw, VolFields{});
  WriteVopHeader(bw, vop);
  body(bw);
  return bw.Bytes();
}

TEST(MacroblockLayer, StuffingBetweenMacroblocksChangesNothing) {
  static const std::vector<int> diffs = DcDiffs(3, 40);
  Instance plain(176, 144), stuffed(176, 144);
  const Bytes a = HandMade(true, VopFields{}, [](BitWriter& bw) { WriteDcOnlyIntraPicture(bw, kMbs, diffs, false); });
  const Bytes b = HandMade(true, VopFields{}, [](BitWriter& bw) {
    WriteDcOnlyIntraPicture(bw, kMbs, diffs, false, {0, 1, 1, 50, 98});
  });
  ASSERT_EQ(plain.Decode(a), DECODER_OK);
  ASSERT_EQ(stuffed.Decode(b), DECODER_OK);
  EXPECT_EQ(stuffed.MacroblocksDecoded(), kMbs);
  EXPECT_EQ(plain.output(), stuffed.output());
  // In a P picture the macroblock after the stuffing starts with its not_coded bit again.
  VopFields p;
  p.codingType = 1;
  ASSERT_EQ(stuffed.Decode(HandMade(false, p, [](BitWriter& bw) { WriteNotCodedPicture(bw, kMbs, {0, 7, 7, 98}); })),
            DECODER_OK);
  EXPECT_EQ(stuffed.MacroblocksDecoded(), kMbs);
  EXPECT_EQ(plain.output(), stuffed.output());
}

TEST(MacroblockLayer, NotCodedPictureCopiesTheReference) {
  static const std::vector<int> diffs = DcDiffs(4, 30);
  Instance dec(176, 144);
  ASSERT_EQ(dec.Decode(HandMade(true, VopFields{}, [](BitWriter& bw) { WriteDcOnlyIntraPicture(bw, kMbs, diffs, false); })),
            DECODER_OK);
  const Bytes first = dec.output();
  VopFields n;
  n.codingType = 1;
  n.coded = false;
  ASSERT_EQ(dec.Decode(HandMade(false, n, [](BitWriter&) {})), DECODER_OK);
  EXPECT_EQ(dec.output(), first);
}

TEST(MacroblockLayer, QuantiserZeroReadsAsOne) {
  static const std::vector<int> diffs = DcDiffs(5, 60);
  Bytes out[2];
  for (int q = 0; q < 2; ++q) {
    VopFields v;
    v.quant = q;
    Instance dec(176, 144);
    ASSERT_EQ(dec.Decode(HandMade(true, v, [](BitWriter& bw) { WriteDcOnlyIntraPicture(bw, kMbs, diffs, false); })),
              DECODER_OK);
    EXPECT_EQ(dec.MacroblocksDecoded(), kMbs);
    out[q] = dec.output();
  }
  EXPECT_EQ(out[0], out[1]);
}

TEST(MacroblockLayer, IntraDcCodedAsCoefficientAboveTheThreshold) {
  // intra_dc_vlc_thr t codes the DC as the first coefficient event once the quantiser reaches
  // 13, 15, ... 23 (t = 1..6), always for 7, never for 0.
  struct {
    int thr, quant;
    bool asCoefficient;
  } cases[] = {{7, 4, true}, {1, 12, false}, {1, 13, true}, {3, 16, false},
               {3, 17, true}, {6, 22, false}, {6, 23, true}, {0, 31, false}};
  static const std::vector<int> diffs = DcDiffs(6, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.thr) + "/" + std::to_string(c.quant));
    VopFields sizes, test;
    sizes.quant = test.quant = c.quant;
    test.dcThreshold = c.thr;
    Instance a(176, 144), b(176, 144);
    ASSERT_EQ(a.Decode(HandMade(true, sizes, [](BitWriter& bw) { WriteDcOnlyIntraPicture(bw, kMbs, diffs, false); })),
              DECODER_OK);
    const bool coefficient = c.asCoefficient;
    BitWriter bw;
    WriteVol(bw, VolFields{});
    WriteVopHeader(bw, test);
    WriteDcOnlyIntraPicture(bw, kMbs, diffs, coefficient);
    ASSERT_EQ(b.Decode(bw.Bytes()), DECODER_OK);
    EXPECT_EQ(a.MacroblocksDecoded(), kMbs);
    EXPECT_EQ(b.MacroblocksDecoded(), kMbs);
    EXPECT_EQ(a.output(), b.output());
  }
}

TEST(HeaderFields, QuantiserMatrixListEndsAtAZero) {
  const Bytes bits = {8, 16, 0, 99};
  BitReader br;
  BitReaderInit(br, bits.data(), bits.size());
  uint8_t m[64];
  for (uint8_t& v : m) v = 1;
  LoadQuantMatrix(br, m);
  EXPECT_EQ(br.pos, 24u);
  EXPECT_EQ(m[0], 8);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(m[i], 16) << i;
  // A full list of 64 values has no terminating zero.
  Bytes full(65);
  for (int i = 0; i < 64; ++i) full[i] = static_cast<uint8_t>(i + 1);
  BitReaderInit(br, full.data(), full.size());
  LoadQuantMatrix(br, m);
  EXPECT_EQ(br.pos, 64u * 8);
  EXPECT_EQ(m[kZigzagScan[63]], 64);
  EXPECT_EQ(m[kZigzagScan[2]], 3);
}

TEST(HeaderFields, TimeIncrementWidth) {
  const int cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {15, 4}, {16, 4}, {17, 5}, {25, 5}, {30, 5},
                          {1000, 10}, {30000, 15}, {65535, 16}};
  for (const auto& c : cases) EXPECT_EQ(TimeIncrementBits(c[0]), c[1]) << c[0];
}

TEST(BitReader, StaysInsideItsInput) {
  const Bytes data = {0xA5, 0x7F, 0x00, 0x00, 0x01, 0xB6};
  BitReader br;
  BitReaderInit(br, data.data(), 2);  // only the first two bytes are the input
  EXPECT_EQ(ShowBits(br, 16), 0xA57Fu);
  EXPECT_EQ(ShowBits(br, 24), 0xA57F00u);
  FlushBits(br, 12);
  EXPECT_EQ(ShowBits(br, 12), 0xF00u);
  FlushBits(br, 4);
  EXPECT_FALSE(PastEnd(br));
  EXPECT_EQ(GetBits(br, 8), 0u);
  EXPECT_TRUE(PastEnd(br));
  // Stuffing and start codes.
  BitReaderInit(br, data.data(), data.size());
  FlushBits(br, 8);
  EXPECT_TRUE(StuffingThenStartCode(br));  // 0x7F, then 00 00 01
  NextStartCode(br);
  EXPECT_EQ(br.pos, 16u);
  NextStartCode(br);  // no stuffing byte here
  EXPECT_EQ(br.pos, 16u);
  BitReaderInit(br, data.data(), data.size());
  FlushBits(br, 9);  // the rest of 0x7F is seven ones: not stuffing, which begins with a zero
  EXPECT_FALSE(StuffingThenStartCode(br));
  const Bytes tail = {0x34};  // 0011 0100: after 5 bits, "100" is not stuffing; after 4, "0100" no
  BitReaderInit(br, tail.data(), tail.size());
  FlushBits(br, 4);
  EXPECT_FALSE(StuffingThenStartCode(br));
  const Bytes end = {0x37};  // 0011 0111: after 4 bits "0111" is stuffing and the data end
  BitReaderInit(br, end.data(), end.size());
  FlushBits(br, 4);
  EXPECT_TRUE(StuffingThenStartCode(br));
}

}  // namespace
}  // namespace vuro::decoder::test
