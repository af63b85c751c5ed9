// Damaged input: a picture cut short takes its missing macroblocks from the reference, and no
// byte sequence makes the decoder read or write outside the buffers it was given (the sanitizer
// build turns any stray access into a failure).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decoder/tables.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Damage, PictureCutShortTakesTheRestFromTheReference) {
  const int w = 352, h = 288, mbs = (w / 16) * (h / 16);
  const auto frames = SplitFrames(FfmpegStream(w, h, 4, "-g 3 -q:v 3", ",noise=alls=12:allf=t"));
  ASSERT_EQ(frames.size(), 4u);
  // Frame 3 is an I picture, frame 2 a P picture; each is cut to 40 %.
  for (int cut : {2, 3}) {
    SCOPED_TRACE(cut);
    Instance dec(w, h);
    for (int i = 0; i < cut; ++i) ASSERT_EQ(dec.Decode(frames[i]), DECODER_OK);
    const Bytes reference = dec.output();
    const Bytes& f = frames[cut];
    const size_t n = f.size() * 2 / 5;
    std::unique_ptr<uint8_t[]> part(new uint8_t[n]);
    std::memcpy(part.get(), f.data(), n);
    ASSERT_EQ(dec.Decode(part.get(), n), DECODER_OK);
    const int done = dec.MacroblocksDecoded();
    EXPECT_GT(done, 0);
    EXPECT_LT(done, mbs);
    const Bytes& out = dec.output();
    // Every macroblock from the first one not decoded on equals the reference picture.
    for (int mb = done; mb < mbs; ++mb) {
      const int x0 = (mb % (w / 16)) * 16, y0 = (mb / (w / 16)) * 16;
      for (int y = 0; y < 16; ++y) {
        ASSERT_EQ(std::memcmp(&out[(y0 + y) * w + x0], &reference[(y0 + y) * w + x0], 16), 0)
            << "macroblock " << mb;
      }
    }
  }
}

// The video packets of one frame: where each resync marker starts (byte offset) and the packet's
// first macroblock. Found as the decoder finds them: 16 zeros and a one at a byte boundary (the
// streams below have f-code 1), then the macroblock number.
struct Packet {
  size_t offset;
  int firstMb;
};

std::vector<Packet> PacketsOf(const Bytes& f, int mbNumberBits) {
  std::vector<Packet> packets;
  auto bit = [&](size_t i) { return (f[i >> 3] >> (7 - (i & 7))) & 1; };
  for (size_t i = 4; i + 5 < f.size(); ++i) {
    if (f[i] != 0 || f[i + 1] != 0 || !(f[i + 2] & 0x80)) continue;
    int mb = 0;
    for (int k = 0; k < mbNumberBits; ++k) mb = mb << 1 | bit(8 * (i + 2) + 1 + k);
    packets.push_back({i, mb});
  }
  return packets;
}

struct ConcealCase {
  const char* name;
  const char* options;  // ffmpeg's encoder options; nullptr: a reversible VLC stream of our writer
  bool textureOnly = false;  // only the second half of the packet is damaged: its coefficients
};

// Four CIF pictures, I P P I, with video packets of a few hundred bytes.
std::vector<Bytes> ConcealFrames(const ConcealCase& cc) {
  if (cc.options) {
    return SplitFrames(FfmpegStream(352, 288, 4, std::string("-g 3 -q:v 4 ") + cc.options, ",noise=alls=10:allf=t"));
  }
  RvlcStreamOptions o;
  o.width = 352, o.height = 288, o.frames = 4, o.intraPeriod = 3, o.packetBits = 400 * 8;
  o.fourVectors = true, o.acPrediction = true;
  return SplitFrames(WriteRvlcStream(o));
}

class Conceal : public ::testing::TestWithParam<ConcealCase> {};

// One packet's bytes overwritten: its macroblocks come from the reference picture, every other
// packet of the picture decodes as in the intact stream, and the picture is still handed on.
TEST_P(Conceal, DamagedPacketIsTakenFromTheReference) {
  const int w = 352, h = 288, mbw = w / 16, mbs = mbw * (h / 16);
  const auto frames = ConcealFrames(GetParam());
  ASSERT_EQ(frames.size(), 4u);
  for (int damaged : {1, 3}) {  // a P picture and an I picture
    SCOPED_TRACE(damaged);
    Instance intact(w, h), dec(w, h);
    for (int i = 0; i < damaged; ++i) {
      ASSERT_EQ(intact.Decode(frames[i]), DECODER_OK);
      ASSERT_EQ(dec.Decode(frames[i]), DECODER_OK);
    }
    const Bytes reference = dec.output();
    ASSERT_EQ(intact.Decode(frames[damaged]), DECODER_OK);
    ASSERT_EQ(intact.MacroblocksDecoded(), mbs);

    Bytes f = frames[damaged];
    const std::vector<Packet> packets = PacketsOf(f, 9);
    ASSERT_GE(packets.size(), 3u);
    // The second packet of the picture, less its header and the marker ahead of the third.
    const Packet& hit = packets[0];
    const int firstMb = hit.firstMb, endMb = packets[1].firstMb;
    ASSERT_LT(firstMb, endMb);
    std::mt19937 rng(7);
    const size_t from = GetParam().textureOnly ? (hit.offset + packets[1].offset) / 2 : hit.offset + 6;
    for (size_t i = from; i + 3 < packets[1].offset; ++i) f[i] = static_cast<uint8_t>(rng() | 1);
    ASSERT_EQ(dec.Decode(f), DECODER_OK);
    EXPECT_EQ(dec.MacroblocksDecoded(), mbs - (endMb - firstMb));

    const Bytes& out = dec.output();
    const Bytes& good = intact.output();
    for (int mb = 0; mb < mbs; ++mb) {
      const bool hitMb = mb >= firstMb && mb < endMb;
      const Bytes& expected = hitMb ? reference : good;
      const int x = mb % mbw, y = mb / mbw;
      for (int r = 0; r < 16; ++r) {
        const size_t at = static_cast<size_t>(16 * y + r) * w + 16 * x;
        ASSERT_EQ(std::memcmp(&out[at], &expected[at], 16), 0) << "macroblock " << mb << (hitMb ? " (damaged)" : "");
      }
      for (int plane = 0; plane < 2; ++plane) {
        for (int r = 0; r < 8; ++r) {
          const size_t at = static_cast<size_t>(w) * h + plane * (w * h / 4) + static_cast<size_t>(8 * y + r) * (w / 2) + 8 * x;
          ASSERT_EQ(std::memcmp(&out[at], &expected[at], 8), 0) << "macroblock " << mb << " chroma";
        }
      }
    }
  }
}

const ConcealCase kConcealCases[] = {
    {"packets", "-ps 400"},
    {"packets_mv4_aic", "-flags +bitexact+mv4+aic -ps 400"},
    // The encoder makes partitioned packets much longer than asked.
    {"partitioned", "-data_partitioning 1 -ps 100"},
    {"partitioned_mv4_aic", "-flags +bitexact+mv4+aic -data_partitioning 1 -ps 100"},
    {"reversible_vlc", nullptr},
    {"reversible_vlc_texture", nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Streams, Conceal, ::testing::ValuesIn(kConcealCases),
                         [](const ::testing::TestParamInfo<ConcealCase>& i) { return i.param.name; });

// A P picture whose first macroblock moves by the largest vector of f-code 7 toward one corner
// and every other one predicts the same vector: the whole picture reads the reference far
// outside its padding and must take the nearest edge pixel, the corner.
TEST(Damage, VectorsFarOutsideThePictureReadTheNearestEdge) {
  const int w = 176, h = 144, mbs = 99;
  const auto frames = SplitFrames(FfmpegStream(w, h, 1, "-q:v 2", ",noise=alls=30:allf=t"));
  ASSERT_EQ(frames.size(), 1u);
  auto mvd = [](int magnitude) {
    for (int i = 0; i < kMvdCodes.count; ++i) {
      if (kMvdCodes.codes[i].value == magnitude) return kMvdCodes.codes[i].bits;
    }
    return "";
  };
  for (int corner = 0; corner < 2; ++corner) {
    SCOPED_TRACE(corner ? "bottom right" : "top left");
    Instance dec(w, h);
    ASSERT_EQ(dec.Decode(frames[0]), DECODER_OK);
    const Bytes ref = dec.output();
    BitWriter bw;
    VopFields p;
    p.codingType = 1;
    p.fcode = 7;
    WriteVopHeader(bw, p);
    for (int mb = 0; mb < mbs; ++mb) {
      bw.PutBits("0");   // coded
      bw.PutBits("1");   // MCBPC: inter, no chroma coefficients
      bw.PutBits("11");  // CBPY: no luma coefficients
      for (int comp = 0; comp < 2; ++comp) {
        if (mb == 0) {
          // -2048 = -(31 * 64 + 63 + 1); 2047 = 31 * 64 + 62 + 1
          bw.PutBits(mvd(32));
          bw.Put(corner ? 0 : 1, 1);
          bw.Put(corner ? 62 : 63, 6);
        } else {
          bw.PutBits("1");
        }
      }
    }
    bw.Stuff();
    // The layer header's time increment has the 5 bits of a 25 Hz stream.
    ASSERT_EQ(dec.Decode(bw.Bytes()), DECODER_OK);
    EXPECT_EQ(dec.MacroblocksDecoded(), mbs);
    const Bytes& out = dec.output();
    const uint8_t y = corner ? ref[w * h - 1] : ref[0];
    const uint8_t v = corner ? ref[w * h + w * h / 4 - 1] : ref[w * h];
    const uint8_t u = corner ? ref[w * h * 3 / 2 - 1] : ref[w * h * 5 / 4];
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], y) << i;
    for (int i = 0; i < w * h / 4; ++i) {
      ASSERT_EQ(out[w * h + i], v) << i;
      ASSERT_EQ(out[w * h * 5 / 4 + i], u) << i;
    }
  }
}

// Output bytes each format writes for a w x h picture at stride w.
size_t OutputSize(int format, int w, int h) {
  switch (format) {
    case OUTPUT_YUY2:
    case OUTPUT_UYVY:
      return static_cast<size_t>(w) * h * 2;
    case OUTPUT_YV12:
      return static_cast<size_t>(w) * h * 3 / 2;
    case OUTPUT_RGB24:
    case OUTPUT_RGB24_TOPDOWN:
      return static_cast<size_t>(w) * h * 3;
    case OUTPUT_RGB555:
    case OUTPUT_RGB565:
    case OUTPUT_RGB555_TOPDOWN:
    case OUTPUT_RGB565_TOPDOWN:
      return static_cast<size_t>(w) * h * 2;
    default:
      return static_cast<size_t>(w) * h * 4;
  }
}

Bytes Mutate(const Bytes& in, std::mt19937& rng) {
  Bytes b = in;
  std::uniform_int_distribution<int> kind(0, 5);
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    const size_t at = rng() % b.size();
    switch (kind(rng)) {
      case 0: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: b[at] = static_cast<uint8_t>(rng()); break;
      case 2: b.resize(at); break;
      case 3: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
      case 4: {  // a start code in the middle
        const uint8_t sc[] = {0, 0, 1, static_cast<uint8_t>(rng() % 2 ? 0xB6 : rng())};
        b.insert(b.begin() + static_cast<long>(at), sc, sc + 4);
        break;
      }
      default: std::memset(&b[at], rng() % 2 ? 0 : 0xFF, std::min<size_t>(b.size() - at, rng() % 64)); break;
    }
  }
  return b;
}

TEST(Damage, MutatedStreamsStayInsideTheBuffers) {
  const int w = 176, h = 144;
  auto frames = SplitFrames(FfmpegStream(w, h, 8, "-flags +bitexact+mv4+aic+ildct+ilme -g 4 -q:v 5 -mpeg_quant 1"));
  ASSERT_EQ(frames.size(), 8u);
  // Video packets and partitions (with reversible VLC too): damage there sends the decoder looking
  // for the next packet.
  for (const char* options : {"-flags +bitexact+mv4+aic -g 4 -q:v 5 -ps 150",
                              "-flags +bitexact+mv4+aic -g 4 -q:v 5 -ps 150 -data_partitioning 1"}) {
    const auto more = SplitFrames(FfmpegStream(w, h, 8, options));
    ASSERT_EQ(more.size(), 8u);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  {
    RvlcStreamOptions o;
    o.frames = 8, o.intraPeriod = 4, o.packetBits = 150 * 8, o.fourVectors = true, o.acPrediction = true;
    o.quantChanges = true;
    const auto rvlc = SplitFrames(WriteRvlcStream(o));
    ASSERT_EQ(rvlc.size(), 8u);
    frames.insert(frames.end(), rvlc.begin(), rvlc.end());
  }
  // The check at the end uses H.263 quantisation: a damaged layer header may have loaded
  // matrices, which a later header that loads none keeps.
  const auto key = SplitFrames(FfmpegStream(w, h, 1, "-q:v 4"));
  ASSERT_EQ(key.size(), 1u);
  Instance clean(w, h);
  ASSERT_EQ(clean.Decode(key[0]), DECODER_OK);
  std::mt19937 rng(1234);
  for (int format = 1; format <= 11; ++format) {
    SCOPED_TRACE(format);
    Instance dec(w, h, format);
    ASSERT_EQ(dec.openResult(), DECODER_OK);
    // An output buffer of exactly the picture's size.
    std::unique_ptr<uint8_t[]> out(new uint8_t[OutputSize(format, w, h)]);
    for (int round = 0; round < 150; ++round) {
      const Bytes frame = Mutate(frames[rng() % frames.size()], rng);
      std::unique_ptr<uint8_t[]> in(new uint8_t[frame.size()]);
      if (!frame.empty()) std::memcpy(in.get(), frame.data(), frame.size());
      DecodeRequest req{out.get(), in.get(), static_cast<int32_t>(frame.size()), 1, w};
      const DecoderResult r = Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &dec.setup());
      EXPECT_TRUE(r == DECODER_OK || r == DECODER_NO_PICTURE || (r >= 101 && r <= 108)) << r;
    }
    // Whatever came before, a clean key picture (with its layer header) decodes as it should.
    DecoderSetup s = dec.setup();
    s.outputFormat = OUTPUT_YV12;
    ASSERT_EQ(dec.Command(DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_OK);
    ASSERT_EQ(dec.Decode(key[0]), DECODER_OK);
    EXPECT_EQ(std::memcmp(dec.output().data(), clean.output().data(), w * h * 3 / 2), 0);
  }
}

}  // namespace
}  // namespace vuro::decoder::test
