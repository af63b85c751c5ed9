// The whole voice path against the simulated server and a PulseAudio daemon of the test's own
// (a null sink, and a source remapped from its monitor): a server's tone received, played and
// captured again from the sink at its frequency and level; a tone played into the sink captured
// by the audio object, sent and decoded by the server at its frequency, with the time stamps a
// block apart; and no sound of the old channel once the current channel has changed.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "net/control_connection.h"
#include "net/voice_threads.h"
#include "platform/audio/pulse.h"
#include "tests/net/sim_child.h"
#include "tests/net/voice_support.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/platform/audio/signal.h"
#include "video/avi_writer.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "talker";
constexpr char kPassword[] = "pw-voice";
constexpr double kPeak = 12000;

// Takes replies off a queue until one with the code comes; its body, or false after the time.
bool WaitReply(CLockedReplyList& q, const char* code, Bytes* body, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    TakenReply r;
    if (!TakeReply(q, &r)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (r.code == CommandCode::FromBytes(reinterpret_cast<const BYTE*>(code))) {
      if (body) *body = r.body;
      return true;
    }
  }
  return false;
}

// What the default source (the sink's monitor) records, with the time each chunk was captured.
class Recorder {
 public:
  Recorder() {
    stream_ = OpenPulseStream(false, 2, 8000, kChunkBytes);
    if (!stream_) return;
    thread_ = std::thread([this] {
      std::vector<int16_t> chunk(kChunkBytes / 2);
      int error = 0;
      while (!stop_) {
        if (pa_simple_read(stream_, chunk.data(), kChunkBytes, &error) < 0) break;
        const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        std::lock_guard<std::mutex> g(m_);
        pcm_.insert(pcm_.end(), chunk.begin(), chunk.end());
        // The chunk's last frame was heard a latency before it could be read.
        ends_.push_back(Clock::now() - std::chrono::microseconds(latency));
      }
    });
  }
  ~Recorder() { Stop(); }
  bool Ok() const { return stream_ != nullptr; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ClosePulseStream(stream_);
    stream_ = nullptr;
  }
  std::vector<int16_t> Pcm() {
    std::lock_guard<std::mutex> g(m_);
    return pcm_;
  }
  // How long after t the frequency still sounds in what was recorded (0 when it stopped before).
  double SoundsAfter(Clock::time_point t, double hz) {
    std::lock_guard<std::mutex> g(m_);
    const int frames = kChunkBytes / 4;
    double last = 0;
    for (size_t i = 0; i < ends_.size(); ++i) {
      const int16_t* p = pcm_.data() + i * size_t(frames) * 2;
      double rms = 0;
      for (int k = 0; k < frames; ++k) rms += double(p[2 * k]) * p[2 * k];
      rms = std::sqrt(rms / frames);
      if (rms > kPeak / 10 && ToneShare(p, frames, hz) > 0.5)
        last = std::max(last, std::chrono::duration<double>(ends_[i] - t).count());
    }
    return last;
  }

 private:
  static constexpr int kChunkBytes = 1280;  // 40 ms
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<int16_t> pcm_;
  std::vector<Clock::time_point> ends_;
};

// A raw file of 16-bit samples.
std::vector<int16_t> ReadPcm(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(f ? size_t(f.tellg()) / 2 : 0);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
  return pcm;
}

// Plays interleaved stereo into the default sink (the null sink), as a microphone would hear it.
void PlayIntoSink(const std::vector<int16_t>& pcm) {
  pa_simple* s = OpenPulseStream(true, 2, 8000, 1280);
  ASSERT_NE(s, nullptr);
  int error = 0;
  for (size_t at = 0; at < pcm.size(); at += 640)
    pa_simple_write(s, pcm.data() + at, std::min<size_t>(640, pcm.size() - at) * 2, &error);
  pa_simple_drain(s, &error);
  ClosePulseStream(s);
}

class VoiceLoop : public audiotest::PulseDaemonTest {
 protected:
  void SetUp() override {
    audiotest::PulseDaemonTest::SetUp();
    if (HasFatalFailure()) return;
    MessageLog::Get().Install();
    log_ = testfiles::Path("voice-sim.log");
    voiceOut_ = testfiles::Path("voice-out.raw");
    const std::string keys = std::string("ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=0,user=") + kUser +
                             ",password=" + kPassword;
    sim_ = std::make_unique<Sim>(log_, keys + ",audio=tone:1000:12000", true,
                                 std::vector<std::string>{keys + ",audio=none,voice-out=" + voiceOut_});
    ASSERT_GT(sim_->PortsOf(1).vcrecv, 0);
    for (int c = 0; c < kVoiceChannels; ++c) {
      owners_[size_t(c)].channel = BYTE(c);
      for (CConnection* conn : {static_cast<CConnection*>(&host_.recv[size_t(c)]),
                                static_cast<CConnection*>(&host_.send[size_t(c)])}) {
        conn->SetOwnerWindow(&owners_[size_t(c)]);
        conn->SetOwnerDialog(&connHost_);
      }
    }
  }
  void TearDown() override {
    for (auto& c : host_.recv) c.Close();
    for (auto& c : host_.send) c.Close();
    for (auto& c : controls_) c.Close();
  }

  struct Owner : ConnectionOwner {
    BYTE ChannelIndex() const override { return channel; }
    BYTE channel = 0;
  };

  // Logs the server's channel in on its control port, from the viewer's channel c: the key the
  // voice connections log in with.
  Bytes LogIn(int simChannel, int c) {
    CControlConnection& ctl = controls_[size_t(c)];
    ctl.SetOwnerWindow(&owners_[size_t(c)]);
    ctl.SetOwnerDialog(&connHost_);
    Bytes key;
    EXPECT_EQ(ctl.Connect("127.0.0.1", sim_->PortsOf(simChannel).ctrl, SOCKET_TYPE_STREAM, kWindow), 1);
    EXPECT_TRUE(WaitReply(connHost_.queues[KIND_CONTROL], "CNS", &key, 10000));
    ctl.SendLogin(kUser, kPassword, key.data());
    EXPECT_TRUE(WaitReply(connHost_.queues[KIND_CONTROL], "LGS", nullptr, 10000));
    return key;
  }
  template <typename Voice>
  void LogInVoice(Voice& v, int port, ConnectionKind kind, const Bytes& key) {
    ASSERT_EQ(v.Connect("127.0.0.1", port, SOCKET_TYPE_STREAM, kWindow), 1);
    ASSERT_TRUE(WaitReply(connHost_.queues[kind], "CNS", nullptr, 10000));
    v.SendLogin(kUser, kPassword, key.data());
    ASSERT_TRUE(WaitReply(connHost_.queues[kind], "LGS", nullptr, 10000));
  }
  // Listening on viewer channel c to the server's channel 0.
  void Listen(int c) {
    const Bytes key = LogIn(0, c);
    LogInVoice(host_.recv[size_t(c)], sim_->PortsOf(0).vcsend, KIND_VOICE_RECV, key);
  }

  ShortTiming timing_;
  FakeHost connHost_;
  std::array<Owner, kVoiceChannels> owners_;
  std::array<CControlConnection, kVoiceChannels> controls_;
  VoiceHost host_;
  std::string log_, voiceOut_;
  std::unique_ptr<Sim> sim_;
};

TEST_F(VoiceLoop, AServersToneIsPlayedAtItsFrequencyAndLevel) {
  NetTiming().idleLimitSeconds = 30;
  Recorder rec;
  ASSERT_TRUE(rec.Ok());
  host_.current = 4;
  Listen(4);
  CAudioDuplex& d = host_.Duplex();
  ASSERT_NE(d.WaveOut(), nullptr);
  CVoicePlaybackThread play(&host_);
  ASSERT_EQ(play.Start(), 1);
  // Two seconds of it heard (a fresh sound server may take a moment to get going).
  EXPECT_TRUE(audiotest::WaitUntil([&] { return audiotest::MeasureTone(rec.Pcm(), 0, 3000).seconds > 2.0; }, 10000));
  rec.Stop();
  play.Stop();
  const audiotest::ToneMeasure left = audiotest::MeasureTone(rec.Pcm(), 0, 3000);
  const audiotest::ToneMeasure right = audiotest::MeasureTone(rec.Pcm(), 1, 3000);
  EXPECT_NEAR(left.crossingsPerSecond, 2000, 20);
  EXPECT_NEAR(right.crossingsPerSecond, 2000, 20);
  EXPECT_NEAR(left.rms, kPeak / M_SQRT2, kPeak / M_SQRT2 * 0.08);
  EXPECT_NEAR(right.rms, kPeak / M_SQRT2, kPeak / M_SQRT2 * 0.08);
  EXPECT_LT(LongestGapMs(rec.Pcm(), 0, kPeak), 5.0) << "a gap in the sound";
  // One block each 128 ms: the server's count steps by one, the clock by 5760 ticks of 45 kHz.
  EXPECT_GT(play.PlayedBlocks(), 16);
  const DWORD stamp = host_.recv[4].LastPesTimestamp();
  EXPECT_NE(stamp, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(640));
  EXPECT_NEAR(double(host_.recv[4].LastPesTimestamp() - stamp), 5 * 5760.0, 2 * 5760.0);
}

TEST_F(VoiceLoop, ATonePlayedIntoTheSinkIsCapturedSentAndDecodedByTheServer) {
  NetTiming().idleLimitSeconds = 30;
  const Bytes key = LogIn(1, 6);
  LogInVoice(host_.send[6], sim_->PortsOf(1).vcrecv, KIND_VOICE_SEND, key);
  host_.current = 6;
  host_.loggedIn[6] = 1;
  CAudioDuplex& d = host_.Duplex();
  ASSERT_NE(d.WaveIn(), nullptr);
  // Start-up: the microphone hears 1500 Hz into a ring nobody reads yet.
  d.ClearSendRing();
  ASSERT_EQ(d.StartCapture(), MMSYSERR_NOERROR);
  PlayIntoSink(audiotest::StereoTone(1.0, 1500, 1500, kPeak));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Talking: nothing of the above goes out, the 500 Hz tone does.
  CVoiceSendThread send(&host_);
  ASSERT_EQ(send.Start(), 1);
  PlayIntoSink(audiotest::StereoTone(2.5, 500, 500, kPeak));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  d.StopCapture();
  send.Stop();

  const std::vector<int16_t> pcm = ReadPcm(voiceOut_);
  const audiotest::ToneMeasure left = audiotest::MeasureTone(pcm, 0, 3000);
  EXPECT_GT(left.seconds, 1.5);
  EXPECT_NEAR(left.crossingsPerSecond, 1000, 15);
  EXPECT_NEAR(left.rms, kPeak / M_SQRT2, kPeak / M_SQRT2 * 0.08);
  EXPECT_LT(LongestGapMs(pcm, 0, kPeak), 5.0) << "a gap in what the server decoded";
  for (size_t b = 0; b + AUDIO_BLOCK_SAMPLES <= pcm.size(); b += AUDIO_BLOCK_SAMPLES)
    EXPECT_LT(ToneShare(pcm.data() + b, AUDIO_BLOCK_FRAMES, 1500), 0.05) << "start-up sound sent in block " << b / 2048;

  // The server's own check of every packet, and the PTS a block (11520 ticks of 90 kHz) apart.
  const std::string report = sim_->AdminLine("voice 1");
  unsigned long long blocks = 0, faults = 0;
  long long step = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "voice 1 blocks %llu faults %llu hz %*f %*f rms %*f %*f ptsstep %lld", &blocks,
                        &faults, &step),
            3)
      << report;
  EXPECT_GT(blocks, 20u);
  EXPECT_EQ(faults, 0u) << report;
  EXPECT_NEAR(double(step), 11520, 1500) << report;
}

TEST_F(VoiceLoop, TheOldChannelFallsSilentAtOnceWhenTheCurrentChannelChanges) {
  NetTiming().idleLimitSeconds = 30;
  host_.current = 0;
  Listen(0);
  host_.Duplex();
  CVoicePlaybackThread play(&host_);
  ASSERT_EQ(play.Start(), 1);
  Recorder rec;
  ASSERT_TRUE(rec.Ok());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point switched = Clock::now();
  host_.current = 9;  // a channel nobody listens to
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  rec.Stop();
  const double tail = rec.SoundsAfter(switched, 1000);
  EXPECT_LT(tail, 0.1) << "the old channel's sound went on for " << tail << " s";
  play.Stop();
}

// The channel window's side of listening while it records: each block the connection hands on
// goes into the recording file, after the picture that opened it.
struct RecordingWindow : ConnectionOwner, VoiceRecvConnectionOwner {
  BYTE ChannelIndex() const override { return 3; }
  void OnVoiceBlock(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) override {
    if (!writer->IsOpen()) return;
    if (!pictured) {
      // The picture stamped with the clock of the block that follows it.
      const BYTE frame[64] = {0, 0, 1, 0xB6};
      pictured = writer->WriteVideo(frame, sizeof frame, TRUE, 1, clock) == AviWrite::kWritten;
    }
    if (writer->WriteAudio(block, length, sequence, clock) == AviWrite::kWritten) ++written;
  }
  CAviWriter* writer = nullptr;
  bool pictured = false;
  std::atomic<int> written{0};
};

TEST_F(VoiceLoop, WhatIsHeardWhileTheChannelRecordsGoesIntoTheFileAsImaAdpcm) {
  NetTiming().idleLimitSeconds = 30;
  CAviWriter writer;
  RecordingWindow window;
  window.writer = &writer;
  CVoiceRecvConnection& conn = host_.recv[3];
  conn.SetOwnerWindow(&window);
  const Bytes key = LogIn(0, 3);
  LogInVoice(conn, sim_->PortsOf(0).vcsend, KIND_VOICE_RECV, key);
  // A recording that starts in the middle of the call takes the blocks from then on.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string path = testfiles::Path("listened.avi");
  ASSERT_EQ(writer.Open(path.c_str(), 25, 1, "Voice", AVI_VIDEO_MPEG4, 1, 0), 1);
  ASSERT_TRUE(Eventually([&] { return window.written >= 20; }, 10000));
  conn.Close();
  ASSERT_TRUE(Eventually([&] { return !conn.IsActive(); }, 5000));
  writer.Close();
  const int blocks = window.written;

  const std::string probe = testfiles::CommandOutput(
      "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
      "-of default=noprint_wrappers=1 '" + path + "'");
  EXPECT_NE(probe.find("codec_name=adpcm_ima_wav"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  const std::string raw = testfiles::CommandOutput("ffmpeg -nostdin -v error -i '" + path +
                                                   "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  // 1025 frames a block (the header's sample and the 1024 of the codes).
  EXPECT_EQ(pcm.size(), size_t(blocks) * 1025 * 2);
  const audiotest::ToneMeasure left = audiotest::MeasureTone(pcm, 0, 3000);
  EXPECT_NEAR(left.crossingsPerSecond, 2000, 20);
  EXPECT_NEAR(left.rms, kPeak / M_SQRT2, kPeak / M_SQRT2 * 0.08);
}

}  // namespace
