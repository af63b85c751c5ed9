// The voice send and playback threads against a stand-in main dialog, without a sound server
// (the audio object's devices stay closed; its rings, encoder and decoder still work): what the
// send thread sends, to which channel, and what it never sends; which blocks the playback thread
// takes from which channel's ring, and what it lets go at a switch of the current channel.
#include <gtest/gtest.h>

#include <thread>

#include "net/voice_threads.h"
#include "platform/core/wait.h"
#include "tests/net/voice_support.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace nettest;

// A server's voice-receive port for one channel's voice-send connection: greets, accepts the
// login at once, and keeps what it reads.
class TalkPeer {
 public:
  explicit TalkPeer(CVoiceSendConnection& c, ConnectionHost& host, ConnectionOwner& owner) : conn_(c) {
    c.SetOwnerWindow(&owner);
    c.SetOwnerDialog(&host);
    EXPECT_EQ(c.Connect("127.0.0.1", listener_.port(), SOCKET_TYPE_STREAM, kWindow), 1);
    fd_ = listener_.Accept(5000);
    EXPECT_GE(fd_, 0);
    loopback::SendAll(fd_, VoiceFrame("CNS", {1, 2, 3, 4}) + VoiceFrame("LGS", {}));
    reader_ = std::thread([this] {
      Bytes all = loopback::ReadFor(fd_, 30000);
      std::lock_guard<std::mutex> g(m_);
      got_ = all;
    });
  }
  ~TalkPeer() {
    conn_.Close();
    Eventually([&] { return !conn_.IsActive(); }, 5000);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  // Everything the client sent, once it has closed.
  std::vector<SentFrame> Frames() {
    conn_.Close();
    Eventually([&] { return !conn_.IsActive(); }, 5000);
    if (reader_.joinable()) reader_.join();
    size_t junk;
    std::lock_guard<std::mutex> g(m_);
    std::vector<SentFrame> all = ReadSent(got_, &junk);
    EXPECT_EQ(junk, SIZE_MAX);
    std::vector<SentFrame> media;
    for (const SentFrame& f : all)
      if (f.code == "MED") media.push_back(f);
    return media;
  }
  const Bytes& Raw() {
    std::lock_guard<std::mutex> g(m_);
    return got_;
  }

 private:
  CVoiceSendConnection& conn_;
  loopback::Listener listener_;
  int fd_ = -1;
  std::thread reader_;
  std::mutex m_;
  Bytes got_;
};

class VoiceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    // The login's acceptance opens the connection's media gate as the reply is read.
  }
  // Channel c current and logged in for talking to a peer, whose login reply has been read.
  std::unique_ptr<TalkPeer> TalkOn(int c) {
    host_.current = c;
    host_.loggedIn[size_t(c)] = 1;
    auto peer = std::make_unique<TalkPeer>(host_.send[size_t(c)], connHost_, owner_);
    EXPECT_TRUE(Eventually([&] { return connHost_.queues[KIND_VOICE_SEND].m_count >= 2; }, 5000));
    return peer;
  }
  // The send ring drained by the thread: every slot free again.
  bool RingEmpty() {
    for (int i = 0; i < VOICE_RING_SLOTS; ++i)
      if (IsSlotFilled(host_.Duplex().SendRing()[i])) return false;
    return true;
  }
  audiotest::NoServer none_;
  ShortTiming timing_;
  FakeHost connHost_;
  FakeOwner owner_;
  VoiceHost host_;
};

TEST_F(VoiceThreads, TalkingSendsNothingThatWasCapturedBeforeItStarted) {
  CAudioDuplex& d = host_.Duplex();
  d.ClearSendRing();
  // Start-up: the microphone hears a 1500 Hz tone while nobody talks; the ring fills with it and
  // keeps the first thirty blocks.
  for (int b = 0; b < VOICE_RING_SLOTS + 4; ++b) EncodeTone(d, 1500, b * AUDIO_BLOCK_FRAMES);
  ASSERT_FALSE(RingEmpty());

  std::unique_ptr<TalkPeer> peer = TalkOn(3);
  CVoiceSendThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  EXPECT_EQ(thread.ReadIndex(), 0);
  EXPECT_TRUE(RingEmpty());
  EXPECT_EQ(d.SendWriteIndex(), 0);
  // Talking: five blocks of 500 Hz, all sent in order.
  for (int b = 0; b < 5; ++b) EncodeTone(d, 500, b * AUDIO_BLOCK_FRAMES);
  ASSERT_TRUE(Eventually([&] { return RingEmpty() && thread.ReadIndex() == 5; }, 5000));
  // A second login while the thread runs starts nothing and clears nothing.
  EncodeTone(d, 500, 5 * AUDIO_BLOCK_FRAMES);
  EXPECT_EQ(thread.Start(), 0);
  ASSERT_TRUE(Eventually([&] { return RingEmpty() && thread.ReadIndex() == 6; }, 5000));
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());

  const std::vector<SentFrame> media = peer->Frames();
  ASSERT_EQ(media.size(), 6u);
  for (const SentFrame& f : media) {
    const std::vector<int16_t> pcm = DecodeVoicePacket(f.body.data());
    ASSERT_EQ(pcm.size(), size_t(AUDIO_BLOCK_SAMPLES));
    EXPECT_GT(ToneShare(pcm.data(), AUDIO_BLOCK_FRAMES, 500), 0.8);
    EXPECT_LT(ToneShare(pcm.data(), AUDIO_BLOCK_FRAMES, 1500), 0.01);
  }
}

TEST_F(VoiceThreads, BlocksGoToTheCurrentChannelOnlyWhileItIsLoggedInForTalking) {
  CAudioDuplex& d = host_.Duplex();
  std::unique_ptr<TalkPeer> peer = TalkOn(3);
  CVoiceSendThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  int n = 0;
  auto talk = [&](int blocks) {
    for (int b = 0; b < blocks; ++b, ++n) EncodeTone(d, 500 + 100 * (n % 3), n * AUDIO_BLOCK_FRAMES);
    ASSERT_TRUE(Eventually([&] { return RingEmpty() && thread.ReadIndex() == n % VOICE_RING_SLOTS; }, 5000));
  };
  talk(3);
  host_.current = 5;  // not logged in: taken and dropped
  talk(4);
  host_.current = 3;
  talk(2);
  thread.Stop();
  const std::vector<SentFrame> media = peer->Frames();
  ASSERT_EQ(media.size(), 5u);
  // The blocks of channel 3's turns, in order: numbers 0-2 and 7-8.
  const int sentBlocks[] = {0, 1, 2, 7, 8};
  for (size_t i = 0; i < media.size(); ++i) {
    const std::vector<int16_t> pcm = DecodeVoicePacket(media[i].body.data());
    EXPECT_GT(ToneShare(pcm.data(), AUDIO_BLOCK_FRAMES, 500 + 100 * (sentBlocks[i] % 3)), 0.8) << i;
  }
}

TEST_F(VoiceThreads, ThePacketCarriesTheEncodersWholeHeaderAndNothingElse) {
  CAudioDuplex& d = host_.Duplex();
  std::unique_ptr<TalkPeer> peer = TalkOn(0);
  CVoiceSendThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  // Stale bytes in every slot where the header and the rest go: none may reach the packet.
  for (int i = 0; i < VOICE_RING_SLOTS; ++i) std::memset(d.SendRing()[i].data, 0xA5, VOICE_SLOT_DATA_SIZE);
  const DWORD before = GetTickCount();
  EncodeTone(d, 1000, 0);
  EncodeTone(d, 1000, AUDIO_BLOCK_FRAMES);
  ASSERT_TRUE(Eventually([&] { return RingEmpty() && thread.ReadIndex() == 2; }, 5000));
  thread.Stop();
  const DWORD after = GetTickCount();
  peer->Frames();
  // The raw packets, by the media packet's layout.
  const Bytes& raw = peer->Raw();
  ASSERT_GE(raw.size(), size_t(2 * MEDIA_PACKET_SIZE));
  const size_t at = raw.size() - TYPED_FRAME_OVERHEAD - 2 * MEDIA_PACKET_SIZE;  // before the closing "LGF"
  for (int k = 0; k < 2; ++k) {
    const BYTE* p = raw.data() + at + size_t(k) * MEDIA_PACKET_SIZE;
    const Bytes lead = kStart + B("590") + Bytes{0, FRAME_MEDIA};
    EXPECT_EQ(Bytes(p, p + 10), lead);
    EXPECT_EQ(ReadU32LE(p + 15), DWORD(VOICE_PACKET_SIZE));
    for (int i = 10; i < 33; ++i) {
      if (i < 15 || i > 18) {
        EXPECT_EQ(p[i], 0) << i;
      }
    }
    for (int i = 33 + VOICE_PACKET_SIZE; i < MEDIA_END_OFFSET; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(Bytes(p + MEDIA_END_OFFSET, p + MEDIA_PACKET_SIZE), kEnd);
    const BYTE* v = p + 33;
    const Bytes head = {0x00, 0x00, 0x01, 0xC0, 0x04, 0x3A, 0x87, 0xC0, 23};
    EXPECT_EQ(Bytes(v, v + 9), head);
    EXPECT_EQ(v[9] >> 4, 3);
    EXPECT_EQ(v[14] >> 4, 1);
    EXPECT_EQ(Bytes(v + 10, v + 14), Bytes(v + 15, v + 19));
    const Bytes tail = {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(Bytes(v + 19, v + 32), tail);
    EXPECT_EQ(Bytes(v + 32, v + 56), Bytes(24, 0xFF));
    EXPECT_EQ(v[59], 0);
    EXPECT_EQ(v[63], 0);
    DWORD stamp;
    GetPesTimestamp(v, &stamp);
    EXPECT_GE(stamp, DWORD(uint64_t(before) * 90 / 2));
    EXPECT_LE(stamp, DWORD(uint64_t(after) * 90 / 2));
  }
}

// Fills a channel's receive ring as its connection does, with blocks of a tone.
void Arrive(CVoiceRecvConnection& c, double hz, long from, int blocks) {
  for (int b = 0; b < blocks; ++b) c.HandleMediaPacket(ServerVoicePacket(hz, from + b).data());
}

// The same at the pace a server sends them.
void ArriveAtPace(CVoiceRecvConnection& c, double hz, long from, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    if (b > 0) std::this_thread::sleep_for(std::chrono::milliseconds(128));
    c.HandleMediaPacket(ServerVoicePacket(hz, from + b).data());
  }
}

int FilledSlots(CVoiceRecvConnection& c) {
  int n = 0;
  for (int i = 0; i < VOICE_RING_SLOTS; ++i) n += IsSlotFilled(c.Ring()[i]);
  return n;
}

TEST_F(VoiceThreads, OnlyTheCurrentChannelIsPlayedAndItsBacklogIsLetGoAtASwitch) {
  host_.Duplex();
  host_.current = 2;
  CVoicePlaybackThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  ArriveAtPace(host_.recv[2], 1000, 0, 4);
  ASSERT_TRUE(Eventually([&] { return thread.PlayedBlocks() == 4; }, 5000));
  EXPECT_EQ(thread.ReadIndex(2), 4);
  // Channel 7 is listened to but not current: its ring fills and is left alone.
  Arrive(host_.recv[7], 700, 0, VOICE_RING_SLOTS + 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(thread.PlayedBlocks(), 4);
  EXPECT_EQ(FilledSlots(host_.recv[7]), VOICE_RING_SLOTS);
  // Switching to it: what waited there is old and goes unplayed; what comes from now on plays,
  // in step with the connection's ring.
  host_.current = 7;
  ASSERT_TRUE(Eventually([&] { return FilledSlots(host_.recv[7]) == 0; }, 5000));
  EXPECT_EQ(thread.PlayedBlocks(), 4);
  EXPECT_EQ(thread.ReadIndex(7), int(host_.recv[7].WriteIndex()));
  ArriveAtPace(host_.recv[7], 700, 33, 3);
  ASSERT_TRUE(Eventually([&] { return thread.PlayedBlocks() == 7; }, 5000));
  EXPECT_EQ(FilledSlots(host_.recv[7]), 0);
  // Channel 2 goes on where it was, with what came since.
  Arrive(host_.recv[2], 1000, 4, 2);
  host_.current = 2;
  ASSERT_TRUE(Eventually([&] { return FilledSlots(host_.recv[2]) == 0; }, 5000));
  EXPECT_EQ(thread.ReadIndex(2), 6);
  ArriveAtPace(host_.recv[2], 1000, 6, 2);
  ASSERT_TRUE(Eventually([&] { return thread.PlayedBlocks() == 9; }, 5000));
}

TEST_F(VoiceThreads, ABurstOfWaitingBlocksIsCutToTheNewestSoTheDelayDoesNotGrow) {
  host_.Duplex();
  CVoicePlaybackThread thread(&host_);
  // Before anything plays, a second of blocks waits at once (a server that stalled and then sent
  // what it owed): the newest is played, after a block's time for a follower.
  Arrive(host_.recv[0], 1000, 0, 8);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(Eventually([&] { return FilledSlots(host_.recv[0]) == 0 && thread.PlayedBlocks() == 1; }, 5000));
  EXPECT_EQ(thread.ReadIndex(0), 8);
  // At their normal pace, every block is played.
  ArriveAtPace(host_.recv[0], 1000, 8, 4);
  ASSERT_TRUE(Eventually([&] { return thread.PlayedBlocks() == 5; }, 5000));
  // While playing, a burst of more than four is cut to the newest two (the thread may have taken
  // the burst's first before it saw the rest). The burst arrives whole while the thread waits for
  // the receive mutex, as it would at once from the network, however slow this machine is.
  std::vector<Bytes> burst;
  for (int b = 12; b < 19; ++b) burst.push_back(ServerVoicePacket(1000, b));
  ASSERT_EQ(WaitForSingleObject(host_.VoiceRecvMutex(), 5000), WAIT_OBJECT_0);
  for (const Bytes& p : burst) host_.recv[0].HandleMediaPacket(p.data());
  ReleaseMutex(host_.VoiceRecvMutex());
  ASSERT_TRUE(Eventually([&] { return FilledSlots(host_.recv[0]) == 0 && thread.ReadIndex(0) == 19; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(thread.PlayedBlocks(), 7);
  EXPECT_LE(thread.PlayedBlocks(), 8);
}

TEST_F(VoiceThreads, ASlotThatHoldsNoProperBlockIsFreedUnplayed) {
  host_.Duplex();
  CVoicePlaybackThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  ArriveAtPace(host_.recv[0], 1000, 0, 2);
  ASSERT_TRUE(Eventually([&] { return thread.PlayedBlocks() == 2; }, 5000));
  // While it plays: slots the connection would never fill so, written here directly, then a good one.
  VoiceSlot* ring = host_.recv[0].Ring();
  const Bytes good = ServerVoicePacket(1000, 2);
  for (int i = 2; i < 5; ++i) {
    std::memcpy(ring[i].data, good.data() + MEDIA_PAYLOAD_OFFSET, VOICE_PACKET_SIZE);
    ring[i].length = VOICE_PACKET_SIZE;
  }
  ring[2].length = 1400;
  ring[3].data[58] = 89;
  for (int i = 2; i < 5; ++i) MarkSlotFilled(ring[i]);
  ASSERT_TRUE(Eventually([&] { return thread.ReadIndex(0) == 5 && thread.PlayedBlocks() == 3; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(thread.PlayedBlocks(), 3);
  EXPECT_EQ(FilledSlots(host_.recv[0]), 0);
}

TEST_F(VoiceThreads, StartingPlaybackAgainStopsTheRunningThreadAndBeginsAtSlotZero) {
  host_.Duplex();
  CVoicePlaybackThread thread(&host_);
  ASSERT_EQ(thread.Start(), 1);
  Arrive(host_.recv[0], 1000, 0, 5);
  ASSERT_TRUE(Eventually([&] { return thread.ReadIndex(0) == 5; }, 5000));
  ASSERT_EQ(thread.Start(), 1);
  EXPECT_TRUE(thread.IsRunning());
  for (int c = 0; c < kVoiceChannels; ++c) EXPECT_EQ(thread.ReadIndex(c), 0) << c;
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  // Without an audio object both threads wait for one, and stop when told.
  host_.DropDuplex();
  CVoiceSendThread send(&host_);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_EQ(send.Start(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send.Stop();
  thread.Stop();
  EXPECT_FALSE(send.IsRunning());
}

}  // namespace
