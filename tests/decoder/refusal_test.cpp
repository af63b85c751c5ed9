// Streams with tools the decoder does not have are refused with their result code, before any
// picture is touched: both reference pictures stay as they were, and the pictures of a refused
// layer are refused too until a layer header the decoder can use arrives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

constexpr int kW = 176, kH = 144, kMbs = (kW / 16) * (kH / 16);

std::vector<int> RandomDcDiffs(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-20, 20);
  std::vector<int> v(6 * kMbs);
  for (int& x : v) x = d(rng);
  return v;
}

// A layer header (or none) followed by one picture.
std::vector<uint8_t> Frame(const VolFields* vol, const VopFields& vop, unsigned seed = 1) {
  BitWriter bw;
  if (vol) WriteVol(bw, *vol);
  WriteVopHeader(bw, vop);
  if (vop.coded) {
    if (vop.codingType == 0) {
      WriteDcOnlyIntraPicture(bw, kMbs, RandomDcDiffs(seed), false);
    } else {
      WriteNotCodedPicture(bw, kMbs, {});
    }
  }
  return bw.Bytes();
}

VopFields IVop() { return VopFields{}; }
VopFields PVop() {
  VopFields v;
  v.codingType = 1;
  return v;
}

struct LayerCase {
  const char* name;
  VolFields vol;
  DecoderResult expected;
};

VolFields With(void (*change)(VolFields&)) {
  VolFields f;
  change(f);
  return f;
}

const LayerCase kLayerCases[] = {
    {"binary_shape", With([](VolFields& f) { f.shape = 1; }), DECODER_UNSUPPORTED_SHAPE},
    {"binary_only_shape", With([](VolFields& f) { f.shape = 2; }), DECODER_UNSUPPORTED_SHAPE},
    {"grayscale_shape", With([](VolFields& f) { f.shape = 3, f.verid = 2; }), DECODER_UNSUPPORTED_SHAPE},
    {"partitioned_interlaced", With([](VolFields& f) { f.dataPartitioned = true, f.interlaced = true; }),
     DECODER_UNSUPPORTED_TOOL},
    {"scalability", With([](VolFields& f) { f.scalability = true; }), DECODER_UNSUPPORTED_SCALABILITY},
    {"complexity_estimation", With([](VolFields& f) { f.complexityDisable = false; }),
     DECODER_UNSUPPORTED_COMPLEXITY},
    {"static_sprite", With([](VolFields& f) { f.spriteEnable = 1; }), DECODER_UNSUPPORTED_TOOL},
    {"gmc", With([](VolFields& f) { f.verid = 2, f.spriteEnable = 2; }), DECODER_UNSUPPORTED_TOOL},
    {"obmc", With([](VolFields& f) { f.obmcDisable = false; }), DECODER_UNSUPPORTED_TOOL},
    {"quarter_sample", With([](VolFields& f) { f.verid = 2, f.quarterSample = true; }),
     DECODER_UNSUPPORTED_TOOL},
    {"newpred", With([](VolFields& f) { f.verid = 2, f.newpred = true; }), DECODER_UNSUPPORTED_TOOL},
    {"reduced_resolution", With([](VolFields& f) { f.verid = 2, f.reducedResolution = true; }),
     DECODER_UNSUPPORTED_TOOL},
    {"twelve_bit", With([](VolFields& f) { f.not8Bit = true, f.bitsPerPixel = 12; }),
     DECODER_UNSUPPORTED_TOOL},
};

class LayerRefusal : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerRefusal, RefusedUntilAUsableLayerHeader) {
  const LayerCase& lc = GetParam();
  Instance dec(kW, kH);
  ASSERT_EQ(dec.openResult(), DECODER_OK);
  const VolFields good;
  ASSERT_EQ(dec.Decode(Frame(&good, IVop(), 1)), DECODER_OK);
  ASSERT_EQ(dec.MacroblocksDecoded(), kMbs);
  const std::vector<uint8_t> before = dec.FrameBuffers();

  EXPECT_EQ(dec.Decode(Frame(&lc.vol, IVop(), 2)), lc.expected);
  EXPECT_EQ(dec.FrameBuffers(), before);
  // A later picture of that layer is refused the same way, not decoded with half its header.
  EXPECT_EQ(dec.Decode(Frame(nullptr, IVop(), 3)), lc.expected);
  EXPECT_EQ(dec.Decode(Frame(nullptr, PVop())), lc.expected);
  EXPECT_EQ(dec.FrameBuffers(), before);

  EXPECT_EQ(dec.Decode(Frame(&good, IVop(), 4)), DECODER_OK);
  EXPECT_NE(dec.FrameBuffers(), before);
}

INSTANTIATE_TEST_SUITE_P(HandMade, LayerRefusal, ::testing::ValuesIn(kLayerCases),
                         [](const ::testing::TestParamInfo<LayerCase>& i) { return i.param.name; });

TEST(PictureRefusal, BadOrUnsupportedPictureHeadersLeaveTheReferences) {
  VolFields wideQuant;
  wideQuant.not8Bit = true;
  wideQuant.quantPrecision = 6;
  struct Case {
    const char* name;
    VopFields vop;
    DecoderResult expected;
  };
  VopFields b = PVop(), s = PVop(), f0 = PVop(), q40, q31;
  b.codingType = 2;
  s.codingType = 3;
  f0.fcode = 0;
  q40.quantBits = q31.quantBits = 6;
  q40.quant = 40;
  q31.quant = 31;
  const Case cases[] = {
      {"b_picture", b, DECODER_UNSUPPORTED_PICTURE_TYPE},
      {"s_picture", s, DECODER_UNSUPPORTED_PICTURE_TYPE},
      {"fcode_0", f0, DECODER_BAD_PICTURE_HEADER},
      {"quantiser_40", q40, DECODER_BAD_PICTURE_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance dec(kW, kH);
    const bool wide = c.vop.quantBits == 6;
    const VolFields vol = wide ? wideQuant : VolFields{};
    VopFields first;
    first.quantBits = wide ? 6 : 5;
    ASSERT_EQ(dec.Decode(Frame(&vol, first)), DECODER_OK);
    ASSERT_EQ(dec.MacroblocksDecoded(), kMbs);
    const std::vector<uint8_t> before = dec.FrameBuffers();
    EXPECT_EQ(dec.Decode(Frame(nullptr, c.vop)), c.expected);
    EXPECT_EQ(dec.FrameBuffers(), before);
    // The layer itself is fine: the next good picture decodes.
    EXPECT_EQ(dec.Decode(Frame(nullptr, wide ? q31 : PVop())), DECODER_OK);
    EXPECT_EQ(dec.MacroblocksDecoded(), kMbs);
  }
}

TEST(PictureRefusal, VideoObjectWithoutLayerHeader) {
  Instance dec(kW, kH);
  const VolFields good;
  ASSERT_EQ(dec.Decode(Frame(&good, IVop())), DECODER_OK);
  const std::vector<uint8_t> before = dec.FrameBuffers();
  BitWriter bw;
  bw.PutStartCode(0x100);
  WriteVopHeader(bw, IVop());
  WriteDcOnlyIntraPicture(bw, kMbs, RandomDcDiffs(7), false);
  EXPECT_EQ(dec.Decode(bw.Bytes()), DECODER_NO_VOL_HEADER);
  EXPECT_EQ(dec.FrameBuffers(), before);
  // The layer read before still holds.
  EXPECT_EQ(dec.Decode(Frame(nullptr, PVop())), DECODER_OK);
}

// Streams made by ffmpeg with tools the decoder lacks.
struct FfmpegCase {
  const char* name;
  const char* options;
  DecoderResult expected;
};

const FfmpegCase kFfmpegCases[] = {
    {"b_frames", "-c:v mpeg4 -flags +bitexact -bf 2", DECODER_UNSUPPORTED_PICTURE_TYPE},
    {"quarter_pel", "-c:v mpeg4 -flags +bitexact+qpel", DECODER_UNSUPPORTED_TOOL},
    {"partitioned_interlaced", "-c:v mpeg4 -flags +bitexact+ildct+ilme -data_partitioning 1 -ps 300",
     DECODER_UNSUPPORTED_TOOL},
};

class FfmpegRefusal : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegRefusal, RefusedWithItsCode) {
  const FfmpegCase& fc = GetParam();
  const std::string dir = TempDir(), stream = dir + "/s.m4v";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=176x144:rate=25"
                          " -frames:v 8 -threads 1 " + std::string(fc.options) + " -f m4v " + stream;
  ASSERT_EQ(RunCommand(cmd), 0) << cmd;
  const auto frames = SplitFrames(ReadFile(stream));
  ASSERT_EQ(frames.size(), 8u);
  Instance dec(kW, kH);
  int refused = 0;
  for (const auto& frame : frames) {
    const std::vector<uint8_t> before = dec.FrameBuffers();
    const DecoderResult r = dec.Decode(frame);
    if (r == DECODER_OK) continue;
    EXPECT_EQ(r, fc.expected);
    EXPECT_EQ(dec.FrameBuffers(), before);
    ++refused;
  }
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegRefusal, ::testing::ValuesIn(kFfmpegCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& i) { return i.param.name; });

TEST(ShortHeader, H263StreamHasNoPicture) {
  const std::string dir = TempDir(), stream = dir + "/s.263";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=176x144:rate=25"
                          " -frames:v 4 -threads 1 -c:v h263 -f h263 " + stream;
  ASSERT_EQ(RunCommand(cmd), 0) << cmd;
  const std::vector<uint8_t> data = ReadFile(stream);
  ASSERT_GT(data.size(), 100u);
  Instance dec(kW, kH);
  const std::vector<uint8_t> before = dec.FrameBuffers();
  EXPECT_EQ(dec.Decode(data), DECODER_NO_PICTURE);
  EXPECT_EQ(dec.FrameBuffers(), before);
  DecoderSizeQuery q{static_cast<int32_t>(data.size()), 0xDEADBEEF};
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<uint8_t*>(data.data()), &q),
            DECODER_NO_PICTURE);
  EXPECT_EQ(q.size, 0xDEADBEEFu);
}

}  // namespace
}  // namespace vuro::decoder::test
