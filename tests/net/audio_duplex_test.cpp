// The audio object: its send ring, the blocks it takes from the network, and (against a real
// PulseAudio daemon whose output is captured again) capture into the ring and playback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "net/audio_duplex.h"
#include "platform/core/wait.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/platform/audio/signal.h"

namespace {

using namespace audiotest;
using Clock = std::chrono::steady_clock;

class Owner : public AudioDuplexOwner {
 public:
  Owner() : mutex_(CreateMutex(nullptr, FALSE, nullptr)) {}
  ~Owner() override { CloseHandle(mutex_); }
  HANDLE VoiceSendMutex() override { return mutex_; }
  void SignalAudioEncoded() override { ++signals; }
  std::atomic<int> signals{0};

 private:
  HANDLE mutex_;
};

int FilledSlots(CAudioDuplex& d) {
  int n = 0;
  for (int i = 0; i < VOICE_RING_SLOTS; ++i) n += IsSlotFilled(d.SendRing()[i]);
  return n;
}

// A block of the given stereo PCM as the network delivers it: a VoicePacket in a ring slot.
VoiceSlot PacketSlot(const int16_t* pcm, AdpcmState* left, AdpcmState* right, short* lastLeft, short* lastRight) {
  VoiceSlot slot{};
  AdpcmState hl, hr;
  EncodeAdpcmBlock(pcm, left, right, lastLeft, lastRight, slot.data + VOICE_DATA_OFFSET, &hl, &hr);
  PutVoicePacketHeader(slot.data, 0, hl, hr);
  slot.length = VOICE_PACKET_SIZE;
  slot.filled = 1;
  return slot;
}

// Decodes a send slot's block with its own header's states.
std::vector<int16_t> DecodeSlot(VoiceSlot& slot) {
  AdpcmState left, right;
  EXPECT_TRUE(ReadVoiceStates(slot.data, &left, &right));
  std::vector<int16_t> pcm(AUDIO_BLOCK_SAMPLES);
  DecodeAdpcmBlock(slot.data + VOICE_DATA_OFFSET, left, right, pcm.data());
  return pcm;
}

// The tests without a sound server: the devices stay closed, the ring and codec paths still run.
class AudioDuplexNoDeviceTest : public ::testing::Test {
 protected:
  NoServer none_;
  Owner owner_;
};

TEST_F(AudioDuplexNoDeviceTest, WithoutDevicesCaptureDoesNotStartAndNothingPlays) {
  const auto before = Clock::now();
  auto d = std::make_unique<CAudioDuplex>(&owner_);
  EXPECT_EQ(d->WaveIn(), nullptr);
  EXPECT_EQ(d->WaveOut(), nullptr);
  EXPECT_NE(d->StartCapture(), MMSYSERR_NOERROR);
  EXPECT_FALSE(d->IsCapturing());
  const BYTE index[2] = {0, 0};
  const short predictor[2] = {0, 0};
  EXPECT_FALSE(d->DecodeAndPlay(index, predictor));
  d.reset();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
}

TEST_F(AudioDuplexNoDeviceTest, ReceivedBlocksOfTheWrongLengthOrStepIndexAreDropped) {
  CAudioDuplex d(&owner_);
  struct Case {
    DWORD length;
    BYTE leftIndex, rightIndex;
    bool taken;
  } cases[] = {
      {VOICE_PACKET_SIZE, 0, 0, true},
      {VOICE_PACKET_SIZE, 88, 88, true},
      {VOICE_PACKET_SIZE, 89, 0, false},
      {VOICE_PACKET_SIZE, 0, 89, false},
      {VOICE_PACKET_SIZE, 255, 255, false},
      {0, 0, 0, false},
      {1, 0, 0, false},
      {56, 0, 0, false},  // the smallest the connection stores: would copy -8 bytes
      {63, 0, 0, false},
      {64, 0, 0, false},
      {VOICE_PACKET_SIZE - 1, 0, 0, false},
      {VOICE_PACKET_SIZE + 1, 0, 0, false},
      {MEDIA_PAYLOAD_SIZE, 0, 0, false},  // would copy 1336 bytes into the 1024 of one block
      {VOICE_SLOT_DATA_SIZE, 0, 0, false},
      {VOICE_SLOT_DATA_SIZE + 1, 0, 0, false},
      {0xFFFFFFFF, 0, 0, false},
  };
  for (const Case& c : cases) {
    VoiceSlot slot{};
    for (int i = 0; i < VOICE_SLOT_DATA_SIZE; ++i) slot.data[i] = BYTE(i * 7);
    PutVoicePacketHeader(slot.data, 0, AdpcmState{c.leftIndex, -300}, AdpcmState{c.rightIndex, 300});
    slot.length = c.length;
    std::memset(d.DecoderInput(), 0x5A, 2 * ADPCM_DATA_BYTES);
    BYTE index[2] = {0xEE, 0xEE};
    short predictor[2] = {0x7EE, 0x7EE};
    const BOOL taken = d.LoadReceivedBlock(slot, index, predictor);
    EXPECT_EQ(bool(taken), c.taken) << c.length << " " << int(c.leftIndex) << " " << int(c.rightIndex);
    if (c.taken) {
      EXPECT_EQ(std::memcmp(d.DecoderInput(), slot.data + VOICE_DATA_OFFSET, ADPCM_DATA_BYTES), 0);
      EXPECT_EQ(index[0], c.leftIndex);
      EXPECT_EQ(index[1], c.rightIndex);
      EXPECT_EQ(predictor[0], -300);
      EXPECT_EQ(predictor[1], 300);
    } else {
      for (int i = 0; i < 2 * ADPCM_DATA_BYTES; ++i) ASSERT_EQ(d.DecoderInput()[i], 0x5A) << c.length << " at " << i;
      EXPECT_EQ(index[0], 0xEE);
    }
  }
}

TEST_F(AudioDuplexNoDeviceTest, DecodeRefusesAStepIndexAbove88) {
  CAudioDuplex d(&owner_);
  std::memset(d.DecoderInput(), 0x37, ADPCM_DATA_BYTES);
  struct Case {
    BYTE left, right;
    bool decoded;
  } cases[] = {{0, 0, true}, {88, 88, true}, {89, 0, false}, {0, 89, false}, {200, 255, false}};
  for (const Case& c : cases) {
    // Mark the output, so that a refused block shows it untouched.
    const_cast<int16_t*>(d.DecodedPcm())[0] = 0x1111;
    const BYTE index[2] = {c.left, c.right};
    const short predictor[2] = {1000, -1000};
    d.DecodeAndPlay(index, predictor);  // no device: never played
    if (c.decoded) {
      std::vector<int16_t> expected(AUDIO_BLOCK_SAMPLES);
      DecodeAdpcmBlock(d.DecoderInput(), AdpcmState{c.left, 1000}, AdpcmState{c.right, -1000}, expected.data());
      EXPECT_EQ(std::memcmp(d.DecodedPcm(), expected.data(), AUDIO_PCM_BLOCK_BYTES), 0) << int(c.left);
    } else {
      EXPECT_EQ(d.DecodedPcm()[0], 0x1111) << int(c.left) << " " << int(c.right);
    }
  }
}

TEST_F(AudioDuplexNoDeviceTest, SendRingKeepsTheFirstThirtyBlocksAndCanBeCleared) {
  CAudioDuplex d(&owner_);
  d.ClearSendRing();
  auto* pcm = reinterpret_cast<int16_t*>(d.CaptureCopy());
  for (int b = 0; b < VOICE_RING_SLOTS + 1; ++b) {
    for (int i = 0; i < AUDIO_BLOCK_SAMPLES; ++i) pcm[i] = int16_t((b + 1) * 100);
    d.EncodeBlock();
  }
  EXPECT_EQ(FilledSlots(d), VOICE_RING_SLOTS);
  EXPECT_EQ(owner_.signals.load(), VOICE_RING_SLOTS);
  EXPECT_EQ(d.SendWriteIndex(), 0);
  // Slot 0 still holds the first block (a level of 100), not the dropped 31st (3100).
  const std::vector<int16_t> first = DecodeSlot(d.SendRing()[0]);
  EXPECT_NEAR(first.back(), 100, 10);
  for (int i = 0; i < VOICE_RING_SLOTS; ++i) EXPECT_EQ(d.SendRing()[i].length, DWORD(VOICE_PACKET_SIZE));

  // Talking starts: nothing of what was captured before goes out.
  d.ClearSendRing();
  EXPECT_EQ(FilledSlots(d), 0);
  EXPECT_EQ(d.SendWriteIndex(), 0);
  for (int i = 0; i < AUDIO_BLOCK_SAMPLES; ++i) pcm[i] = 5000;
  d.EncodeBlock();
  EXPECT_EQ(FilledSlots(d), 1);
  ASSERT_TRUE(IsSlotFilled(d.SendRing()[0]));
  EXPECT_EQ(d.SendWriteIndex(), 1);
  EXPECT_EQ(owner_.signals.load(), VOICE_RING_SLOTS + 1);
}

TEST_F(AudioDuplexNoDeviceTest, EncodedSlotCarriesTheWholeHeaderAndATimeStampOfNow) {
  CAudioDuplex d(&owner_);
  d.ClearSendRing();
  const std::vector<int16_t> tone = StereoTone(AUDIO_BLOCK_FRAMES / double(kRate), 1000, 500, 9000);
  std::memcpy(d.CaptureCopy(), tone.data(), AUDIO_PCM_BLOCK_BYTES);
  // Stale bytes where the header goes.
  std::memset(d.SendRing()[0].data, 0xAA, VOICE_SLOT_DATA_SIZE);
  const DWORD before = GetTickCount();
  d.EncodeBlock();
  const DWORD after = GetTickCount();
  VoiceSlot& slot = d.SendRing()[0];
  ASSERT_TRUE(IsSlotFilled(slot));
  const BYTE fixed[] = {0x00, 0x00, 0x01, 0xC0, 0x04, 0x3A, 0x87, 0xC0, 23};
  EXPECT_EQ(std::memcmp(slot.data, fixed, sizeof fixed), 0);
  const BYTE rest[] = {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};
  EXPECT_EQ(std::memcmp(slot.data + 19, rest, sizeof rest), 0);
  for (int i = VOICE_FILLER_OFFSET; i < VOICE_STATE_OFFSET; ++i) EXPECT_EQ(slot.data[i], 0xFF) << i;
  EXPECT_EQ(slot.data[59], 0);
  EXPECT_EQ(slot.data[63], 0);
  // PTS and DTS agree, apart from their prefixes, and read back as the millisecond clock.
  EXPECT_EQ(slot.data[9] & 0xF0, 0x30);
  EXPECT_EQ(slot.data[14] & 0xF0, 0x10);
  EXPECT_EQ(slot.data[9] & 0x0F, slot.data[14] & 0x0F);
  EXPECT_EQ(std::memcmp(slot.data + 10, slot.data + 15, 4), 0);
  DWORD stamp = 0;
  GetPesTimestamp(slot.data, &stamp);
  EXPECT_GE(stamp, DWORD((uint64_t(before) * 90 & PES_TIMESTAMP_MASK) >> 1));
  EXPECT_LE(stamp, DWORD((uint64_t(after) * 90 & PES_TIMESTAMP_MASK) >> 1));
  // The block decodes (through the receive path) to the tone.
  BYTE index[2];
  short predictor[2];
  ASSERT_TRUE(d.LoadReceivedBlock(slot, index, predictor));
  d.DecodeAndPlay(index, predictor);
  double noise = 0, signal = 0;
  for (int i = 0; i < AUDIO_BLOCK_SAMPLES; ++i) {
    signal += double(tone[i]) * tone[i];
    noise += double(tone[i] - d.DecodedPcm()[i]) * (tone[i] - d.DecodedPcm()[i]);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 15);
}

TEST_F(AudioDuplexNoDeviceTest, HeaderBytesGoMostSignificantFirst) {
  CAudioDuplex d(&owner_);
  d.ClearSendRing();
  BYTE* p = d.SendRing()[0].data;
  d.PutHeaderBytes(0x043A87C0, 4, 4);
  d.PutHeaderBytes(0xFFFFFFFF, 24, 32);
  const BYTE four[] = {0x04, 0x3A, 0x87, 0xC0};
  EXPECT_EQ(std::memcmp(p + 4, four, 4), 0);
  for (int i = 32; i < 56; ++i) EXPECT_EQ(p[i], 0xFF);
  EXPECT_EQ(p[31], 0);
  EXPECT_EQ(p[56], 0);
  // Past the packet: nothing written.
  d.PutHeaderBytes(0xFFFFFFFF, 4, VOICE_PACKET_SIZE - 2);
  EXPECT_EQ(p[VOICE_PACKET_SIZE - 2], 0);
}

// With a daemon: what is played through the object is captured again into its send ring.
class AudioDuplexDeviceTest : public PulseDaemonTest {
 protected:
  void SetUp() override {
    PulseDaemonTest::SetUp();
    if (HasFatalFailure()) return;
    duplex_ = std::make_unique<CAudioDuplex>(&owner_);
    ASSERT_NE(duplex_->WaveIn(), nullptr);
    ASSERT_NE(duplex_->WaveOut(), nullptr);
    duplex_->ClearSendRing();
    ASSERT_EQ(duplex_->StartCapture(), MMSYSERR_NOERROR);
    ASSERT_TRUE(duplex_->IsCapturing());
    // Sound flows once the first block is in the ring.
    ASSERT_TRUE(WaitUntil([&] { return FilledSlots(*duplex_) > 0; }, 5000));
  }
  void TearDown() override {
    if (duplex_) duplex_->StopCapture();
    duplex_.reset();
  }

  // Plays stereo PCM (whole blocks) the way the playback thread does: each block as a received
  // slot, loaded and decoded.
  void PlayBlocks(const std::vector<int16_t>& pcm) {
    AdpcmState left, right;
    short lastLeft = 0, lastRight = 0;
    for (size_t at = 0; at + AUDIO_BLOCK_SAMPLES <= pcm.size(); at += AUDIO_BLOCK_SAMPLES) {
      VoiceSlot slot = PacketSlot(pcm.data() + at, &left, &right, &lastLeft, &lastRight);
      BYTE index[2];
      short predictor[2];
      ASSERT_TRUE(duplex_->LoadReceivedBlock(slot, index, predictor));
      ASSERT_TRUE(duplex_->DecodeAndPlay(index, predictor));
    }
  }

  // Stands in for the voice send thread: takes blocks from the ring in order, decodes them.
  struct Drain {
    std::vector<int16_t> pcm;
    std::vector<DWORD> stamps;
  };
  Drain DrainFor(double seconds, int from) {
    Drain out;
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    int r = from;
    while (Clock::now() < end) {
      VoiceSlot& slot = duplex_->SendRing()[r];
      if (!IsSlotFilled(slot)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::vector<int16_t> block = DecodeSlot(slot);
      out.pcm.insert(out.pcm.end(), block.begin(), block.end());
      DWORD stamp = 0;
      GetPesTimestamp(slot.data, &stamp);
      out.stamps.push_back(stamp);
      FreeSlot(slot);
      r = (r + 1) % VOICE_RING_SLOTS;
    }
    return out;
  }

  Owner owner_;
  std::unique_ptr<CAudioDuplex> duplex_;
};

TEST_F(AudioDuplexDeviceTest, PlayedBlocksComeBackEncodedInTheSendRing) {
  Drain drained;
  std::thread sender([&] { drained = DrainFor(3.0, 0); });
  PlayBlocks(StereoTone(AUDIO_BLOCK_FRAMES * 12.0 / kRate, 1000, 500, 12000));
  sender.join();
  const ToneMeasure left = MeasureTone(drained.pcm, 0, 3000);
  const ToneMeasure right = MeasureTone(drained.pcm, 1, 3000);
  EXPECT_GT(left.seconds, 1.0);
  EXPECT_NEAR(left.crossingsPerSecond, 2000, 20);
  EXPECT_NEAR(right.crossingsPerSecond, 1000, 10);
  EXPECT_NEAR(left.rms, 12000 / M_SQRT2, 12000 / M_SQRT2 * 0.08);
  EXPECT_NEAR(right.rms, 12000 / M_SQRT2, 12000 / M_SQRT2 * 0.08);
  // One block every 128 ms: 5760 ticks of the 45 kHz stamp between neighbours, give or take the
  // capture thread's timing.
  ASSERT_GE(drained.stamps.size(), 10u);
  std::vector<DWORD> steps;
  for (size_t i = 1; i < drained.stamps.size(); ++i) steps.push_back(drained.stamps[i] - drained.stamps[i - 1]);
  std::sort(steps.begin(), steps.end());
  EXPECT_NEAR(double(steps[steps.size() / 2]), 5760, 900);
}

TEST_F(AudioDuplexDeviceTest, TalkingStartsWithNothingHeardBefore) {
  // Heard at start-up while nobody talks: the ring fills with it and keeps it.
  PlayBlocks(StereoTone(AUDIO_BLOCK_FRAMES * 8.0 / kRate, 500, 500, 12000));
  ASSERT_TRUE(WaitUntil([&] { return FilledSlots(*duplex_) == VOICE_RING_SLOTS; }, 8000));
  duplex_->ClearSendRing();
  const Drain drained = DrainFor(1.0, 0);
  ASSERT_GE(drained.pcm.size(), size_t(AUDIO_BLOCK_SAMPLES * 5));
  int peak = 0;
  for (int16_t s : drained.pcm) peak = std::max(peak, std::abs(int(s)));
  EXPECT_LT(peak, 100);
}

TEST_F(AudioDuplexDeviceTest, CloseWhileCapturingDoesNotWaitForAHeldSendMutex) {
  // The owner's thread holds the mutex, so the capture callbacks wait; the close must not.
  ASSERT_EQ(WaitForSingleObject(owner_.VoiceSendMutex(), 0), WAIT_OBJECT_0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto closing = std::async(std::launch::async, [&] { duplex_.reset(); });
  const bool closed = closing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  ReleaseMutex(owner_.VoiceSendMutex());
  ASSERT_TRUE(closed);
}

}  // namespace
