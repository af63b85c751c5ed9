// The entry function: its commands, records and results, buffer roles, and the argument checks
// that keep a bad call from writing outside the caller's buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decoder/state.h"
#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

namespace vuro::decoder::test {
namespace {

const DecoderState& StateOf(Instance& dec) { return *AlignedRecord<DecoderState>(dec.setup().buffers.state); }

TEST(Control, HandleZeroIsRefusedForEveryCommand) {
  Instance dec(176, 144);
  ASSERT_EQ(dec.openResult(), DECODER_OK);
  const std::vector<uint8_t> before = dec.FrameBuffers();
  DecoderBufferSizes sizes;
  std::memset(&sizes, 0xEE, sizeof sizes);
  const int32_t level = 50, flag = 0;
  uint8_t data[64] = {0, 0, 1, 0xB6};
  DecoderSizeQuery q{64, 0xDEADBEEF};
  DecodeRequest req{dec.output().data(), data, 64, 1, 176};
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_QUERY_BUFFERS, &dec.setup(), &sizes), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(sizes.frameA, 0xEEEEEEEEu);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_OPEN, &dec.setup(), const_cast<int32_t*>(&flag)),
            DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_SET_DEBLOCKING, const_cast<int32_t*>(&level), nullptr),
            DECODER_BAD_ARGUMENT);
  EXPECT_EQ(StateOf(dec).deblockOn, 0);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_SET_OUTPUT, &dec.setup(), nullptr), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_QUERY_SIZE, data, &q), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(q.size, 0xDEADBEEFu);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_DECODE, &req, &dec.setup()), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(0, 0x1234, &req, &dec.setup()), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(0, DECODER_CMD_CLOSE, nullptr, nullptr), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(dec.FrameBuffers(), before);
  // Any non-zero handle selects the same decoder.
  EXPECT_EQ(Mpeg4DecoderControl(7, DECODER_CMD_SET_DEBLOCKING, const_cast<int32_t*>(&level), nullptr), DECODER_OK);
  EXPECT_EQ(StateOf(dec).deblockOn, 1);
}

TEST(Control, BufferSizes) {
  struct {
    int w, h;
    uint32_t frame, display;
  } cases[] = {{720, 576, 800256, 622080}, {352, 288, 246272, 152064}, {16, 16, 16768, 384}};
  for (const auto& c : cases) {
    DecoderSetup setup{c.w, c.h, OUTPUT_YV12, 0, {}};
    DecoderBufferSizes s{};
    ASSERT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &s), DECODER_OK);
    EXPECT_EQ(s.frameA, c.frame);
    EXPECT_EQ(s.frameB, c.frame);
    EXPECT_EQ(s.display, c.display);
    // The records are the implementation's own, with room to align them.
    EXPECT_GE(s.state, sizeof(DecoderState));
    EXPECT_GE(s.tables, sizeof(DecoderTables));
    EXPECT_GE(s.bitstream, sizeof(DecoderBitstream));
  }
}

TEST(Control, SizesTheBuffersCannotHoldAreRefused) {
  // Each dimension on its own: 1440 x 288 has no more macroblocks than 720 x 576.
  const int bad[][2] = {{0, 144},    {176, 0},    {-16, 144},  {176, -16}, {8, 16},   {16, 8},
                        {24, 144},   {176, 136},  {736, 576},  {720, 592}, {1440, 288}, {352, 1152},
                        {8192, 16}, {16, 8192}};
  for (const auto& b : bad) {
    SCOPED_TRACE(std::to_string(b[0]) + "x" + std::to_string(b[1]));
    DecoderSetup setup{b[0], b[1], OUTPUT_YV12, 0, {}};
    DecoderBufferSizes s{};
    EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &s), DECODER_BAD_ARGUMENT);
    // Buffers of the largest legal size; the open must still refuse.
    std::vector<std::vector<uint8_t>> buffers;
    for (uint32_t n : {800256u, 800256u, 622080u, 1u << 20, 1u << 16, 1u << 12}) buffers.emplace_back(n, 0);
    setup.buffers = DecoderBuffers{buffers[0].data(), buffers[1].data(), buffers[2].data(),
                                   buffers[3].data(), buffers[4].data(), buffers[5].data()};
    const int32_t flag = 0;
    EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup, const_cast<int32_t*>(&flag)), DECODER_BAD_ARGUMENT);
    std::vector<uint8_t> out(720 * 576 * 4);
    const uint8_t vop[] = {0, 0, 1, 0xB6, 0x10, 0, 0, 0};
    DecodeRequest req{out.data(), vop, sizeof vop, 1, 720};
    EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &setup), DECODER_BAD_ARGUMENT);
  }
  for (const auto& ok : {std::pair{16, 16}, std::pair{720, 16}, std::pair{16, 576}, std::pair{720, 576}}) {
    Instance dec(ok.first, ok.second);
    EXPECT_EQ(dec.openResult(), DECODER_OK) << ok.first << "x" << ok.second;
  }
}

TEST(Control, DecodeRefusesAnInstanceThatDidNotOpen) {
  const std::vector<uint8_t> stream = FfmpegStream(176, 144, 2, "");
  ASSERT_FALSE(stream.empty());
  const auto frames = SplitFrames(stream);
  Instance dec(176, 144);
  DecoderSetup other = dec.setup();
  // Same buffers, never opened: the state record does not hold an instance.
  std::vector<uint8_t> state(sizeof(DecoderState) + 16, 0);
  other.buffers.state = state.data();
  DecodeRequest req{dec.output().data(), frames[0].data(), static_cast<int32_t>(frames[0].size()), 1, 176};
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &other), DECODER_BAD_ARGUMENT);
  // A setup that no longer matches its instance.
  DecoderSetup resized = dec.setup();
  resized.width = 352;
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &resized), DECODER_BAD_ARGUMENT);
  // Missing records and buffers.
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, nullptr, &dec.setup()), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, nullptr), DECODER_BAD_ARGUMENT);
  DecodeRequest noOutput = req;
  noOutput.output = nullptr;
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &noOutput, &dec.setup()), DECODER_BAD_ARGUMENT);
  DecodeRequest narrow = req;
  narrow.stride = 100;
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &narrow, &dec.setup()), DECODER_BAD_ARGUMENT);
  DecodeRequest negative = req;
  negative.inputLength = -1;
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &negative, &dec.setup()), DECODER_BAD_ARGUMENT);
  // The opened one decodes, also with a command value the table does not list, and without render.
  EXPECT_EQ(Mpeg4DecoderControl(1, 0x1234, &req, &dec.setup()), DECODER_OK);
  noOutput.render = 0;
  noOutput.input = frames[1].data();
  noOutput.inputLength = static_cast<int32_t>(frames[1].size());
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &noOutput, &dec.setup()), DECODER_OK);
}

TEST(Control, OpenClearsWhateverTheBuffersHeld) {
  // Records and frame buffers full of junk: the open sets them up itself, and a predicted
  // picture before any key picture predicts from black.
  const std::vector<uint8_t> stream = FfmpegStream(176, 144, 3, "");
  const auto frames = SplitFrames(stream);
  ASSERT_EQ(frames.size(), 3u);
  Instance clean(176, 144), dirty(176, 144, OUTPUT_YV12, 0, 0xA5);
  ASSERT_EQ(dirty.openResult(), DECODER_OK);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(clean.Decode(frames[i]), DECODER_OK);
    ASSERT_EQ(dirty.Decode(frames[i]), DECODER_OK);
    EXPECT_EQ(clean.output(), dirty.output()) << "frame " << i;
  }
  Instance fresh(176, 144, OUTPUT_YV12, 0, 0xA5);
  BitWriter bw;
  VopFields p;
  p.codingType = 1;
  WriteVopHeader(bw, p);
  WriteNotCodedPicture(bw, 99, {});
  // Without a layer header the open defaults hold (the first open's 4-bit time increment may
  // have gone to another instance), so read the picture after a plain layer header.
  BitWriter withVol;
  WriteVol(withVol, VolFields{});
  const std::vector<uint8_t> vol = withVol.Bytes(), vop = bw.Bytes();
  std::vector<uint8_t> frame(vol);
  frame.insert(frame.end(), vop.begin(), vop.end());
  ASSERT_EQ(fresh.Decode(frame), DECODER_OK);
  const uint8_t* out = fresh.output().data();
  for (int i = 0; i < 176 * 144; ++i) ASSERT_EQ(out[i], 16) << i;
  for (int i = 176 * 144; i < 176 * 144 * 3 / 2; ++i) ASSERT_EQ(out[i], 128) << i;
}

TEST(Control, RecordsNeedNoAlignment) {
  // The records may start at any address; the sizes reported leave room to align them inside.
  const auto frames = SplitFrames(FfmpegStream(176, 144, 3, "-flags +bitexact+mv4+aic"));
  ASSERT_EQ(frames.size(), 3u);
  Instance aligned(176, 144);
  for (int offset : {1, 7, 13}) {
    SCOPED_TRACE(offset);
    DecoderSetup setup{176, 144, OUTPUT_YV12, 0, {}};
    DecoderBufferSizes s{};
    ASSERT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &s), DECODER_OK);
    // Exactly the reported size behind each odd start, so a write past it is caught.
    std::vector<std::vector<uint8_t>> b;
    for (uint32_t n : {s.frameA, s.frameB, s.display, s.state, s.tables, s.bitstream}) {
      b.emplace_back(n + static_cast<size_t>(offset), 0);
    }
    setup.buffers = DecoderBuffers{b[0].data() + offset, b[1].data() + offset, b[2].data() + offset,
                                   b[3].data() + offset, b[4].data() + offset, b[5].data() + offset};
    const int32_t flag = 0;
    ASSERT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup, const_cast<int32_t*>(&flag)), DECODER_OK);
    std::vector<uint8_t> out(176 * 144 * 3 / 2);
    for (size_t i = 0; i < frames.size(); ++i) {
      if (offset == 1) {
        ASSERT_EQ(aligned.Decode(frames[i]), DECODER_OK);
      }
      DecodeRequest req{out.data(), frames[i].data(), static_cast<int32_t>(frames[i].size()), 1, 176};
      ASSERT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &setup), DECODER_OK);
    }
    EXPECT_EQ(std::memcmp(out.data(), aligned.output().data(), out.size()), 0);
  }
}

TEST(Control, DeblockingLevels) {
  Instance dec(176, 144);
  const DecoderState& st = StateOf(dec);
  const int levels[][2] = {{1, 1}, {9, 1}, {10, 3}, {19, 3}, {20, 19}, {29, 19}, {30, 23},
                           {39, 23}, {40, 31}, {49, 31}, {50, 63}, {100, 63}};
  for (const auto& l : levels) {
    int32_t level = l[0];
    ASSERT_EQ(dec.Command(DECODER_CMD_SET_DEBLOCKING, &level, nullptr), DECODER_OK);
    EXPECT_EQ(st.deblockOn, 1);
    EXPECT_EQ(st.deblockMask, l[1]) << "level " << l[0];
  }
  for (int32_t level : {101, -1}) {
    EXPECT_EQ(dec.Command(DECODER_CMD_SET_DEBLOCKING, &level, nullptr), DECODER_BAD_ARGUMENT);
    EXPECT_EQ(st.deblockOn, 1);
    EXPECT_EQ(st.deblockMask, 63);
  }
  int32_t off = 0;
  EXPECT_EQ(dec.Command(DECODER_CMD_SET_DEBLOCKING, &off, nullptr), DECODER_OK);
  EXPECT_EQ(st.deblockOn, 0);
  EXPECT_EQ(st.deblockMask, 63);
  EXPECT_EQ(dec.Command(DECODER_CMD_SET_DEBLOCKING, nullptr, nullptr), DECODER_BAD_ARGUMENT);
}

TEST(Control, OutputSelectionActsOnTheCurrentInstance) {
  Instance first(176, 144), second(352, 288);
  DecoderSetup s = second.setup();
  s.outputFormat = OUTPUT_RGB565;
  EXPECT_EQ(second.Command(DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_OK);
  EXPECT_EQ(StateOf(second).outputFormat, OUTPUT_RGB565);
  EXPECT_EQ(StateOf(first).outputFormat, OUTPUT_YV12);
  s.outputFormat = 12;  // not a format: the selection stays
  EXPECT_EQ(second.Command(DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_OK);
  EXPECT_EQ(StateOf(second).outputFormat, OUTPUT_RGB565);
  // A decode makes its instance the current one.
  const std::vector<uint8_t> stream = FfmpegStream(176, 144, 1, "");
  ASSERT_EQ(first.Decode(SplitFrames(stream)[0]), DECODER_OK);
  s.outputFormat = OUTPUT_RGB32;
  EXPECT_EQ(second.Command(DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_OK);
  EXPECT_EQ(StateOf(first).outputFormat, OUTPUT_RGB32);
  EXPECT_EQ(StateOf(second).outputFormat, OUTPUT_RGB565);
  // After a close nothing is current: the buffers may already be gone.
  EXPECT_EQ(first.Command(DECODER_CMD_CLOSE, nullptr, nullptr), DECODER_OK);
  int32_t level = 10;
  EXPECT_EQ(first.Command(DECODER_CMD_SET_DEBLOCKING, &level, nullptr), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(first.Command(DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(StateOf(first).deblockOn, 0);
}

// The caller frees the buffers right after the close: a later set-deblocking or set-output must not
// write into them.
TEST(Control, NothingActsOnAnInstanceClosedAndFreed) {
  auto dec = std::make_unique<Instance>(176, 144);
  ASSERT_EQ(dec->Decode(SplitFrames(FfmpegStream(176, 144, 1, ""))[0]), DECODER_OK);
  DecoderSetup s = dec->setup();
  dec.reset();  // closed, then its buffers freed
  int32_t level = 40;
  s.outputFormat = OUTPUT_RGB32;
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_SET_DEBLOCKING, &level, nullptr), DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_SET_OUTPUT, &s, nullptr), DECODER_BAD_ARGUMENT);
}

TEST(Control, DeblockingTouchesOnlyTheShownPicture) {
  const auto frames = SplitFrames(FfmpegStream(176, 144, 6, "-q:v 31 -g 3"));
  ASSERT_EQ(frames.size(), 6u);
  Instance plain(176, 144), filtered(176, 144);
  int32_t level = 50;
  ASSERT_EQ(filtered.Command(DECODER_CMD_SET_DEBLOCKING, &level, nullptr), DECODER_OK);
  bool differs = false;
  for (const auto& f : frames) {
    ASSERT_EQ(plain.Decode(f), DECODER_OK);
    ASSERT_EQ(filtered.Decode(f), DECODER_OK);
    EXPECT_EQ(plain.FrameBuffers(), filtered.FrameBuffers());
    differs = differs || plain.output() != filtered.output();
  }
  EXPECT_TRUE(differs);
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

TEST(SizeQuery, ReadsTheLayerHeaderWithinTheGivenLength) {
  auto query = [](const std::vector<uint8_t>& data, uint32_t* size) {
    // A heap copy of exactly that length: any read beyond it is caught by the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size()]);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    DecoderSizeQuery q{static_cast<int32_t>(data.size()), 0xDEADBEEF};
    const DecoderResult r = Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, data.empty() ? nullptr : copy.get(), &q);
    *size = q.size;
    return r;
  };
  uint32_t size;
  // ffmpeg's stream begins with the visual object sequence and visual object headers.
  const std::vector<uint8_t> d1 = FfmpegStream(720, 576, 1, "");
  ASSERT_EQ(query(d1, &size), DECODER_OK);
  EXPECT_EQ(size, (720u << 12) | 576u);

  VolFields f;
  f.width = 352;
  f.height = 288;
  f.layerIdentifier = true;
  f.aspect = 15;
  f.volControl = f.vbv = true;
  f.fixedRate = true;
  f.resolution = 30000;
  BitWriter bw;
  WriteVol(bw, f);
  const std::vector<uint8_t> vol = bw.Bytes();
  ASSERT_EQ(query(vol, &size), DECODER_OK);
  EXPECT_EQ(size, (352u << 12) | 288u);
  // Cut short anywhere before the height, it is no header.
  for (size_t n = 0; n + 1 < vol.size(); ++n) {
    size = 0;
    const DecoderResult r = query(Prefix(vol, n), &size);
    if (r == DECODER_OK) {
      EXPECT_EQ(size, (352u << 12) | 288u);
    } else {
      EXPECT_TRUE(r == DECODER_NO_PICTURE || (n < 8 && r == DECODER_NO_VOL_HEADER)) << n << ": " << r;
      EXPECT_EQ(size, 0xDEADBEEFu);
    }
  }

  VolFields binary;
  binary.shape = 1;
  bw = BitWriter();
  WriteVol(bw, binary);
  EXPECT_EQ(query(bw.Bytes(), &size), DECODER_NO_PICTURE);
  EXPECT_EQ(size, 0xDEADBEEFu);
  const std::vector<uint8_t> noVol = {0, 0, 1, 0x00, 0, 0, 1, 0xB6, 0x12, 0x34, 0x56};
  EXPECT_EQ(query(noVol, &size), DECODER_NO_VOL_HEADER);
  const std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(query(vop, &size), DECODER_NO_PICTURE);
  EXPECT_EQ(query({}, &size), DECODER_NO_PICTURE);
  DecoderSizeQuery negative{-5, 0};
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<uint8_t*>(vop.data()), &negative),
            DECODER_BAD_ARGUMENT);
  EXPECT_EQ(Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<uint8_t*>(vop.data()), nullptr),
            DECODER_BAD_ARGUMENT);
}

TEST(Decode, InputWithoutAPictureStartCode) {
  Instance dec(176, 144);
  const std::vector<uint8_t> before = dec.FrameBuffers();
  for (std::vector<uint8_t> junk : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 0, 1},
                                    std::vector<uint8_t>{1, 2, 3, 0, 0, 1, 0xB3, 0, 0, 1},
                                    std::vector<uint8_t>(1000, 0)}) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[junk.size()]);
    if (!junk.empty()) std::memcpy(copy.get(), junk.data(), junk.size());
    EXPECT_EQ(dec.Decode(copy.get(), junk.size()), DECODER_NO_PICTURE);
  }
  EXPECT_EQ(dec.Decode(nullptr, 0), DECODER_NO_PICTURE);
  EXPECT_EQ(dec.FrameBuffers(), before);
}

// Which frame buffer holds the picture just shown.
int BufferOfOutput(Instance& dec) {
  const int w = dec.width(), h = dec.height();
  for (int which = 0; which < 2; ++which) {
    const uint8_t* plane = dec.FramePlane(which);
    bool same = true;
    for (int y = 0; y < h && same; ++y) same = std::memcmp(plane + y * (w + 64), dec.output().data() + y * w, w) == 0;
    if (same) return which;
  }
  return -1;
}

TEST(Decode, BufferRolesFollowTheIReferenceFlag) {
  const auto frames = SplitFrames(FfmpegStream(176, 144, 4, "-g 100 -q:v 4", ",noise=alls=10:allf=t"));
  ASSERT_EQ(frames.size(), 4u);
  for (int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Instance dec(176, 144, OUTPUT_YV12, flag);
    std::vector<int> roles;
    for (const auto& f : frames) {
      ASSERT_EQ(dec.Decode(f), DECODER_OK);
      roles.push_back(BufferOfOutput(dec));
    }
    // I P P P: B A B A, or with every P predicting from the I: B A A A.
    EXPECT_EQ(roles, flag ? std::vector<int>({1, 0, 0, 0}) : std::vector<int>({1, 0, 1, 0}));
    if (flag) {
      // The last P predicted from the I picture, as if it had followed it at once.
      Instance direct(176, 144);
      ASSERT_EQ(direct.Decode(frames[0]), DECODER_OK);
      ASSERT_EQ(direct.Decode(frames[3]), DECODER_OK);
      EXPECT_EQ(direct.output(), dec.output());
    }
  }
}

TEST(Decode, ARefusedPictureDoesNotChangeTheBufferRoles) {
  const auto frames = SplitFrames(FfmpegStream(176, 144, 2, "-g 100"));
  ASSERT_EQ(frames.size(), 2u);
  BitWriter bw;
  VopFields s;
  s.codingType = 3;
  WriteVopHeader(bw, s);
  Instance with(176, 144), without(176, 144);
  ASSERT_EQ(with.Decode(frames[0]), DECODER_OK);
  ASSERT_EQ(without.Decode(frames[0]), DECODER_OK);
  EXPECT_EQ(with.Decode(bw.Bytes()), DECODER_UNSUPPORTED_PICTURE_TYPE);
  ASSERT_EQ(with.Decode(frames[1]), DECODER_OK);
  ASSERT_EQ(without.Decode(frames[1]), DECODER_OK);
  EXPECT_EQ(with.output(), without.output());
  EXPECT_EQ(BufferOfOutput(with), 0);
}

}  // namespace
}  // namespace vuro::decoder::test
