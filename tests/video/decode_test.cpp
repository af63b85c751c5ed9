// The decode thread's work on one queued frame, on the channels' video without a window: JPEG
// pictures against ImageMagick's decode, MPEG-4 pictures against ffmpeg's, the per-channel decoder
// state, the picture sizes the slots hold, full picture slots and closing channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/sync.h"
#include "platform/core/wait.h"
#include "tests/tools/test_files.h"
#include "video/channel_video.h"
#include "video/decode_thread.h"
#include "video/motion_overlay.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The 32-byte header the servers put in front of each frame.
Bytes WithHeader(const Bytes& payload) {
  Bytes h(32 + payload.size(), 0);
  h[2] = 1, h[3] = 0xE0, h[6] = 0x87, h[7] = 0xC0, h[8] = 23;
  h[20] = 0x0B;
  h[27] = 0x80;
  std::copy(payload.begin(), payload.end(), h.begin() + 32);
  return h;
}

std::string Jpeg(int w, int h, const char* name) {
  std::string path = testfiles::Path(std::string(name) + ".jpg");
  testfiles::CommandOutput("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
        " -frames:v 1 -q:v 2 '" + path + "'");
  return path;
}

std::string M4v(int w, int h, int frames, const char* name) {
  std::string path = testfiles::Path(std::string(name) + ".m4v");
  testfiles::CommandOutput("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
        ":rate=25 -frames:v " + std::to_string(frames) +
        " -c:v mpeg4 -bf 0 -g 100 -threads 1 -flags +bitexact -f m4v '" + path + "'");
  return path;
}

// The stream's frames as a server sends them: the first with the object and layer headers.
std::vector<Bytes> Frames(const Bytes& s) {
  std::vector<size_t> pictures;
  size_t objectStart = std::string::npos;
  for (size_t i = 0; i + 4 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (s[i + 3] == 0xB6) pictures.push_back(i);
      if (s[i + 3] == 0x00 && objectStart == std::string::npos) objectStart = i;
    }
  std::vector<Bytes> out;
  for (size_t k = 0; k < pictures.size(); ++k) {
    size_t from = k == 0 ? objectStart : pictures[k];
    size_t to = k + 1 < pictures.size() ? pictures[k + 1] : s.size();
    out.emplace_back(s.begin() + long(from), s.begin() + long(to));
  }
  return out;
}

// 8-bit RGB, top row first, as the reference decoder gives it.
Bytes ImageMagickRgb(const std::string& path) {
  std::string s = testfiles::CommandOutput("convert '" + path + "' -depth 8 rgb:-");
  return Bytes(s.begin(), s.end());
}
Bytes FfmpegRgb(const std::string& path) {
  std::string s = testfiles::CommandOutput("ffmpeg -loglevel error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  return Bytes(s.begin(), s.end());
}

// Pixel (x, y) of a slot picture (rows bottom-up) as RGB.
void SlotRgb(const BYTE* pic, int w, int h, PixelCode pixelCode, int x, int y, int* r, int* g, int* b) {
  size_t at = size_t(h - 1 - y) * size_t(w) + size_t(x);
  if (pixelCode == PIXEL_XRGB32) {
    DWORD v;
    std::memcpy(&v, pic + at * 4, 4);
    *r = (v >> 16) & 0xFF, *g = (v >> 8) & 0xFF, *b = v & 0xFF;
  } else {
    WORD v;
    std::memcpy(&v, pic + at * 2, 2);
    *r = ((v >> 11) & 31) << 3, *g = ((v >> 5) & 63) << 2, *b = (v & 31) << 3;
  }
}

// A channel as the decode thread sees it: its video connection's frame slots, its configuration,
// whether it is closing, and its video.
struct FakeChannel : VideoDecodeOwner {
  FrameSlot* FrameSlots() override { return slots; }
  ChannelConfig& Config() override { return config; }
  bool IsClosing() override { return closing; }
  FrameSlot slots[FRAME_SLOT_COUNT];
  ChannelConfig config;
  bool closing = false;
  ChannelVideo video{*this};
};

// Each test for both pixel formats a display can have: 32-bit and 5-6-5.
class Decode : public ::testing::TestWithParam<PixelCode> {
 protected:
  void SetUp() override {
    mutex = CreateMutex(nullptr, FALSE, "DECODER_MUTEX");
    decoder = std::make_unique<CVideoDecodeThread>();
    decoder->SetDecoderMutex(mutex);
    for (int ch = 0; ch < 2; ++ch) {
      w[ch].config.channelIndex = BYTE(ch);
      w[ch].video.m_pixelCode = GetParam();
      w[ch].video.OpenDrawingEvent(ch);
      decoder->SetChannel(ch, &w[ch].video);
    }
  }
  void TearDown() override {
    decoder.reset();
    CloseHandle(mutex);
  }

  // One frame through a free frame slot of the channel, then the decode step.
  void Feed(int ch, const Bytes& frame, bool mpeg4, DWORD tag = 1) {
    FrameSlot* frameSlots = w[ch].slots;
    int i = 0;
    while (i < FRAME_SLOT_COUNT && frameSlots[i].inUse) ++i;
    ASSERT_LT(i, FRAME_SLOT_COUNT);
    FrameSlot& s = frameSlots[i];
    s.inUse = 1;
    s.streamTag = tag;
    s.mpeg4 = mpeg4 ? 1 : 0;
    s.size = DWORD(frame.size());
    std::memcpy(s.data, frame.data(), frame.size());
    decoder->DecodeEntry(FrameQueueEntry{DWORD(ch), DWORD(i)});
    EXPECT_EQ(s.inUse.load(), 0u) << "the frame slot is given back";
  }
  // The picture the channel's display thread would take next, or null.
  const PictureSlot* Take(int ch) {
    int index = w[ch].video.TakeReadyPicture();
    if (index < 0) return nullptr;
    last = &w[ch].video.m_pictureSlots[index];
    return last;
  }
  // The pictures waiting are cleared; those taken are given back as the display thread does once
  // it has drawn them.
  void ReleaseAll(int ch) {
    w[ch].video.ClearPictureSlots();
    for (PictureSlot& s : w[ch].video.m_pictureSlots) s.ready = 0;
  }

  HANDLE mutex = nullptr;
  FakeChannel w[2];
  std::unique_ptr<CVideoDecodeThread> decoder;
  const PictureSlot* last = nullptr;
};

INSTANTIATE_TEST_SUITE_P(PixelFormats, Decode, ::testing::Values(PIXEL_XRGB32, PIXEL_RGB565),
                         [](const ::testing::TestParamInfo<PixelCode>& p) {
                           return p.param == PIXEL_XRGB32 ? "Xrgb32" : "Rgb565";
                         });

TEST_P(Decode, JpegPictureMatchesImageMagicksDecodeInTheDisplaysPixels) {
  std::string path = Jpeg(720, 576, "d1");
  HANDLE drawn = CreateEvent(nullptr, FALSE, FALSE, "VURO2_DRAWING_IMAGE_THREAD_EVENT_0");
  WaitForSingleObject(drawn, 0);
  Feed(0, WithHeader(ReadFile(path)), false);
  const PictureSlot* s = Take(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(drawn, 0), WAIT_OBJECT_0);
  CloseHandle(drawn);
  EXPECT_EQ(s->ready.load(), 1);
  EXPECT_EQ(s->formatIndex, 2);
  EXPECT_EQ(s->pixelCode, GetParam());
  Bytes ref = ImageMagickRgb(path);
  ASSERT_EQ(ref.size(), size_t(720 * 576 * 3));
  // Both sides use libjpeg's decode: equal to the display's precision (within one step).
  int step = s->pixelCode == PIXEL_XRGB32 ? 1 : 8;
  int worst = 0;
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) {
      int r, g, b;
      SlotRgb(s->picture, 720, 576, s->pixelCode, x, y, &r, &g, &b);
      const BYTE* p = &ref[size_t((y * 720 + x) * 3)];
      worst = std::max({worst, std::abs(r - p[0]), std::abs(g - p[1]), std::abs(b - p[2])});
    }
  EXPECT_LT(worst, step + 2);
}

TEST_P(Decode, JpegSizesTheSlotsDoNotHoldAreDropped) {
  for (auto [wd, ht] : {std::pair{640, 480}, std::pair{768, 576}, std::pair{720, 600}}) {
    SCOPED_TRACE(std::to_string(wd) + "x" + std::to_string(ht));
    Feed(0, WithHeader(ReadFile(Jpeg(wd, ht, "odd"))), false);
    EXPECT_EQ(Take(0), nullptr);
  }
  for (auto [wd, ht, index] : {std::tuple{352, 288, 3}, std::tuple{352, 240, 1}, std::tuple{720, 480, 0}}) {
    Feed(0, WithHeader(ReadFile(Jpeg(wd, ht, "ok"))), false);
    const PictureSlot* s = Take(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->formatIndex, index);
    ReleaseAll(0);
  }
  // Damaged data: dropped, nothing else happens.
  Bytes broken = WithHeader(ReadFile(Jpeg(352, 288, "cut")));
  broken.resize(broken.size() / 3);
  Feed(0, broken, false);
  EXPECT_EQ(Take(0), nullptr);
  // A frame without the servers' header is taken whole.
  Feed(0, ReadFile(Jpeg(352, 288, "bare")), false);
  ASSERT_NE(Take(0), nullptr);
  EXPECT_EQ(last->formatIndex, 3);
  ReleaseAll(0);
  // A channel whose control connection is closing shows no more pictures.
  w[0].closing = true;
  Feed(0, WithHeader(ReadFile(Jpeg(352, 288, "ok"))), false);
  EXPECT_EQ(Take(0), nullptr);
}

TEST_P(Decode, PicturesFindingAllThreeSlotsBusyAreDroppedNotQueued) {
  Bytes frame = WithHeader(ReadFile(Jpeg(352, 288, "small")));
  for (int i = 0; i < 5; ++i) Feed(0, frame, false);
  EXPECT_EQ(w[0].video.m_readySlots.m_count, 3u);
}

TEST_P(Decode, Mpeg4PicturesMatchFfmpegAndTheDecoderStateIsPerChannel) {
  std::string path = M4v(352, 288, 4, "cif");
  std::vector<Bytes> frames = Frames(ReadFile(path));
  ASSERT_EQ(frames.size(), 4u);
  Feed(0, WithHeader(frames[0]), true);
  ASSERT_TRUE(decoder->IsInitialised(0));
  EXPECT_EQ(w[0].video.m_formatIndex, 3);
  EXPECT_EQ(w[0].config.videoStandard, 1);
  const PictureSlot* s = Take(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->formatIndex, 3);
  Bytes ref = FfmpegRgb(path);
  ASSERT_EQ(ref.size(), size_t(352 * 288 * 3));
  double total = 0;
  for (int y = 0; y < 288; ++y)
    for (int x = 0; x < 352; ++x) {
      int r, g, b;
      SlotRgb(s->picture, 352, 288, s->pixelCode, x, y, &r, &g, &b);
      const BYTE* p = &ref[size_t((y * 352 + x) * 3)];
      total += std::abs(r - p[0]) + std::abs(g - p[1]) + std::abs(b - p[2]);
    }
  // Two colour conversions of the same decoded planes.
  EXPECT_LT(total / (352.0 * 288 * 3), 8.0);
  ReleaseAll(0);

  // A JPEG frame on channel 1 leaves channel 0's decoder as it was; one on channel 0 does not.
  Feed(1, WithHeader(ReadFile(Jpeg(352, 288, "other"))), false);
  EXPECT_TRUE(decoder->IsInitialised(0));
  Feed(0, WithHeader(frames[1]), true);
  ASSERT_NE(Take(0), nullptr);
  EXPECT_EQ(decoder->InitCount(0), 1);
  Feed(0, WithHeader(ReadFile(Jpeg(352, 288, "same"))), false);
  EXPECT_FALSE(decoder->IsInitialised(0));
  Feed(0, WithHeader(frames[0]), true);
  EXPECT_EQ(decoder->InitCount(0), 2);
}

// A display that converts pictures itself gets the decoder's planes, as ffmpeg decodes them (the
// same inverse DCT: to the byte); a channel whose motion overlay is drawn into the picture gets it
// in the display's pixels still.
TEST_P(Decode, TheDisplayThatConvertsItselfGetsThePlanesButForAMotionOverlay) {
  std::string path = M4v(352, 288, 3, "planes");
  std::vector<Bytes> frames = Frames(ReadFile(path));
  ASSERT_EQ(frames.size(), 3u);
  std::string yuv = testfiles::CommandOutput("ffmpeg -loglevel error -flags +bitexact -idct xvid -threads 1 -i '" + path +
                                             "' -frames:v 2 -f rawvideo -pix_fmt yuv420p -");
  const size_t luma = 352 * 288, picture = luma * 3 / 2;
  ASSERT_EQ(yuv.size(), 2 * picture);
  w[0].video.m_planesWanted = 1;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Feed(0, WithHeader(frames[size_t(k)]), true);
    const PictureSlot* s = Take(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixelCode, PIXEL_PLANES_420);
    const BYTE* ref = reinterpret_cast<const BYTE*>(yuv.data()) + size_t(k) * picture;
    // ffmpeg's order is Y, U, V; the planes' Y, V, U.
    EXPECT_EQ(std::memcmp(s->picture, ref, luma), 0);
    EXPECT_EQ(std::memcmp(s->picture + luma, ref + luma * 5 / 4, luma / 4), 0);
    EXPECT_EQ(std::memcmp(s->picture + luma * 5 / 4, ref + luma, luma / 4), 0);
    ReleaseAll(0);
  }
  w[0].config.motionMode = 1;
  Feed(0, WithHeader(frames[2]), true);
  const PictureSlot* s = Take(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pixelCode, GetParam());
}

TEST_P(Decode, StreamTagOrIReferenceChangesReinitialise) {
  std::vector<Bytes> frames = Frames(ReadFile(M4v(352, 288, 2, "keys")));
  Bytes key = WithHeader(frames[0]);
  Feed(0, key, true, 1);
  Feed(0, key, true, 1);
  EXPECT_EQ(decoder->InitCount(0), 1);
  ReleaseAll(0);
  Feed(0, key, true, 2);
  EXPECT_EQ(decoder->InitCount(0), 2);
  w[0].config.pictureReference = 1;
  Feed(0, key, true, 2);
  EXPECT_EQ(decoder->InitCount(0), 3);
  EXPECT_EQ(w[0].video.m_decoderStreamOption, 1);
}

// An MPEG-4 stream of any size the decoder takes is decoded at its own size and shown: its format
// follows its height alone (480 -> 0, 240 -> 1, 576 -> 2, any other -> 3), and its picture matches
// ffmpeg's decode. A size the decoder refuses leaves the refusal's code for the pane.
TEST_P(Decode, Mpeg4StreamsOfEverySizeAreShownAtTheirOwnSize) {
  struct Case {
    int width, height, format, standard;
  };
  const Case cases[] = {{352, 480, 0, 0}, {320, 240, 1, 0}, {640, 480, 0, 0}, {704, 576, 2, 1},
                        {176, 144, 3, 1}, {720, 576, 2, 1},  {352, 240, 1, 0}, {320, 240, 1, 0}};
  int channel = 0;
  for (const Case& c : cases) {
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(name);
    std::string path = M4v(c.width, c.height, 2, name.c_str());
    std::vector<Bytes> frames = Frames(ReadFile(path));
    ASSERT_EQ(frames.size(), 2u);
    // One channel goes from size to size, as a server whose format is changed; the stream tag
    // stays the same.
    Feed(channel, WithHeader(frames[0]), true);
    EXPECT_EQ(w[channel].video.m_formatIndex, c.format);
    EXPECT_EQ(w[channel].config.videoStandard, c.standard);
    EXPECT_TRUE(decoder->IsOpen(channel));
    EXPECT_EQ(w[channel].video.m_decoderRefusal.load(), 0);
    const PictureSlot* s = Take(channel);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->formatIndex, c.format);
    EXPECT_EQ(s->width, c.width);
    EXPECT_EQ(s->height, c.height);
    Bytes ref = FfmpegRgb(path);
    ASSERT_EQ(ref.size(), size_t(c.width * c.height * 3));
    double total = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        int r, g, b;
        SlotRgb(s->picture, c.width, c.height, s->pixelCode, x, y, &r, &g, &b);
        const BYTE* p = &ref[size_t((y * c.width + x) * 3)];
        total += std::abs(r - p[0]) + std::abs(g - p[1]) + std::abs(b - p[2]);
      }
    EXPECT_LT(total / (double(c.width) * c.height * 3), 8.0);
    ReleaseAll(channel);
    Feed(channel, WithHeader(frames[1]), true);
    EXPECT_NE(Take(channel), nullptr);
    ReleaseAll(channel);
  }
  // Sizes the decoder cannot hold: larger than 720 x 576, or not in whole macroblocks.
  for (auto [wd, ht] : {std::pair{768, 576}, std::pair{320, 200}}) {
    std::string name = std::to_string(wd) + "x" + std::to_string(ht);
    SCOPED_TRACE(name);
    std::vector<Bytes> frames = Frames(ReadFile(M4v(wd, ht, 1, name.c_str())));
    ASSERT_EQ(frames.size(), 1u);
    Feed(1, WithHeader(frames[0]), true);
    EXPECT_EQ(Take(1), nullptr);
    EXPECT_FALSE(decoder->IsOpen(1));
    EXPECT_EQ(w[1].video.m_decoderRefusal.load(), DECODER_BAD_ARGUMENT);
  }
}

// A stream the decoder refuses leaves its result code for the pane, once, until a stream it
// decodes replaces it or the video connection goes.
TEST_P(Decode, AStreamTheDecoderRefusesLeavesItsCodeForThePane) {
  std::string path = testfiles::Path("qpel.m4v");
  testfiles::CommandOutput("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 8 "
                           "-c:v mpeg4 -flags +qpel -f m4v '" + path + "'");
  std::vector<Bytes> refused = Frames(ReadFile(path));
  ASSERT_GE(refused.size(), 4u);
  HANDLE drawing = CreateEvent(nullptr, FALSE, FALSE, "VURO2_DRAWING_IMAGE_THREAD_EVENT_0");
  WaitForSingleObject(drawing, 0);
  Feed(0, WithHeader(refused[0]), true, 7);
  EXPECT_EQ(Take(0), nullptr);
  int code = w[0].video.m_decoderRefusal;
  EXPECT_TRUE(code != DECODER_OK && code != DECODER_NO_PICTURE) << code;
  EXPECT_EQ(WaitForSingleObject(drawing, 0), WAIT_OBJECT_0) << "the display thread is woken to show it";
  for (size_t i = 1; i < refused.size(); ++i) Feed(0, WithHeader(refused[i]), true, 7);
  EXPECT_EQ(Take(0), nullptr);
  EXPECT_EQ(w[0].video.m_decoderRefusal.load(), code);
  EXPECT_EQ(WaitForSingleObject(drawing, 0), WAIT_TIMEOUT) << "the same refusal again changes nothing";
  CloseHandle(drawing);

  // A stream it decodes: the first picture ends the notice.
  std::vector<Bytes> good = Frames(ReadFile(M4v(352, 288, 2, "good")));
  Feed(0, WithHeader(good[0]), true, 8);
  EXPECT_NE(Take(0), nullptr);
  EXPECT_EQ(w[0].video.m_decoderRefusal.load(), 0);
  ReleaseAll(0);
  // Once the stream has given pictures, a frame the decoder refuses only loses that frame.
  for (size_t i = 1; i < refused.size(); ++i) Feed(0, WithHeader(refused[i]), true, 8);
  EXPECT_EQ(w[0].video.m_decoderRefusal.load(), 0);

  // The video connection's closing ends it too.
  Feed(1, WithHeader(refused[0]), true, 7);
  EXPECT_NE(w[1].video.m_decoderRefusal.load(), 0);
  w[1].video.ClearPictureSlots();
  EXPECT_EQ(w[1].video.m_decoderRefusal.load(), 0);
}

TEST_P(Decode, MotionStatusOfTheFrameReachesTheWindow) {
  Bytes frame = WithHeader(ReadFile(Jpeg(352, 288, "motion")));
  frame[8] = 95;
  frame[20] = 0xD3;
  Bytes block(72, 0);
  block[3] = 1, block[1] = 0x41;
  frame.insert(frame.begin() + 32, block.begin(), block.end());
  w[0].config.motionMode = 1;
  Feed(0, frame, false);
  EXPECT_EQ(w[0].video.m_motionDetectionOn.load(), 1);
  MotionStatusBlock got = w[0].video.m_motionStatus;
  EXPECT_EQ(got.bytes[1], 0x41);
  ASSERT_NE(Take(0), nullptr);
}

}  // namespace

// A server that stops attaching motion blocks: the frames that follow carry no motion, so the
// outline and its alarm end with them, for MPEG-4 and JPEG streams alike.
TEST_P(Decode, FramesWithoutAMotionBlockEndTheMotionOfTheOneBefore) {
  Bytes block(72, 0);
  block[6 * 4 + 0] = 0x80, block[6 * 4 + 1] = 0x01, block[6 * 4 + 3] = 1;  // cell 0 of row 6
  MotionMask mask;
  mask.bytes[6 * 3] = 0x80;
  w[0].config.motionMode = 1;
  w[0].config.motionMask = mask;
  // What the pane draws with the status of the picture it shows: outlines and alarms.
  auto alarms = [&] {
    const PictureSlot* s = Take(0);
    EXPECT_NE(s, nullptr);
    int n = 0;
    if (s)
      DrawMotionOverlay(s->picture, 352, 288, GetParam(), w[0].video.m_motionStatus, w[0].config.motionMask,
                        [&] { ++n; });
    ReleaseAll(0);
    return n;
  };
  std::vector<Bytes> mpeg4 = Frames(ReadFile(M4v(352, 288, 3, "motion")));
  ASSERT_EQ(mpeg4.size(), 3u);
  Bytes jpeg = ReadFile(Jpeg(352, 288, "motion"));
  for (bool isMpeg4 : {true, false}) {
    SCOPED_TRACE(isMpeg4 ? "MPEG-4" : "JPEG");
    std::vector<Bytes> frames = isMpeg4 ? mpeg4 : std::vector<Bytes>(3, jpeg);
    Bytes marked = WithHeader(frames[0]);
    marked[8] = 95;
    marked[20] = 0xD3;
    marked.insert(marked.begin() + 32, block.begin(), block.end());
    Feed(0, marked, isMpeg4);
    EXPECT_EQ(w[0].video.m_motionDetectionOn.load(), 1);
    EXPECT_EQ(alarms(), 1);
    for (size_t i = 1; i < frames.size(); ++i) {
      Feed(0, WithHeader(frames[i]), isMpeg4);
      MotionStatusBlock status = w[0].video.m_motionStatus;
      EXPECT_EQ(Bytes(status.bytes, status.bytes + 72), Bytes(72, 0)) << "frame " << i;
      EXPECT_EQ(alarms(), 0) << "frame " << i;
    }
  }
}

// The thread itself, on frames queued by several channels: it takes them one after the other in
// the order they were queued, without a pause while more are waiting.
struct LoggedChannel : FakeChannel {
  FrameSlot* FrameSlots() override {
    // Called on the decode thread as it takes each frame.
    std::lock_guard<std::mutex> g(*logLock);
    log->push_back({index, thread->Pauses()});
    return slots;
  }
  struct Take {
    int channel;
    int pausesBefore;
  };
  int index = 0;
  CVideoDecodeThread* thread = nullptr;
  std::mutex* logLock = nullptr;
  std::vector<Take>* log = nullptr;
};

TEST(DecodeThread, TakesQueuedFramesInTheirOrderWithoutPausingWhileMoreWait) {
  constexpr int kChannels = 4;
  HANDLE mutex = CreateMutex(nullptr, FALSE, "DECODER_MUTEX");
  HANDLE wake = CreateEvent(nullptr, FALSE, FALSE, kVideoDecodeEventName);
  std::mutex logLock;
  std::vector<LoggedChannel::Take> log;
  auto thread = std::make_unique<CVideoDecodeThread>();
  thread->SetDecoderMutex(mutex);
  LoggedChannel channels[kChannels];
  Bytes frame = WithHeader(ReadFile(Jpeg(352, 288, "queued")));
  std::vector<int> queued;
  for (int ch = 0; ch < kChannels; ++ch) {
    LoggedChannel& c = channels[ch];
    c.index = ch, c.thread = thread.get(), c.logLock = &logLock, c.log = &log;
    c.config.channelIndex = BYTE(ch);
    c.video.m_pixelCode = PIXEL_XRGB32;
    thread->SetChannel(ch, &c.video);
  }
  // Every frame slot of every channel, the channels taking turns, as busy servers fill them.
  for (int slot = 0; slot < FRAME_SLOT_COUNT; ++slot)
    for (int ch = (slot * 3) % kChannels, n = 0; n < kChannels; ch = (ch + 1) % kChannels, ++n) {
      FrameSlot& s = channels[ch].slots[slot];
      s.inUse = 1, s.mpeg4 = 0, s.streamTag = 1, s.size = DWORD(frame.size());
      std::memcpy(s.data, frame.data(), frame.size());
      g_FrameQueue.AddTail(FrameQueueEntry{DWORD(ch), DWORD(slot)});
      queued.push_back(ch);
    }
  ASSERT_EQ(thread->StartVideoDecodeThread(), 1);
  SetEvent(wake);
  auto allTaken = [&] {
    for (LoggedChannel& c : channels)
      for (FrameSlot& s : c.slots)
        if (s.inUse) return false;
    return true;
  };
  for (int i = 0; i < 1000 && !allTaken(); ++i) WaitMilliseconds(10);
  thread->StopVideoDecodeThread();
  EXPECT_TRUE(allTaken());
  std::vector<int> order;
  for (const LoggedChannel::Take& t : log) {
    order.push_back(t.channel);
    EXPECT_EQ(t.pausesBefore, 0) << "a pause before frame " << order.size() << " while frames were waiting";
  }
  EXPECT_EQ(order, queued);
  // The frames were shown: each channel's three pictures wait for its display thread.
  for (LoggedChannel& c : channels) EXPECT_EQ(c.video.m_readySlots.m_count, 3u);
  thread.reset();
  CloseHandle(wake);
  CloseHandle(mutex);
}
