// Golden decodes: streams made by ffmpeg's mpeg4 encoder from a test pattern, decoded by us to
// planar YV12 and by ffmpeg with the matching inverse DCT; every picture must match bit for bit,
// interlaced ones too. Encoders with
// several threads, a packet size (-ps) or data partitioning put resync markers between video
// packets; a threaded encode need not be the same from run to run, but ffmpeg decodes the same
// file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/state.h"
#include "decoder/tables.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

struct GoldenCase {
  const char* name;
  int width;
  int height;
  int frames;
  const char* filter;   // appended to the test source
  std::string options;  // encoder options; empty: the encoder's defaults
  bool interlaced;
  int quantType;
  bool alternateScan = false;
  int threads = 1;      // encoder threads
  bool packets = false;  // the layer header enables resync markers
};

std::string Matrix(int base, int step, int span) {
  std::string s;
  for (int i = 0; i < 64; ++i) {
    if (i) s += ',';
    s += std::to_string(base + (i * step) % span);
  }
  return s;
}

const std::string kIntraMatrix = Matrix(8, 7, 40);
const std::string kInterMatrix = Matrix(16, 5, 30);
const std::string kMatrices = "-mpeg_quant 1 -intra_matrix " + kIntraMatrix + " -inter_matrix " + kInterMatrix;

const GoldenCase kCases[] = {
    {"qcif_default", 176, 144, 20, "", "", false, 0},
    // Not bit-exact: the encoder writes its name as user data right after the layer header.
    {"qcif_encoder_name_user_data", 176, 144, 8, "", "-flags -bitexact -g 4", false, 0},
    {"qcif_q1_noise", 176, 144, 12, ",noise=alls=24:allf=t", "-q:v 1 -g 6", false, 0},
    {"cif_mv4", 352, 288, 20, "", "-flags +bitexact+mv4 -q:v 5", false, 0},
    {"cif_aic", 352, 288, 20, "", "-flags +bitexact+aic -q:v 3 -g 8", false, 0},
    {"cif_mpeg_quant", 352, 288, 20, "", "-mpeg_quant 1 -q:v 4", false, 1},
    {"cif_matrices_mv4_aic", 352, 288, 16, "", "-flags +bitexact+mv4+aic -q:v 3 -g 5 " + kMatrices, false, 1},
    {"cif_scroll_fcode3", 352, 288, 16, ",scroll=horizontal=0.1:vertical=0.05",
     "-flags +bitexact+mv4 -q:v 4 -g 100", false, 0},
    {"vga_q31_gop5", 640, 480, 15, "", "-q:v 31 -g 5", false, 0},
    {"odd_size_13x7", 208, 112, 15, ",noise=alls=8:allf=t", "-flags +bitexact+mv4+aic -q:v 6 -g 4", false, 0},
    // One macroblock wide: left and above-right candidates lie outside the picture in every row.
    {"one_mb_wide_16x64", 16, 64, 12, ",scroll=vertical=0.03", "-flags +bitexact+mv4 -q:v 4 -g 100", false, 0},
    {"one_mb_wide_16x576", 16, 576, 8, ",scroll=vertical=0.01", "-flags +bitexact -q:v 3 -g 100", false, 0},
    {"two_mb_wide_32x96", 32, 96, 10, ",scroll=horizontal=0.05:vertical=0.03", "-flags +bitexact+mv4 -q:v 4 -g 100",
     false, 0},
    {"ntsc_2M_gop1", 720, 480, 8, "", "-b:v 2M -g 1", false, 0},
    {"d1_4M_gop25", 720, 576, 30, "", "-b:v 4M -g 25", false, 0},
    {"d1_8M_mv4_aic_mpeg", 720, 576, 12, "", "-flags +bitexact+mv4+aic -mpeg_quant 1 -b:v 8M -g 300", false, 1},
    {"d1_interlaced", 720, 576, 16, "", "-flags +bitexact+ildct+ilme -q:v 4", true, 0},
    {"d1_interlaced_alt_scan_mv4_aic_mpeg", 720, 576, 12, "",
     "-flags +bitexact+ildct+ilme+mv4+aic -alternate_scan 1 -mpeg_quant 1 -q:v 6 -g 6", true, 1, true},
    {"one_mb_wide_16x576_interlaced", 16, 576, 8, ",scroll=vertical=0.01", "-flags +bitexact+ildct+ilme -q:v 3 -g 100",
     true, 0},
    {"cif_field_dct", 352, 288, 12, ",scroll=vertical=0.01", "-flags +bitexact+ildct -q:v 3 -g 12", true, 0},
    // Video packets.
    {"cif_default_threads4", 352, 288, 20, "", "", false, 0, false, 4, true},
    {"d1_default_threads8", 720, 576, 16, "", "", false, 0, false, 8, true},
    {"cif_ps200", 352, 288, 16, "", "-ps 200", false, 0, false, 1, true},
    {"cif_ps800_mv4_aic", 352, 288, 16, "", "-flags +bitexact+mv4+aic -ps 800 -q:v 3", false, 0, false, 1, true},
    {"d1_ps4000_4M", 720, 576, 16, "", "-b:v 4M -ps 4000", false, 0, false, 1, true},
    {"qcif_ps200_q1_noise", 176, 144, 10, ",noise=alls=24:allf=t", "-q:v 1 -g 5 -ps 200", false, 0, false, 1, true},
    {"cif_ps300_matrices_mv4_aic", 352, 288, 12, "", "-flags +bitexact+mv4+aic -q:v 3 -g 5 -ps 300 " + kMatrices,
     false, 1, false, 1, true},
    {"cif_ps300_scroll_fcode3", 352, 288, 16, ",scroll=horizontal=0.1:vertical=0.05",
     "-flags +bitexact+mv4 -q:v 4 -g 100 -ps 300", false, 0, false, 1, true},
    {"one_mb_wide_16x576_ps100", 16, 576, 8, ",scroll=vertical=0.01", "-flags +bitexact+mv4 -q:v 3 -g 100 -ps 100",
     false, 0, false, 1, true},
    {"d1_ps1000_interlaced_mv4_aic", 720, 576, 12, "", "-flags +bitexact+ildct+ilme+mv4+aic -q:v 4 -g 6 -ps 1000",
     true, 0, false, 1, true},
    {"d1_threads4_interlaced_alt_scan_mpeg", 720, 576, 10, "",
     "-flags +bitexact+ildct+ilme -alternate_scan 1 -mpeg_quant 1 -q:v 5", true, 1, true, 4, true},
    // Data partitioning (the encoder's interlaced partitions are not ones its own decoder reads).
    {"cif_partitioned", 352, 288, 16, "", "-data_partitioning 1", false, 0, false, 1, false},
    {"cif_partitioned_ps300", 352, 288, 16, "", "-data_partitioning 1 -ps 300", false, 0, false, 1, true},
    {"cif_partitioned_ps200_mv4_aic_mpeg", 352, 288, 16, "",
     "-flags +bitexact+mv4+aic -data_partitioning 1 -ps 200 -mpeg_quant 1 -q:v 3 -g 6", false, 1, false, 1, true},
    {"cif_partitioned_ps300_scroll_fcode3", 352, 288, 16, ",scroll=horizontal=0.1:vertical=0.05",
     "-flags +bitexact+mv4 -data_partitioning 1 -ps 300 -q:v 4 -g 100", false, 0, false, 1, true},
    {"d1_partitioned_threads4_8M", 720, 576, 12, "", "-data_partitioning 1 -b:v 8M", false, 0, false, 4, true},
    {"qcif_partitioned_ps200_q1_noise", 176, 144, 10, ",noise=alls=24:allf=t",
     "-flags +bitexact+aic -data_partitioning 1 -q:v 1 -g 4 -ps 200", false, 0, false, 1, true},
};

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, MatchesFfmpeg) {
  const GoldenCase& gc = GetParam();
  const std::string dir = TempDir();
  const std::string stream = dir + "/s.m4v", ref = dir + "/ref.yuv";
  const std::string encode = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                             std::to_string(gc.width) + "x" + std::to_string(gc.height) + ":rate=25" +
                             gc.filter + " -frames:v " + std::to_string(gc.frames) +
                             " -c:v mpeg4 -threads " + std::to_string(gc.threads) + " -flags +bitexact " +
                             gc.options + " -f m4v " + stream;
  ASSERT_EQ(RunCommand(encode), 0) << encode;
  // The demuxer is named: resync markers can make the probe take the stream for H.263.
  const std::string decode = "ffmpeg -nostdin -hide_banner -loglevel error -y -flags +bitexact -idct xvid "
                             "-threads 1 -f m4v -i " + stream + " -f rawvideo -pix_fmt yuv420p " + ref;
  ASSERT_EQ(RunCommand(decode), 0) << decode;

  const std::vector<uint8_t> reference = ReadFile(ref);
  const auto frames = SplitFrames(ReadFile(stream));
  const int w = gc.width, h = gc.height;
  const size_t lumaSize = static_cast<size_t>(w) * h, chromaSize = lumaSize / 4;
  const size_t frameSize = lumaSize + 2 * chromaSize;
  ASSERT_EQ(frames.size(), static_cast<size_t>(gc.frames));
  ASSERT_EQ(reference.size(), frameSize * frames.size());

  Instance dec(w, h, OUTPUT_YV12);
  ASSERT_EQ(dec.openResult(), DECODER_OK);
  for (size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(dec.Decode(frames[f]), DECODER_OK) << "frame " << f;
    if (f == 0) {
      const auto* st = AlignedRecord<DecoderState>(dec.setup().buffers.state);
      EXPECT_EQ(st->interlaced, gc.interlaced ? 1 : 0);
      EXPECT_EQ(st->quant_type, gc.quantType);
      EXPECT_EQ(st->alternate_vertical_scan_flag, gc.alternateScan ? 1 : 0);
      EXPECT_EQ(st->resync_marker_disable, gc.packets ? 0 : 1);
      EXPECT_EQ(st->data_partitioned, gc.options.find("data_partitioning") != std::string::npos ? 1 : 0);
    }
    // YV12 is Y, V, U; the reference is Y, U, V.
    const uint8_t* out = dec.output().data();
    const uint8_t* exp = reference.data() + f * frameSize;
    const uint8_t* planes[3][2] = {{out, exp},
                                   {out + lumaSize + chromaSize, exp + lumaSize},
                                   {out + lumaSize, exp + lumaSize + chromaSize}};
    const size_t sizes[3] = {lumaSize, chromaSize, chromaSize};
    for (int p = 0; p < 3; ++p) {
      const double psnr = Psnr(planes[p][0], planes[p][1], sizes[p]);
      ASSERT_TRUE(std::isinf(psnr)) << "frame " << f << " plane " << "YUV"[p] << " differs, " << psnr << " dB";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

// Reversible VLC: ffmpeg's encoder does not write it but its decoder reads it, so the streams come
// from our own writer (every word of both tables, escapes of every width) and ffmpeg's decode,
// made with tables of its own, is the reference. It must decode them without a complaint: a
// concealed macroblock would make the comparison meaningless.
struct RvlcCase {
  const char* name;
  RvlcStreamOptions options;
  int escapedLevels = 0xFF;  // the bits of the escaped magnitudes that must have been written
};

RvlcStreamOptions Rvlc(void (*change)(RvlcStreamOptions&)) {
  RvlcStreamOptions o;
  change(o);
  return o;
}

const RvlcCase kRvlcCases[] = {
    {"qcif_one_packet", Rvlc([](RvlcStreamOptions&) {})},
    {"qcif_ps300", Rvlc([](RvlcStreamOptions& o) { o.packetBits = 300 * 8, o.seed = 2; })},
    {"cif_ps200_mv4_aic", Rvlc([](RvlcStreamOptions& o) {
       o.width = 352, o.height = 288, o.packetBits = 200 * 8, o.fourVectors = true, o.acPrediction = true;
       o.seed = 3;
     })},
    {"cif_mv4_aic_dquant_fcode3", Rvlc([](RvlcStreamOptions& o) {
       o.width = 352, o.height = 288, o.fourVectors = true, o.acPrediction = true, o.quantChanges = true;
       o.fcode = 3, o.quant = 6, o.frames = 8, o.intraPeriod = 4, o.seed = 4;
     }), 0x7F},
    {"qcif_ps100_hec_aic", Rvlc([](RvlcStreamOptions& o) {
       o.packetBits = 100 * 8, o.headerExtension = true, o.acPrediction = true, o.seed = 5;
     })},
    {"qcif_q16_dquant_mv4", Rvlc([](RvlcStreamOptions& o) {
       o.quant = 16, o.quantChanges = true, o.fourVectors = true, o.seed = 6;
     }), 0x3F},
    {"qcif_mpeg_quant_q1_low_matrix", Rvlc([](RvlcStreamOptions& o) {
       o.quantType = 1, o.matrixWeight = 4, o.quant = 1, o.packetBits = 400 * 8, o.fourVectors = true;
       o.seed = 7;
     }), 0x7FF},
    {"qcif_mpeg_quant_aic", Rvlc([](RvlcStreamOptions& o) {
       o.quantType = 1, o.quant = 3, o.acPrediction = true, o.quantChanges = true, o.seed = 8;
     }), 0x3F},
    {"d1_ps1000_mv4_aic", Rvlc([](RvlcStreamOptions& o) {
       o.width = 720, o.height = 576, o.frames = 4, o.packetBits = 1000 * 8, o.fourVectors = true;
       o.acPrediction = true, o.fcode = 2, o.seed = 9;
     })},
};

class RvlcGolden : public ::testing::TestWithParam<RvlcCase> {};

TEST_P(RvlcGolden, MatchesFfmpeg) {
  const RvlcStreamOptions& o = GetParam().options;
  const std::string dir = TempDir();
  const std::string stream = dir + "/s.m4v", ref = dir + "/ref.yuv", log = dir + "/log.txt";
  RvlcWritten written;
  const std::vector<uint8_t> bytes = WriteRvlcStream(o, &written);
  WriteFile(stream, bytes);
  // Every word of both tables, and escapes with last 0 and 1, runs of every width and magnitudes
  // of the widths the quantiser allows.
  for (const auto* uses : {&written.intraWords, &written.interWords}) {
    ASSERT_EQ(uses->size(), static_cast<size_t>(kRvlcIntraCodes.count));
    for (size_t i = 0; i + 1 < uses->size(); ++i) EXPECT_GT((*uses)[i], 0) << "word " << i << " not written";
  }
  EXPECT_GT(written.escapes[0], 0);
  EXPECT_GT(written.escapes[1], 0);
  EXPECT_EQ(written.escapedRuns, 63);
  EXPECT_EQ(written.escapedLevels & GetParam().escapedLevels, GetParam().escapedLevels);
  const std::string decode = "ffmpeg -nostdin -hide_banner -loglevel warning -y -flags +bitexact -idct xvid "
                             "-threads 1 -f m4v -i " + stream + " -f rawvideo -pix_fmt yuv420p " + ref + " 2>" + log;
  ASSERT_EQ(RunCommand(decode), 0) << decode;
  const std::vector<uint8_t> complaints = ReadFile(log);
  EXPECT_TRUE(complaints.empty()) << std::string(complaints.begin(), complaints.end());

  const std::vector<uint8_t> reference = ReadFile(ref);
  const auto frames = SplitFrames(bytes);
  const int w = o.width, h = o.height, mbw = w / 16;
  const size_t lumaSize = static_cast<size_t>(w) * h, chromaSize = lumaSize / 4;
  const size_t frameSize = lumaSize + 2 * chromaSize;
  ASSERT_EQ(frames.size(), static_cast<size_t>(o.frames));
  ASSERT_EQ(reference.size(), frameSize * frames.size());

  Instance dec(w, h, OUTPUT_YV12);
  for (size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(dec.Decode(frames[f]), DECODER_OK) << "frame " << f;
    EXPECT_EQ(dec.MacroblocksDecoded(), mbw * (h / 16)) << "frame " << f;
    if (f == 0) {
      const auto* st = AlignedRecord<DecoderState>(dec.setup().buffers.state);
      EXPECT_EQ(st->reversible_vlc, 1);
    }
    // The first macroblock that differs, in raster order (YV12 is Y, V, U; the reference Y, U, V).
    const uint8_t* out = dec.output().data();
    const uint8_t* exp = reference.data() + f * frameSize;
    for (int mb = 0; mb < mbw * (h / 16); ++mb) {
      const int x = 16 * (mb % mbw), y = 16 * (mb / mbw);
      bool same = true;
      for (int r = 0; r < 16 && same; ++r) same = !std::memcmp(out + (y + r) * w + x, exp + (y + r) * w + x, 16);
      for (int r = 0; r < 8 && same; ++r) {
        const size_t at = static_cast<size_t>(y / 2 + r) * (w / 2) + x / 2;
        same = !std::memcmp(out + lumaSize + chromaSize + at, exp + lumaSize + at, 8) &&
               !std::memcmp(out + lumaSize + at, exp + lumaSize + chromaSize + at, 8);
      }
      ASSERT_TRUE(same) << "frame " << f << " macroblock " << mb << " differs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Written, RvlcGolden, ::testing::ValuesIn(kRvlcCases),
                         [](const ::testing::TestParamInfo<RvlcCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vuro::decoder::test
