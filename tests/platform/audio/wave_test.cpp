// The wave devices and the mixer against a real PulseAudio daemon whose null sink is captured
// again through a source remapped from its monitor: what wave out plays, wave in records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/audio/pulse.h"
#include "platform/audio/wave.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/platform/audio/signal.h"

namespace {

using namespace audiotest;
using Clock = std::chrono::steady_clock;

WAVEFORMATEX Pcm(int channels = 2, int rate = kRate, int bits = 16) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

struct Buffer {
  explicit Buffer(size_t bytes) : data(bytes) {
    std::memset(&header, 0, sizeof header);
    header.lpData = data.data();
    header.dwBufferLength = DWORD(bytes);
  }
  std::vector<char> data;
  WAVEHDR header;
};

// Records through wave in, queueing each buffer again from the callback as the audio object does.
class Recorder {
 public:
  explicit Recorder(int buffers = 4, size_t bytes = 4096) {
    for (int i = 0; i < buffers; ++i) buffers_.push_back(std::make_unique<Buffer>(bytes));
  }
  ~Recorder() { Close(); }

  MMRESULT Open() {
    const WAVEFORMATEX f = Pcm();
    MMRESULT r = waveInOpen(&device_, WAVE_MAPPER, &f, DWORD_PTR(&Proc), DWORD_PTR(this), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) return r;
    for (auto& b : buffers_) {
      r = waveInPrepareHeader(device_, &b->header, sizeof(WAVEHDR));
      if (r == MMSYSERR_NOERROR) r = waveInAddBuffer(device_, &b->header, sizeof(WAVEHDR));
      if (r != MMSYSERR_NOERROR) return r;
    }
    return waveInStart(device_);
  }

  void Close() {
    if (!device_) return;
    requeue_ = false;
    EXPECT_EQ(waveInReset(device_), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(device_), MMSYSERR_NOERROR);
    device_ = nullptr;
  }

  // Waits until the recording holds this many seconds more than now.
  bool RecordFor(double seconds) {
    const size_t want = Frames() + size_t(seconds * kRate);
    return WaitUntil([&] { return Frames() >= want; }, int(seconds * 1000) + 3000);
  }

  size_t Frames() {
    std::lock_guard<std::mutex> g(m_);
    return samples_.size() / 2;
  }
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> g(m_);
    return samples_;
  }
  std::vector<UINT> Messages() {
    std::lock_guard<std::mutex> g(m_);
    return messages_;
  }
  std::vector<std::thread::id> DataThreads() {
    std::lock_guard<std::mutex> g(m_);
    return dataThreads_;
  }
  HWAVEIN Device() const { return device_; }
  Buffer& At(int i) { return *buffers_[size_t(i)]; }

 private:
  static void Proc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<Recorder*>(instance);
    auto* h = reinterpret_cast<WAVEHDR*>(param1);
    {
      std::lock_guard<std::mutex> g(self->m_);
      self->messages_.push_back(message);
      if (message != WIM_DATA) return;
      self->dataThreads_.push_back(std::this_thread::get_id());
      const auto* s = reinterpret_cast<const int16_t*>(h->lpData);
      self->samples_.insert(self->samples_.end(), s, s + h->dwBytesRecorded / 2);
    }
    if (self->requeue_) waveInAddBuffer(device, h, sizeof(WAVEHDR));
  }

  std::vector<std::unique_ptr<Buffer>> buffers_;
  HWAVEIN device_ = nullptr;
  std::atomic<bool> requeue_{true};
  std::mutex m_;
  std::vector<int16_t> samples_;
  std::vector<UINT> messages_;
  std::vector<std::thread::id> dataThreads_;
};

// Plays interleaved stereo through wave out in 4096-byte blocks, all queued at once, and waits
// until every block is done and the device has closed (what it held has played out).
void Play(const std::vector<int16_t>& pcm) {
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX f = Pcm();
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::unique_ptr<Buffer>> blocks;
  const size_t bytes = pcm.size() * 2;
  for (size_t at = 0; at < bytes; at += 4096) {
    const size_t n = std::min<size_t>(4096, bytes - at);
    blocks.push_back(std::make_unique<Buffer>(n));
    std::memcpy(blocks.back()->data.data(), reinterpret_cast<const char*>(pcm.data()) + at, n);
    ASSERT_EQ(waveOutPrepareHeader(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const double seconds = double(pcm.size()) / 2 / kRate;
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (auto& b : blocks)
          if (!(WaveHeaderFlags(&b->header) & WHDR_DONE)) return false;
        return true;
      },
      int(seconds * 1000) + 3000));
  for (auto& b : blocks) EXPECT_EQ(waveOutUnprepareHeader(out, &b->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// A tone of left 1000 Hz and right 500 Hz played and recorded again, with half a second of
// recording after the device has closed.
std::vector<int16_t> RoundTrip(double amplitude, double seconds = 1.2) {
  Recorder rec;
  EXPECT_EQ(rec.Open(), MMSYSERR_NOERROR);
  if (!rec.Device()) return {};
  EXPECT_TRUE(rec.RecordFor(0.2));
  Play(StereoTone(seconds, 1000, 500, amplitude));
  EXPECT_TRUE(rec.RecordFor(0.5));
  rec.Close();
  return rec.Samples();
}

class WaveTest : public PulseDaemonTest {
 protected:
  void TearDown() override {
    // The volumes belong to the program: put them back for the next test.
    HWAVEOUT out = nullptr;
    const WAVEFORMATEX f = Pcm();
    if (waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR) {
      waveOutSetVolume(out, 0xFFFFFFFF);
      waveOutClose(out);
    }
    SetMicrophone(0xFFFF, 0xFFFF);
  }

  static MIXERLINE LineOfType(HMIXER mx, DWORD componentType) {
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = componentType;
    EXPECT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    return line;
  }

  // The volume control of a mixer line and its channel values, read.
  struct Volume {
    MIXERCONTROL control{};
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> values;
    MIXERCONTROLDETAILS details{};
  };
  static void VolumeOf(HMIXER mx, const MIXERLINE& line, Volume* v) {
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof v->control;
    lc.pamxctrl = &v->control;
    ASSERT_EQ(mixerGetLineControls(HMIXEROBJ(mx), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    ASSERT_FALSE(v->control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM);
    v->values.assign(line.cChannels, MIXERCONTROLDETAILS_UNSIGNED{});
    MIXERCONTROLDETAILS& cd = v->details;
    cd.cbStruct = sizeof cd;
    cd.dwControlID = v->control.dwControlID;
    cd.cChannels = line.cChannels;
    cd.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    cd.paDetails = v->values.data();
    ASSERT_EQ(mixerGetControlDetails(HMIXEROBJ(mx), &cd, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
  }

  // The microphone volume's first and last channels, as the Audio panel sets them: the wave-in
  // destination, the first microphone among its sources, that line's volume control.
  static void SetMicrophone(DWORD left, DWORD right) {
    HMIXER mx = nullptr;
    ASSERT_EQ(mixerOpen(&mx, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    const MIXERLINE dst = LineOfType(mx, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    MIXERLINE mic{};
    bool found = false;
    for (DWORD i = 0; i < dst.cConnections && i < 11 && !found; ++i) {
      mic = MIXERLINE{};
      mic.cbStruct = sizeof mic;
      mic.dwDestination = dst.dwDestination;
      mic.dwSource = i;
      ASSERT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &mic, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE),
                MMSYSERR_NOERROR);
      found = mic.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    }
    ASSERT_TRUE(found);
    Volume v;
    VolumeOf(mx, mic, &v);
    v.values.front().dwValue = left;
    v.values.back().dwValue = right;
    ASSERT_EQ(mixerSetControlDetails(HMIXEROBJ(mx), &v.details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(mixerClose(mx), MMSYSERR_NOERROR);
  }

  // The microphone line found by its component type (as the panel reads it back): channel values.
  static std::vector<DWORD> ReadMicrophone() {
    HMIXER mx = nullptr;
    EXPECT_EQ(mixerOpen(&mx, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    Volume v;
    VolumeOf(mx, LineOfType(mx, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE), &v);
    mixerClose(mx);
    std::vector<DWORD> out;
    for (auto& x : v.values) out.push_back(x.dwValue);
    return out;
  }

};

TEST_F(WaveTest, PlayedToneComesBackAtItsFrequencyAndLevel) {
  const std::vector<int16_t> pcm = RoundTrip(12000);
  const ToneMeasure left = MeasureTone(pcm, 0, 3000);
  const ToneMeasure right = MeasureTone(pcm, 1, 3000);
  // 1.2 s played, a tenth cut at each end.
  EXPECT_NEAR(left.seconds, 1.0, 0.1);
  EXPECT_NEAR(left.crossingsPerSecond, 2000, 20);
  EXPECT_NEAR(right.crossingsPerSecond, 1000, 10);
  EXPECT_NEAR(left.rms, 12000 / M_SQRT2, 12000 / M_SQRT2 * 0.05);
  EXPECT_NEAR(right.rms, 12000 / M_SQRT2, 12000 / M_SQRT2 * 0.05);
}

TEST_F(WaveTest, CaptureHandsBackFullBuffersInOrderOnItsOwnThread) {
  Recorder rec(4, 4096);
  ASSERT_EQ(rec.Open(), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.RecordFor(0.6));
  // A queued buffer is neither closed away nor queued twice.
  EXPECT_EQ(waveInClose(rec.Device()), WAVERR_STILLPLAYING);
  rec.Close();
  const std::vector<UINT> messages = rec.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), WIM_OPEN);
  EXPECT_EQ(messages.back(), WIM_CLOSE);
  for (size_t i = 1; i + 1 < messages.size(); ++i) EXPECT_EQ(messages[i], WIM_DATA);
  for (std::thread::id t : rec.DataThreads()) EXPECT_NE(t, std::this_thread::get_id());
  // After the reset every buffer is back: done, not queued, still prepared.
  for (int i = 0; i < 4; ++i) {
    const DWORD f = WaveHeaderFlags(&rec.At(i).header);
    EXPECT_TRUE(f & WHDR_DONE);
    EXPECT_FALSE(f & WHDR_INQUEUE);
    EXPECT_TRUE(f & WHDR_PREPARED);
  }
}

TEST_F(WaveTest, HeaderRulesOfBothDirections) {
  const WAVEFORMATEX f = Pcm();
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer a(4096);
  EXPECT_EQ(waveInAddBuffer(in, &a.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  ASSERT_EQ(waveInPrepareHeader(in, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(in, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(in, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(in, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // Not started: nothing is recorded, and a reset hands the buffer back empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a.header.dwBytesRecorded, 0u);
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(WaveHeaderFlags(&a.header) & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveInUnprepareHeader(in, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(in), MMSYSERR_INVALHANDLE);

  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::unique_ptr<Buffer>> blocks;
  for (int i = 0; i < 8; ++i) {
    blocks.push_back(std::make_unique<Buffer>(4096));
    EXPECT_EQ(waveOutWrite(out, &blocks.back()->header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // A second of sound cannot have been taken at once; the reset hands the rest back done.
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  EXPECT_TRUE(WaveHeaderFlags(&blocks.back()->header) & WHDR_INQUEUE);
  const auto before = Clock::now();
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  for (auto& b : blocks) EXPECT_EQ(WaveHeaderFlags(&b->header) & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  // Nothing left to play out after a reset.
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_EQ(waveOutWrite(out, &blocks[0]->header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveTest, PlaybackReportsEachBlockDoneInOrder) {
  struct Log {
    std::mutex m;
    std::vector<std::pair<UINT, DWORD_PTR>> messages;
  } log;
  auto proc = [](HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* l = reinterpret_cast<Log*>(instance);
    std::lock_guard<std::mutex> g(l->m);
    l->messages.emplace_back(message, param1);
  };
  const WAVEFORMATEX f = Pcm();
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, DWORD_PTR(+proc), DWORD_PTR(&log), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<std::unique_ptr<Buffer>> blocks;
  for (int i = 0; i < 3; ++i) {
    blocks.push_back(std::make_unique<Buffer>(1600));  // 50 ms each
    ASSERT_EQ(waveOutPrepareHeader(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &blocks.back()->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> g(log.m);
        return log.messages.size() == 4;
      },
      3000));
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  std::lock_guard<std::mutex> g(log.m);
  ASSERT_EQ(log.messages.size(), 5u);
  EXPECT_EQ(log.messages[0].first, WOM_OPEN);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log.messages[size_t(i) + 1].first, WOM_DONE);
    EXPECT_EQ(log.messages[size_t(i) + 1].second, DWORD_PTR(&blocks[size_t(i)]->header));
  }
  EXPECT_EQ(log.messages[4].first, WOM_CLOSE);
}

TEST_F(WaveTest, StopHandsBackThePartlyFilledBuffer) {
  const WAVEFORMATEX f = Pcm();
  HWAVEIN in = nullptr;
  // The first, small buffer's return shows that sound flows; the second (a second long) is then
  // being filled when the stop comes.
  static std::atomic<int> returned;
  returned = 0;
  auto proc = [](HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (message == WIM_DATA) ++returned;
  };
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, DWORD_PTR(+proc), 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  Buffer small(1024), first(32000), second(32000);
  for (Buffer* b : {&small, &first, &second}) {
    ASSERT_EQ(waveInPrepareHeader(in, &b->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &b->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitUntil([] { return returned.load() == 1; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
  EXPECT_TRUE(WaveHeaderFlags(&first.header) & WHDR_DONE);
  EXPECT_GT(first.header.dwBytesRecorded, 0u);
  EXPECT_LT(first.header.dwBytesRecorded, 32000u);
  // The empty one stays queued, and nothing more is recorded while stopped.
  EXPECT_EQ(WaveHeaderFlags(&second.header) & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(WaveHeaderFlags(&second.header) & (WHDR_DONE | WHDR_INQUEUE), WHDR_INQUEUE);
  EXPECT_TRUE(WaitUntil([] { return returned.load() == 2; }, 1000));
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(second.header.dwBytesRecorded, 0u);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(returned.load(), 3);
}

// The process ended by exit() from another path (as the toolkit ends it when the display goes)
// while both directions run: the capture thread is reading its stream and handing buffers back,
// the playback thread is writing. Nothing that exit() destroys may take a device from under its
// thread: the process ends with the status exit() was given.
void ExitWhileDevicesRun() {
  auto* rec = new Recorder;  // never freed: exit() does not unwind
  if (rec->Open() != MMSYSERR_NOERROR || !rec->RecordFor(0.3)) std::_Exit(3);
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX f = Pcm();
  if (waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) std::_Exit(4);
  const std::vector<int16_t> tone = StereoTone(2.0, 1000, 500, 8000);
  auto* block = new Buffer(tone.size() * 2);
  std::memcpy(block->data.data(), tone.data(), block->data.size());
  waveOutPrepareHeader(out, &block->header, sizeof(WAVEHDR));
  waveOutWrite(out, &block->header, sizeof(WAVEHDR));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::exit(0);
}

TEST(WaveExitTest, ExitWhileBothDirectionsRunEndsWithItsStatus) {
  // Each death test runs the program again for this test alone (the sound library refuses a
  // forked child): the daemon it finds there is the one this test started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PulseDaemon daemon;
  ASSERT_TRUE(PulseServerAnswers() || daemon.Start()) << "no PulseAudio daemon:\n" << daemon.Log();
  for (int run = 0; run < 3; ++run) EXPECT_EXIT(ExitWhileDevicesRun(), testing::ExitedWithCode(0), "") << run;
}

TEST_F(WaveTest, OpenRefusesWhatItCannotPlay) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    UINT device;
    DWORD flags;
    MMRESULT expected;
  } cases[] = {
      {"8-bit", Pcm(2, kRate, 8), WAVE_MAPPER, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"three channels", Pcm(3), WAVE_MAPPER, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"not PCM", [] { auto f = Pcm(); f.wFormatTag = 0x11; return f; }(), WAVE_MAPPER, CALLBACK_NULL,
       WAVERR_BADFORMAT},
      {"second device", Pcm(), 1, CALLBACK_NULL, MMSYSERR_BADDEVICEID},
      {"window callback", Pcm(), WAVE_MAPPER, 0x10000, MMSYSERR_INVALFLAG},
      {"function callback without a function", Pcm(), WAVE_MAPPER, CALLBACK_FUNCTION, MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
    HWAVEOUT out = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveInOpen(&in, c.device, &c.format, 0, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(waveOutOpen(&out, c.device, &c.format, 0, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(in, nullptr) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  // The Audio panel's mono format opens.
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX mono = Pcm(1);
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &mono, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, SpeakerVolumeIsReadBackAsSetAndScalesWhatPlays) {
  struct Case {
    DWORD volume;
    double left, right;  // expected level against full volume
  } cases[] = {
      {0x80008000, 0.5, 0.5},
      {0xFFFF4000, 0.25, 1.0},
      {0x00000000, 0.0, 0.0},
  };
  const double full = 12000 / M_SQRT2;
  for (const Case& c : cases) {
    // Set on one device and read on another, as the Audio panel does.
    const WAVEFORMATEX mono = Pcm(1);
    HWAVEOUT setter = nullptr, reader = nullptr;
    ASSERT_EQ(waveOutOpen(&setter, WAVE_MAPPER, &mono, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(setter, c.volume), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(setter), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&reader, WAVE_MAPPER, &mono, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    DWORD v = 1;
    ASSERT_EQ(waveOutGetVolume(reader, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, c.volume);
    ASSERT_EQ(waveOutClose(reader), MMSYSERR_NOERROR);

    const std::vector<int16_t> pcm = RoundTrip(12000, 0.8);
    for (int ch = 0; ch < 2; ++ch) {
      const double expected = ch == 0 ? c.left : c.right;
      if (expected == 0) {
        int peak = 0;
        for (size_t i = size_t(ch); i < pcm.size(); i += 2) peak = std::max(peak, std::abs(int(pcm[i])));
        EXPECT_LE(peak, 2) << std::hex << c.volume;
      } else {
        EXPECT_NEAR(MeasureTone(pcm, ch, int(3000 * expected)).rms, full * expected, full * expected * 0.06)
            << std::hex << c.volume << " channel " << ch;
      }
    }
  }
}

TEST_F(WaveTest, MicrophoneVolumeIsReadBackAsSetAndScalesWhatIsCaptured) {
  SetMicrophone(39318, 19659);  // levels 6 and 3 of the Audio panel's ten
  EXPECT_EQ(ReadMicrophone(), (std::vector<DWORD>{39318, 19659}));
  const double full = 12000 / M_SQRT2;
  const std::vector<int16_t> pcm = RoundTrip(12000, 0.8);
  EXPECT_NEAR(MeasureTone(pcm, 0, 1500).rms, full * 0.6, full * 0.6 * 0.06);
  EXPECT_NEAR(MeasureTone(pcm, 1, 800).rms, full * 0.3, full * 0.3 * 0.06);
  SetMicrophone(0, 0);
  EXPECT_EQ(ReadMicrophone(), (std::vector<DWORD>{0, 0}));
}

TEST_F(WaveTest, MixerHasOneMicrophoneLineWithOneVolume) {
  HMIXER mx = nullptr;
  ASSERT_EQ(mixerOpen(&mx, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwDestination = 0;
  line.dwSource = 1;
  EXPECT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &line, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
  line.dwComponentType = 4;  // speakers: not there
  EXPECT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MIXERR_INVALLINE);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  ASSERT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  MIXERCONTROL control{};
  MIXERLINECONTROLS lc{};
  lc.cbStruct = sizeof lc;
  lc.dwLineID = line.dwLineID;
  lc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  lc.cControls = 1;
  lc.cbmxctrl = sizeof control;
  lc.pamxctrl = &control;
  // The destination itself has no volume: changes go to its microphone source.
  EXPECT_EQ(mixerGetLineControls(HMIXEROBJ(mx), &lc, MIXER_GETLINECONTROLSF_ONEBYTYPE), MIXERR_INVALCONTROL);
  EXPECT_EQ(mixerClose(mx), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(mx), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerGetLineInfo(HMIXEROBJ(mx), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_INVALHANDLE);
}

// Without a daemon the opens fail as the Windows calls do when there is no device, at once, and
// every call on the handle left null fails without effect.
TEST(WaveNoServerTest, OpensFailAndNullHandlesAreRefused) {
  NoServer none;
  const WAVEFORMATEX f = Pcm();
  const auto before = Clock::now();
  HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
  HWAVEOUT out = reinterpret_cast<HWAVEOUT>(1);
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  HMIXER mx = reinterpret_cast<HMIXER>(1);
  EXPECT_EQ(mixerOpen(&mx, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(mx, nullptr);
  Buffer b(4096);
  EXPECT_EQ(waveInPrepareHeader(in, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInAddBuffer(in, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInReset(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPrepareHeader(out, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutWrite(out, &b.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  DWORD v = 7;
  EXPECT_EQ(waveOutGetVolume(out, &v), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(waveOutReset(out), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(b.header.dwFlags, 0u);
}

}  // namespace
