// The recording file writer: what ffprobe and ffmpeg find in its files (codecs, sizes, rates, key
// frames, the audio stream), where time stamps put frames and blocks (also when they leap or go
// back), refused input, the size limit, a full disk, threads that write and close at once, and a
// writer process killed in the middle of its work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iomanip>
#include <thread>

#include "tests/platform/avi/avi_test_support.h"
#include "video/avi_writer.h"

using namespace avitest;

namespace {

const std::vector<Bytes>& Cif() {
  static std::vector<Bytes> f = Mpeg4Frames("352x288", 50, 12);
  return f;
}

// A real block: channel headers of a block that starts from rest, data that is not silence.
Bytes Block(DWORD sequence) {
  Bytes b(kAviAudioBlockBytes, uint8_t(sequence % 250 + 1));
  std::fill(b.begin(), b.begin() + 8, 0);
  return b;
}

// The audio chunks of a file: 'S' for a silent block, 'B' for a real one.
std::string AudioPattern(const std::string& path) {
  Bytes b = ReadFile(path);
  Parsed p = Parse(b);
  std::string out;
  for (const Chunk& c : p.samples) {
    if (c.id != "01wb") continue;
    EXPECT_EQ(c.size, kAviAudioBlockBytes);
    bool zero = std::all_of(b.begin() + long(c.offset + 8), b.begin() + long(c.offset + 8 + c.size),
                            [](uint8_t v) { return v == 0; });
    out += zero ? 'S' : 'B';
  }
  return out;
}

struct FormatCase {
  const char* name;
  int codec, videoFormat, ntsc, rateCode;
  const char* frameSize;  // of the test pattern
  const char* codecName;
  LONG width, height;  // in the file's header
  const char* rate;
};

TEST(AviWriter, FilesAsFfprobeSeesThem) {
  const FormatCase cases[] = {
      {"MPEG-4 D1 PAL", AVI_VIDEO_MPEG4, 1, 0, 25, "720x576", "mpeg4", 720, 576, "25/1"},
      {"MPEG-4 CIF NTSC", AVI_VIDEO_MPEG4, 0, 1, 30, "352x240", "mpeg4", 320, 240, "30/1"},
      {"Motion-JPEG D1 NTSC", AVI_VIDEO_MJPEG, 1, 1, 5, "720x480", "mjpeg", 720, 480, "5/1"},
      {"Motion-JPEG CIF PAL, 13 a second", AVI_VIDEO_MJPEG, 0, 0, 13, "352x288", "mjpeg", 320, 288, "13/1"},
      {"Motion-JPEG CIF PAL, no rate reported", AVI_VIDEO_MJPEG, 0, 0, 0, "352x288", "mjpeg", 320, 288, "15/1"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool jpeg = c.codec == AVI_VIDEO_MJPEG;
    // The pattern at the file's own rate: an MPEG-4 stream carries its rate too.
    std::vector<Bytes> frames = jpeg ? JpegFrames(c.frameSize, 30) : Mpeg4Frames(c.frameSize, 30, 10, c.rate);
    ASSERT_EQ(frames.size(), 30u);
    std::string path = NewFile("format.avi");
    CAviWriter w;
    ASSERT_EQ(w.Open(path.c_str(), c.rateCode, c.videoFormat, "Gate", c.codec, 1, c.ntsc), 1);
    DWORD stamp = 90000;
    for (DWORD i = 0; i < frames.size(); ++i) {
      BOOL key = jpeg || IsIntra(frames[i]);
      ASSERT_EQ(w.WriteVideo(frames[i].data(), DWORD(frames[i].size()), key, 500 + i, stamp + i * 1800),
                AviWrite::kWritten);
      if (i % 3 == 0) {
        EXPECT_EQ(w.WriteAudio(Block(i).data(), kAviAudioBlockBytes, 7 + i / 3, stamp + i * 1800),
                  AviWrite::kWritten);
      }
    }
    ASSERT_EQ(w.Close(), 1);
    EXPECT_FALSE(w.IsOpen());

    EXPECT_EQ(StreamField(path, 0, "codec_name"), c.codecName);
    std::string w_h = std::string(c.frameSize);
    EXPECT_EQ(StreamField(path, 0, "width") + "x" + StreamField(path, 0, "height"), w_h);
    EXPECT_EQ(StreamField(path, 0, "r_frame_rate"), c.rate);
    std::vector<Packet> pk = Packets(path, 0);
    ASSERT_EQ(pk.size(), frames.size());
    for (size_t i = 0; i < pk.size(); ++i) {
      EXPECT_EQ(pk[i].pts, long(i));
      EXPECT_EQ(pk[i].flags[0] == 'K', jpeg || IsIntra(frames[i])) << i;
    }
    EXPECT_EQ(StreamField(path, 1, "codec_name"), "adpcm_ima_wav");
    EXPECT_EQ(StreamField(path, 1, "sample_rate"), "8000");
    EXPECT_EQ(StreamField(path, 1, "channels"), "2");
    std::vector<Packet> ak = Packets(path, 1);
    EXPECT_EQ(ak.size(), 10u);
    for (const Packet& a : ak) EXPECT_EQ(a.size, 1032);
    EXPECT_EQ(DecodeErrors(path), "");

    // The header fields ffprobe does not show.
    Bytes b = ReadFile(path);
    Parsed p = Parse(b);
    ASSERT_EQ(p.strh.size(), 2u);
    EXPECT_EQ(Id(b, p.strh[0] + 4), jpeg ? "mjpg" : "divx");
    EXPECT_EQ(U32(b, p.strh[0] + 20), 100u);
    EXPECT_EQ(U32(b, p.strh[0] + 40), 10000u);  // quality
    EXPECT_EQ(U32(b, p.strf[0] + 4), uint32_t(c.width));
    EXPECT_EQ(U32(b, p.strf[0] + 8), uint32_t(c.height));
    EXPECT_EQ(U16(b, p.strf[0] + 14), 24);
    EXPECT_EQ(Id(b, p.strf[0] + 16), jpeg ? "mjpg" : "xvid");
    EXPECT_EQ(U32(b, p.strf[0] + 20), uint32_t(c.width * c.height * 3));
    EXPECT_EQ(Id(b, p.strh[1]), "auds");
    EXPECT_EQ(U32(b, p.strh[1] + 20), 1024u);
    EXPECT_EQ(U32(b, p.strh[1] + 24), 8000u);
    EXPECT_EQ(U32(b, p.strh[1] + 44), 1032u);
    EXPECT_EQ(U16(b, p.strf[1]), 0x11);
    EXPECT_EQ(U16(b, p.strf[1] + 2), 2);
    EXPECT_EQ(U32(b, p.strf[1] + 4), 8000u);
    EXPECT_EQ(U16(b, p.strf[1] + 12), 1032);
    EXPECT_EQ(U16(b, p.strf[1] + 14), 4);
    EXPECT_EQ(U16(b, p.strf[1] + 16), 2);
    EXPECT_EQ(U16(b, p.strf[1] + 18), 1024);
  }
}

// Every code a server's frame-rate byte can give is that many frames a second, the table's codes
// up to 1000 among them; nothing else is a rate.
TEST(AviWriter, RateCodes) {
  const std::pair<int, DWORD> cases[] = {{1, 100},      {5, 500},      {9, 900},      {10, 1000},   {13, 1300},
                                         {15, 1500},    {20, 2000},    {25, 2500},    {30, 3000},   {255, 25500},
                                         {100, 10000},  {200, 20000},  {300, 30000},  {500, 50000}, {1000, 100000},
                                         {0, 1500},     {-25, 1500},   {1001, 1500}};
  for (auto [code, rate] : cases) EXPECT_EQ(AviRateForCode(code), rate) << code;
}

TEST(AviWriter, AudioOnlyWhenWantedAndNoVideoFormatGivesNoSize) {
  std::string path = NewFile("noaudio.avi");
  CAviWriter w;
  ASSERT_EQ(w.Open(path.c_str(), 25, 7, "", AVI_VIDEO_MPEG4, 0, 0), 1);
  EXPECT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, 1), AviWrite::kWritten);
  EXPECT_EQ(w.WriteAudio(Block(1).data(), kAviAudioBlockBytes, 1, 1), AviWrite::kNotOpen);
  w.Close();
  Bytes b = ReadFile(path);
  Parsed p = Parse(b);
  EXPECT_EQ(p.strh.size(), 1u);
  EXPECT_TRUE(p.strn.empty());
  EXPECT_EQ(U32(b, p.strf[0] + 4), 0u);
  EXPECT_EQ(U32(b, p.strf[0] + 8), 0u);
  EXPECT_EQ(StreamField(path, 0, "codec_name"), "mpeg4");
}

// Where frames go by their packet time stamps.
struct PlaceCase {
  const char* name;
  std::vector<DWORD> stamps;
  std::vector<long> positions;
};

TEST(AviWriter, TimeStampsPlaceFrames) {
  const PlaceCase cases[] = {
      {"steps of one and a step of three", {700, 701, 704, 705}, {0, 1, 4, 5}},
      {"a first stamp of 0 is a stamp", {0, 1, 3}, {0, 1, 3}},
      {"a step back or none moves on by one", {700, 650, 650, 651}, {0, 1, 2, 3}},
      // 10 seconds at 25 frames a second, not a billion empty positions.
      {"a leap is held to ten seconds", {700, 701, 1000000701u, 1000000702u}, {0, 1, 251, 252}},
      {"wrapping forwards is a small step", {0xFFFFFFFEu, 0xFFFFFFFFu, 1}, {0, 1, 3}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = NewFile("place.avi");
    CAviWriter w;
    ASSERT_EQ(w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 0, 0), 1);
    for (size_t i = 0; i < c.stamps.size(); ++i)
      ASSERT_EQ(w.WriteVideo(Cif()[i].data(), DWORD(Cif()[i].size()), i == 0, c.stamps[i], 1), AviWrite::kWritten);
    w.Close();
    std::vector<Packet> pk = Packets(path, 0);
    std::vector<long> pts;
    for (const Packet& p : pk)
      if (p.size > 0) pts.push_back(p.pts);
    EXPECT_EQ(pts, c.positions);
    Bytes b = ReadFile(path);
    EXPECT_EQ(U32(b, Parse(b).strh[0] + 32), uint32_t(c.positions.back() + 1));
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// An audio block: its sequence value and clock; before: written ahead of the first frame.
struct AudioIn {
  DWORD sequence, clock;
  AviWrite result;
};
struct AudioCase {
  const char* name;
  DWORD firstVideoStamp;
  std::vector<AudioIn> blocks;
  const char* pattern;
};

TEST(AviWriter, AudioBlocksAgainstTheVideo) {
  const std::string leap = "B" + std::string((kAviMaxSilenceLeadSeconds * 8000 + 320 - 1024) / 1024, 'S') + "B";
  const AudioCase cases[] = {
      {"one after another", 1000, {{10, 1000, AviWrite::kWritten}, {11, 1100, AviWrite::kWritten}}, "BB"},
      {"a jump of 4 brings 3 silent blocks", 1000, {{10, 1000, AviWrite::kWritten}, {14, 1100, AviWrite::kWritten}}, "BSSSB"},
      {"a repeat is dropped", 1000, {{10, 1000, AviWrite::kWritten}, {10, 1000, AviWrite::kDropped}}, "B"},
      {"11202 ahead of the first frame: 2 silent blocks", 1000, {{10, 12202, AviWrite::kWritten}}, "SSB"},
      {"5601 ahead: none", 1000, {{10, 6601, AviWrite::kWritten}}, "B"},
      {"behind the first frame: dropped, the next is first again", 20000,
       {{10, 10000, AviWrite::kDropped}, {11, 20000, AviWrite::kWritten}, {12, 20100, AviWrite::kWritten}}, "BB"},
      // The sequence value leaps: silence up to a second past the file's one picture at most.
      {"a leap of a million", 1000, {{10, 1000, AviWrite::kWritten}, {1000010, 1100, AviWrite::kWritten}}, leap.c_str()},
      {"a count that went back adds no silence", 1000,
       {{10, 1000, AviWrite::kWritten}, {4, 1100, AviWrite::kWritten}, {5, 1100, AviWrite::kWritten}}, "BBB"},
      {"sequence 0 is a value like any other", 1000,
       {{0, 1000, AviWrite::kWritten}, {1, 500000, AviWrite::kWritten}}, "BB"},
      // Blocks without a clock are recorded, not held back for ever.
      {"no clock", 900000, {{10, 0, AviWrite::kWritten}, {11, 0, AviWrite::kWritten}}, "BB"},
      {"clocks an hour apart", 1000, {{10, 1000 + 45000u * 3600, AviWrite::kWritten}}, "B"},
      {"an hour behind", 45000u * 3600, {{10, 1000, AviWrite::kWritten}}, "B"},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = NewFile("audio.avi");
    CAviWriter w;
    ASSERT_EQ(w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
    EXPECT_EQ(w.WriteAudio(Block(1).data(), kAviAudioBlockBytes, 1, c.firstVideoStamp), AviWrite::kDropped);
    ASSERT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, c.firstVideoStamp), AviWrite::kWritten);
    for (const AudioIn& a : c.blocks)
      EXPECT_EQ(w.WriteAudio(Block(a.sequence).data(), kAviAudioBlockBytes, a.sequence, a.clock), a.result);
    w.Close();
    EXPECT_EQ(AudioPattern(path), c.pattern);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// A call and a picture stream played into a writer on a clock of the test's own: pictures every
// videoMs (none after the first when 0) stamped one apart, voice blocks every 128 ms / speed whose
// time stamp steps by step and whose clock is the time they came. Each block comes up to jitterMs
// late (the same pseudo-random lateness every run); the blocks from lostFrom to lostFrom + lost - 1
// never come.
struct Call {
  const char* name;
  int seconds;
  int videoMs;
  DWORD step;
  int speed;
  int jitterMs = 0;
  int lostFrom = -1, lost = 0;
  long firstClockAhead = 0;  // the first block's clock against the first picture's, 45 kHz
};
struct Played {
  std::string path;
  int offered = 0, written = 0;
  double audioSeconds = 0, videoSeconds = 0, wallSeconds = 0;  // audio and video by ffprobe
};

Played Play(const Call& c, int rateCode = 25) {
  Played out;
  out.path = NewFile("call.avi");
  int64_t nowUs = 0;
  const DWORD tickBase = 0xFFFF0000u;  // the tick count wraps during the call
  CAviWriter w(kAviDefaultMaxFileBytes, {}, [&] { return DWORD(tickBase + DWORD(nowUs / 1000)); });
  EXPECT_EQ(w.Open(out.path.c_str(), rateCode, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  const int64_t end = int64_t(c.seconds) * 1000000;
  const int64_t blockUs = 128000 / c.speed;
  auto clockAt = [](int64_t us) { return DWORD(us * 45 / 1000); };
  const DWORD clockBase = 1000000;
  int64_t nextVideo = 0;
  DWORD frame = 0, sequence = 7;
  uint32_t lateness = 12345;
  for (int block = 0;; ++block) {
    lateness = lateness * 1103515245u + 12345u;
    const int64_t due = block * blockUs + (c.jitterMs ? int64_t(lateness >> 16) % (c.jitterMs * 1000) : 0);
    if (due >= end) break;
    for (; nextVideo <= due && (frame == 0 || c.videoMs > 0); nextVideo += c.videoMs * 1000) {
      nowUs = nextVideo;
      const Bytes& f = Cif()[frame % Cif().size()];
      EXPECT_EQ(w.WriteVideo(f.data(), DWORD(f.size()), IsIntra(f), 500 + frame, clockBase + clockAt(nowUs)),
                AviWrite::kWritten);
      ++frame;
    }
    sequence += c.step;
    if (block >= c.lostFrom && block < c.lostFrom + c.lost) continue;
    nowUs = due;
    DWORD clock = clockBase + clockAt(due) + DWORD(block == 0 ? c.firstClockAhead : 0);
    ++out.offered;
    if (w.WriteAudio(Block(DWORD(block)).data(), kAviAudioBlockBytes, sequence, clock) == AviWrite::kWritten)
      ++out.written;
  }
  out.wallSeconds = double(std::max<int64_t>(nowUs, nextVideo - c.videoMs * 1000)) / 1e6;
  w.Close();
  const double fps = AviRateForCode(rateCode) / 100.0;
  std::vector<Packet> video = Packets(out.path, 0), audio = Packets(out.path, 1);
  if (!video.empty()) out.videoSeconds = double(video.back().pts + 1) / fps;
  out.audioSeconds = double(audio.size()) * kAviAudioSamplesPerBlock / 8000;
  return out;
}

TEST(AviWriter, AudioNeverRunsFarAheadOfTheVideoOrTheClock) {
  const double bound = kAviMaxAudioLeadSeconds;
  for (bool video : {true, false}) {
    for (DWORD step : {1u, 2u, 1000u, 0x80000000u}) {
      for (int speed : {1, 10}) {
        const Call c{"", 8, video ? 40 : 0, step, speed};
        const Played p = Play(c);
        // With pictures the measure is the file's video; without, the time since its only one.
        const double reference = video ? p.videoSeconds : p.wallSeconds;
        SCOPED_TRACE(::testing::Message() << std::fixed << std::setprecision(2) << (video ? "video, " : "no video, ")
                                          << "step " << step << ", " << speed
                                          << "x: audio " << p.audioSeconds << " s, video " << p.videoSeconds
                                          << " s, clock " << p.wallSeconds << " s");
        EXPECT_LE(p.audioSeconds, reference + bound);
        // What fits is kept: the sound does not fall behind.
        EXPECT_GE(p.audioSeconds, reference - 0.3);
        if (step == 1 && speed == 1) {
          EXPECT_EQ(p.written, p.offered);
        }
        EXPECT_EQ(DecodeErrors(p.path), "");
      }
    }
  }
}

TEST(AviWriter, AudioAtItsOwnPaceIsWrittenWhole) {
  const Call calls[] = {
      {"at the real rate", 8, 40, 1, 1},
      {"late by up to 100 ms", 8, 40, 1, 1, 100},
      {"three blocks lost are three silent blocks", 8, 40, 1, 1, 60, 20, 3},
      {"a first block 11202 ahead of the first picture", 8, 40, 1, 1, 0, -1, 0, 11202},
      // A 10 frames a second server in a file of 15 (the rate code of a PAL 10): its video is
      // shorter than the call, and the sound is still all there.
      {"a video slower than the clock", 8, 100, 1, 1, 60},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const Played p = Play(c, c.videoMs == 100 ? 9 : 25);
    EXPECT_EQ(p.written, p.offered);
    std::string pattern(size_t(p.offered), 'B');
    if (c.lost) pattern.insert(size_t(c.lostFrom), size_t(c.lost), 'S');
    if (c.firstClockAhead) pattern.insert(0, size_t(c.firstClockAhead / kAviAudioClockPerBlock), 'S');
    EXPECT_EQ(AudioPattern(p.path), pattern);
  }
}

TEST(AviWriter, SilentBlocksDecodeToSilence) {
  std::string path = NewFile("silence.avi");
  CAviWriter w;
  ASSERT_EQ(w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  ASSERT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, 1000), AviWrite::kWritten);
  ASSERT_EQ(w.WriteAudio(Block(0).data(), kAviAudioBlockBytes, 1, 1000 + 5601 * 3), AviWrite::kWritten);
  w.Close();
  ASSERT_EQ(AudioPattern(path), "SSSB");
  std::string pcm = testfiles::CommandOutput("ffmpeg -nostdin -v error -i '" + path +
                                             "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
  // Three blocks of 1025 samples a channel (the IMA ADPCM block's header sample and its 1024).
  ASSERT_GE(pcm.size(), size_t(3 * 1024 * 4));
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.begin() + 3 * 1024 * 4, [](char v) { return v == 0; }));
}

TEST(AviWriter, CameraNameIsCutTo63Characters) {
  std::string path = NewFile("name.avi");
  std::string name(80, 'n');
  name[62] = 'L';
  CAviWriter w;
  ASSERT_EQ(w.Open(path.c_str(), 25, 0, name.c_str(), AVI_VIDEO_MPEG4, 0, 0), 1);
  w.Close();
  Parsed p = Parse(ReadFile(path));
  ASSERT_EQ(p.strn.size(), 1u);
  EXPECT_EQ(p.strn[0], name.substr(0, 63));
}

TEST(AviWriter, BadInputIsRefused) {
  std::string path = NewFile("bad.avi");
  CAviWriter w;
  Bytes big(kAviMaxVideoFrameBytes + 1, 0);
  EXPECT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, 1), AviWrite::kNotOpen);
  ASSERT_EQ(w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  EXPECT_EQ(w.WriteVideo(Cif()[0].data(), 0, 1, 1, 1), AviWrite::kRefused);
  EXPECT_EQ(w.WriteVideo(nullptr, 100, 1, 1, 1), AviWrite::kRefused);
  EXPECT_EQ(w.WriteVideo(big.data(), DWORD(big.size()), 1, 1, 1), AviWrite::kRefused);
  EXPECT_EQ(w.WriteVideo(big.data(), 0xFFFFFFFFu, 1, 1, 1), AviWrite::kRefused);
  ASSERT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, 1), AviWrite::kWritten);
  for (DWORD len : {0u, 1u, 1024u, 1031u, 1033u, 0xFFFFFFFFu})
    EXPECT_EQ(w.WriteAudio(Block(2).data(), len, 2, 1), AviWrite::kRefused) << len;
  EXPECT_EQ(w.WriteAudio(nullptr, kAviAudioBlockBytes, 2, 1), AviWrite::kRefused);
  // The largest frame the connection assembles is taken.
  Bytes largest(kAviMaxVideoFrameBytes, 0);
  std::copy(Cif()[1].begin(), Cif()[1].end(), largest.begin());
  EXPECT_EQ(w.WriteVideo(largest.data(), DWORD(largest.size()), 0, 2, 2), AviWrite::kWritten);
  w.Close();
  Parsed p = Parse(ReadFile(path));
  ASSERT_EQ(p.samples.size(), 2u);
  EXPECT_EQ(p.samples[0].size, Cif()[0].size());
  EXPECT_EQ(p.samples[1].size, kAviMaxVideoFrameBytes);
}

TEST(AviWriter, OpenFailsCleanlyAndReopenEndsThePreviousFile) {
  CAviWriter w;
  EXPECT_EQ(w.Open(testfiles::Path("no/folder/x.avi").c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 0);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(w.LastError(), ENOENT);
  std::string first = NewFile("first.avi"), second = NewFile("second.avi");
  ASSERT_EQ(w.Open(first.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  ASSERT_EQ(w.WriteVideo(Cif()[0].data(), DWORD(Cif()[0].size()), 1, 1, 1), AviWrite::kWritten);
  ASSERT_EQ(w.Open(second.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  EXPECT_TRUE(Parse(ReadFile(first)).hasIndex);
  // The new file starts afresh: audio waits for its first frame.
  EXPECT_EQ(w.WriteAudio(Block(1).data(), kAviAudioBlockBytes, 1, 1), AviWrite::kDropped);
}

// Writes frames of the pattern until the writer says kFull; the frame it refused opens the next
// file. Returns the frames in each file.
std::vector<int> RecordAcrossFiles(const std::vector<Bytes>& frames, bool jpeg, uint64_t limit, int total,
                                   std::vector<std::string>& paths) {
  CAviWriter w(limit);
  std::vector<int> counts;
  for (int i = 0; i < total; ++i) {
    if (!w.IsOpen()) {
      paths.push_back(NewFile("split_" + std::to_string(paths.size()) + ".avi"));
      EXPECT_EQ(w.Open(paths.back().c_str(), 25, 0, "Gate", jpeg, 0, 0), 1);
      counts.push_back(0);
    }
    const Bytes& f = frames[size_t(i) % frames.size()];
    AviWrite r = w.WriteVideo(f.data(), DWORD(f.size()), jpeg || IsIntra(f), DWORD(i), DWORD(i));
    if (r == AviWrite::kFull) {
      EXPECT_EQ(w.Close(), 1);
      --i;  // the same frame again, in the next file
      continue;
    }
    EXPECT_EQ(r, AviWrite::kWritten);
    counts.back()++;
  }
  w.Close();
  return counts;
}

TEST(AviWriter, SizeLimitGoesOnInTheNextFileAtAKeyFrame) {
  for (bool jpeg : {true, false}) {
    SCOPED_TRACE(jpeg ? "Motion-JPEG" : "MPEG-4");
    std::vector<Bytes> frames = jpeg ? JpegFrames("352x288", 30) : Cif();
    // The MPEG-4 limit leaves more than a group of pictures for the key frame reserve.
    const uint64_t limit = jpeg ? 300000 : 800000;
    const int total = jpeg ? 120 : 800;
    std::vector<std::string> paths;
    std::vector<int> counts = RecordAcrossFiles(frames, jpeg, limit, total, paths);
    ASSERT_GE(paths.size(), 2u);
    int sum = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
      SCOPED_TRACE(paths[k]);
      sum += counts[k];
      EXPECT_LE(ReadFile(paths[k]).size(), limit);
      EXPECT_TRUE(Parse(ReadFile(paths[k])).hasIndex);
      std::vector<Packet> pk = Packets(paths[k], 0);
      ASSERT_EQ(long(pk.size()), counts[k]);
      EXPECT_EQ(pk[0].flags[0], 'K');
      EXPECT_EQ(DecodedFrames(paths[k], 0), counts[k]);
      EXPECT_EQ(DecodeErrors(paths[k]), "");
    }
    EXPECT_EQ(sum, total);
  }
}

TEST(AviWriter, FullDiskIsReportedAndTheFilePlaysUpToIt) {
  uint64_t diskEnd = 150000;
  // A picture and a block every 128 ms: the sound plays as long as the blocks last.
  DWORD now = 0;
  CAviWriter w(kAviDefaultMaxFileBytes, [&] { return std::make_unique<FullDiskIo>(&diskEnd); }, [&] { return now; });
  std::string path = NewFile("disk.avi");
  ASSERT_EQ(w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0), 1);
  int written = 0, failed = 0;
  for (int i = 0; i < 40; ++i, now += 128) {
    const Bytes& f = Cif()[size_t(i)];
    AviWrite r = w.WriteVideo(f.data(), DWORD(f.size()), IsIntra(f), DWORD(i), DWORD(i * 1800));
    if (r == AviWrite::kWritten) {
      ASSERT_EQ(failed, 0) << "a frame written after the disk was full";
      written++;
    } else {
      EXPECT_EQ(r, AviWrite::kFailed);
      failed++;
    }
    AviWrite a = w.WriteAudio(Block(DWORD(i)).data(), kAviAudioBlockBytes, DWORD(i + 1), DWORD(i * 1800));
    EXPECT_TRUE(a == AviWrite::kWritten || a == AviWrite::kFailed);
  }
  EXPECT_GT(written, 5);
  EXPECT_GT(failed, 0);
  EXPECT_EQ(w.LastError(), ENOSPC);
  // Close says whether the index found room.
  BOOL closed = w.Close();
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(Parse(ReadFile(path)).hasIndex, closed == 1);
  EXPECT_LE(ReadFile(path).size(), diskEnd);
  EXPECT_EQ(DecodedFrames(path, 0), written);
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST(AviWriter, WritesOpensAndClosesFromSeveralThreads) {
  CAviWriter w;
  std::string path;
  int files = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> videoWrites{0}, audioWrites{0};
  std::thread video([&] {
    for (DWORD i = 0; !stop; ++i) {
      if (!w.IsOpen()) {
        path = NewFile("threads_" + std::to_string(files++ % 50) + ".avi");
        w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0);
      }
      const Bytes& f = Cif()[i % Cif().size()];
      if (w.WriteVideo(f.data(), DWORD(f.size()), IsIntra(f), i, i * 1800) == AviWrite::kWritten) videoWrites++;
    }
  });
  std::thread audio([&] {
    Bytes b = Block(3);
    for (DWORD i = 1; !stop; ++i)
      if (w.WriteAudio(b.data(), kAviAudioBlockBytes, i, 0) == AviWrite::kWritten) audioWrites++;
  });
  std::thread closer([&] {
    while (!stop) {
      w.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((videoWrites < 500 || audioWrites < 500) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(videoWrites, 500);
  EXPECT_GE(audioWrites, 500);
  stop = true;
  video.join();
  audio.join();
  closer.join();
  w.Close();
  // Whatever file was last is whole.
  Bytes b = ReadFile(path);
  Parsed p = Parse(b);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.riffSize, b.size() - 8);
  EXPECT_TRUE(p.hasIndex);
  EXPECT_EQ(p.index.size(), p.samples.size());
}

// The child writes frames (and audio) as fast as it can and tells the parent after each one.
[[noreturn]] void RecordUntilKilled(const std::string& path, int tell) {
  CAviWriter w;
  if (!w.Open(path.c_str(), 25, 0, "Gate", AVI_VIDEO_MPEG4, 1, 0)) _exit(3);
  Bytes block = Block(5);
  for (DWORD i = 0;; ++i) {
    const Bytes& f = Cif()[i % Cif().size()];
    if (w.WriteVideo(f.data(), DWORD(f.size()), IsIntra(f), i, i * 1800) != AviWrite::kWritten) _exit(4);
    if (i % 3 == 0) w.WriteAudio(block.data(), kAviAudioBlockBytes, i / 3 + 1, i * 1800);
    DWORD n = i + 1;
    if (write(tell, &n, sizeof n) != sizeof n) _exit(5);
  }
}

TEST(AviWriter, AFileWhoseWriterWasKilledPlaysAndIsRepaired) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string path = NewFile("killed.avi");
    Cif();  // made before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RecordUntilKilled(path, fds[1]);
    }
    close(fds[1]);
    DWORD told = 0, n;
    const DWORD wanted = 200 + DWORD(round) * 137;
    while (told < wanted && read(fds[0], &n, sizeof n) == sizeof n) told = n;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_GE(told, wanted);

    // As the writer left it: the header counts every frame the child had finished, and the
    // samples list it declares holds whole chunks only, so any reader may trust it.
    Bytes left = ReadFile(path);
    Parsed before = Parse(left);
    ASSERT_TRUE(before.ok);
    EXPECT_FALSE(before.hasIndex);
    EXPECT_LE(before.riffSize + 8, left.size());
    EXPECT_LE(before.moviList + 8 + before.moviSize, left.size());
    long declared = std::count_if(before.samples.begin(), before.samples.end(), [](const Chunk& c) { return c.id == "00dc"; });
    EXPECT_GE(declared, long(told));
    EXPECT_EQ(U32(left, before.strh[0] + 32), uint32_t(declared));
    // Everything but the last second decodes (a chunk torn by the kill may still be read, and
    // complained of, by a reader that looks past the declared end; the repair cuts it).
    EXPECT_GE(DecodedFrames(path, 0), long(told) - 25);

    AviRepairInfo info;
    ASSERT_EQ(RepairAviFile(path, &info), AviRepair::kRepaired);
    Bytes b = ReadFile(path);
    Parsed p = Parse(b);
    ASSERT_TRUE(p.hasIndex);
    EXPECT_EQ(p.riffSize, b.size() - 8);
    ASSERT_EQ(info.chunks.size(), 2u);
    EXPECT_GE(info.chunks[0], long(told));
    EXPECT_EQ(StreamField(path, 0, "nb_frames"), std::to_string(info.chunks[0]));
    EXPECT_EQ(long(Packets(path, 0).size()), info.chunks[0]);
    EXPECT_EQ(DecodedFrames(path, 0), info.chunks[0]);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

}  // namespace
