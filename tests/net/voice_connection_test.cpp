// The voice connections: which received packets the receive connection keeps in its ring and hands
// to the recording, the order of the playback event and the store, the time stamps it reads; the
// frames both send, and the send connection's media gate around the login and the logoff.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "net/voice_connections.h"
#include "tests/net/frames.h"
#include "tests/net/voice_support.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace nettest;
using nettest::operator+;

// A voice media packet laid out by hand from the tables: the media packet's fields, then the
// voice packet (PES header, filler, channel headers) and ADPCM bytes that count up.
struct Voice {
  DWORD total = VOICE_PACKET_SIZE;
  DWORD stamp = 1;
  BYTE headerLength = 23;
  BYTE leftIndex = 10, rightIndex = 20;
  int16_t leftPredictor = -1234, rightPredictor = 4321;
  bool startCode = true;
  uint64_t pts = 90000;
};

void PutStamp(BYTE* f, int prefix, uint64_t t) {
  f[0] = BYTE(prefix << 4 | (t >> 29 & 0x0E) | 1);
  f[1] = BYTE(t >> 22);
  f[2] = BYTE((t >> 14 & 0xFE) | 1);
  f[3] = BYTE(t >> 7);
  f[4] = BYTE((t << 1 & 0xFE) | 1);
}

Bytes Build(const Voice& v) {
  Bytes p = MediaPacket(0);
  for (int i = 0; i < 4; ++i) p[size_t(11 + i)] = BYTE(v.stamp >> (8 * i));
  for (int i = 0; i < 4; ++i) p[size_t(15 + i)] = BYTE(v.total >> (8 * i));
  BYTE* b = p.data() + MEDIA_PAYLOAD_OFFSET;
  const BYTE head[9] = {0, 0, 1, BYTE(v.startCode ? 0xC0 : 0xBF), 0x04, 0x3A, 0x87, 0xC0, v.headerLength};
  std::memcpy(b, head, 9);
  PutStamp(b + 9, 3, v.pts);
  PutStamp(b + 14, 1, v.pts);
  const BYTE tail[13] = {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};
  std::memcpy(b + 19, tail, 13);
  std::memset(b + 32, 0xFF, 24);
  b[56] = BYTE(v.leftPredictor), b[57] = BYTE(uint16_t(v.leftPredictor) >> 8), b[58] = v.leftIndex;
  b[60] = BYTE(v.rightPredictor), b[61] = BYTE(uint16_t(v.rightPredictor) >> 8), b[62] = v.rightIndex;
  // The payload's bytes past the block are filled too: a copy of more than the block shows.
  for (int i = 64; i < MEDIA_PAYLOAD_SIZE; ++i) b[i] = BYTE(i * 7 + v.stamp);
  return p;
}

class Window : public ConnectionOwner, public VoiceRecvConnectionOwner {
 public:
  BYTE ChannelIndex() const override { return kChannel; }
  void OnVoiceBlock(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) override {
    if (probe) probe();
    blocks.push_back({Bytes(block, block + length), sequence, clock});
  }
  struct Block {
    Bytes bytes;
    DWORD sequence, clock;
  };
  std::vector<Block> blocks;
  std::function<void()> probe;
};

class VoiceRecv : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_.SetOwnerWindow(&window_);
    ring_ = conn_.Ring();
  }
  int Filled() {
    int n = 0;
    for (int i = 0; i < VOICE_RING_SLOTS; ++i) n += IsSlotFilled(ring_[i]);
    return n;
  }
  Window window_;
  CVoiceRecvConnection conn_;
  VoiceSlot* ring_ = nullptr;
};

TEST_F(VoiceRecv, KeepsOnlyWholeVoicePacketsWithDecodableStates) {
  struct Case {
    const char* what;
    Voice v;
    bool kept;
  } cases[] = {
      {"a standard packet", {}, true},
      {"step indexes 88", {.leftIndex = 88, .rightIndex = 88}, true},
      {"no audio start code", {.startCode = false}, true},
      {"left step index 89", {.leftIndex = 89}, false},
      {"right step index 89", {.rightIndex = 89}, false},
      {"step indexes 255", {.leftIndex = 255, .rightIndex = 255}, false},
      {"total size 0", {.total = 0}, false},
      {"total size 55, short of the block", {.total = 55}, false},
      {"total size 56, a block of no bytes", {.total = 56}, false},
      {"total size 63", {.total = 63}, false},
      {"total size 1087", {.total = 1087}, false},
      {"total size 1089", {.total = 1089}, false},
      {"total size 1400, the whole payload", {.total = 1400}, false},
      {"total size 1401, past the payload", {.total = 1401}, false},
      {"total size 4 GB", {.total = 0xFFFFFFFF}, false},
      {"a longer PES header moves the block", {.headerLength = 24}, false},
      {"a shorter PES header moves the block", {.headerLength = 0}, false},
      {"a PES header length of 255", {.headerLength = 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVoiceRecvConnection conn;
    Window window;
    conn.SetOwnerWindow(&window);
    Voice v = c.v;
    v.stamp = 77;
    const Bytes packet = Build(v);
    conn.HandleMediaPacket(packet.data());
    VoiceSlot& slot = conn.Ring()[0];
    EXPECT_EQ(IsSlotFilled(slot), c.kept);
    EXPECT_EQ(conn.WriteIndex(), c.kept ? 1u : 0u);
    ASSERT_EQ(window.blocks.size(), c.kept ? 1u : 0u) << "the recording gets the kept blocks only";
    if (!c.kept) {
      // Nothing was copied at all.
      EXPECT_EQ(slot.length, 0u);
      for (int i = 0; i < VOICE_SLOT_DATA_SIZE; ++i) ASSERT_EQ(slot.data[i], 0) << i;
      continue;
    }
    EXPECT_EQ(slot.length, DWORD(VOICE_PACKET_SIZE));
    EXPECT_EQ(0, std::memcmp(slot.data, packet.data() + MEDIA_PAYLOAD_OFFSET, VOICE_PACKET_SIZE));
    for (int i = VOICE_PACKET_SIZE; i < VOICE_SLOT_DATA_SIZE; ++i) ASSERT_EQ(slot.data[i], 0) << i;
    // The recording's block: the two channel headers and the data, 1032 bytes from offset 56.
    const Window::Block& b = window.blocks[0];
    EXPECT_EQ(b.bytes, Bytes(packet.begin() + MEDIA_PAYLOAD_OFFSET + 56, packet.begin() + MEDIA_PAYLOAD_OFFSET + 1088));
    EXPECT_EQ(b.sequence, 77u);
    EXPECT_EQ(b.clock, conn.LastPesTimestamp());
  }
}

TEST_F(VoiceRecv, TimeStampsAreTheDtsIn45kHzUnitsAndZeroWithoutAStartCode) {
  // 128 ms a block: 11520 ticks of 90 kHz, read back as 5760 of 45 kHz.
  DWORD last = 0;
  for (int k = 0; k < 5; ++k) {
    conn_.HandleMediaPacket(Build({.stamp = DWORD(k + 1), .pts = 90000 + uint64_t(k) * 11520}).data());
    const DWORD stamp = conn_.LastPesTimestamp();
    if (k == 0) {
      EXPECT_EQ(stamp, 45000u);
    } else {
      EXPECT_EQ(stamp - last, 5760u);
    }
    last = stamp;
  }
  // The top of the 33-bit range, and a packet without the audio start code, still played.
  conn_.HandleMediaPacket(Build({.pts = (uint64_t(1) << 33) - 2}).data());
  EXPECT_EQ(conn_.LastPesTimestamp(), 0xFFFFFFFFu);
  conn_.HandleMediaPacket(Build({.startCode = false}).data());
  EXPECT_EQ(conn_.LastPesTimestamp(), 0u);
  EXPECT_EQ(Filled(), 7);
  ASSERT_EQ(window_.blocks.size(), 7u);
  EXPECT_EQ(window_.blocks[1].clock - window_.blocks[0].clock, 5760u);
  EXPECT_EQ(window_.blocks.back().clock, 0u);
}

TEST_F(VoiceRecv, AFullRingDropsTheNewestUntilASlotIsFree) {
  for (int k = 0; k < VOICE_RING_SLOTS + 5; ++k) conn_.HandleMediaPacket(Build({.stamp = DWORD(k + 1)}).data());
  EXPECT_EQ(Filled(), VOICE_RING_SLOTS);
  EXPECT_EQ(conn_.WriteIndex(), 0u);
  // Slot 0 still holds the first packet; the recording got every one.
  EXPECT_EQ(ring_[0].data[64], Build({.stamp = 1})[MEDIA_PAYLOAD_OFFSET + 64]);
  EXPECT_EQ(window_.blocks.size(), size_t(VOICE_RING_SLOTS + 5));
  FreeSlot(ring_[0]);
  conn_.HandleMediaPacket(Build({.stamp = 99}).data());
  EXPECT_TRUE(IsSlotFilled(ring_[0]));
  EXPECT_EQ(ring_[0].data[64], Build({.stamp = 99})[MEDIA_PAYLOAD_OFFSET + 64]);
  EXPECT_EQ(conn_.WriteIndex(), 1u);
}

TEST_F(VoiceRecv, ThePlaybackEventIsSetOnlyOnceTheBlockIsStored) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, kAudioDecodeEventName);
  ASSERT_NE(event, nullptr);
  while (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
  }
  // Whenever the event is set, the slot it was set for holds the block.
  int early = 0, signalled = 0;
  window_.probe = [&] {
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
      ++signalled;
      if (!IsSlotFilled(ring_[(conn_.WriteIndex() + VOICE_RING_SLOTS - 1) % VOICE_RING_SLOTS])) ++early;
      SetEvent(event);
    }
  };
  conn_.HandleMediaPacket(Build({}).data());
  EXPECT_EQ(signalled, 1);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
  // A packet that is not a block wakes nobody.
  conn_.HandleMediaPacket(Build({.total = 1400}).data());
  EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));

  // A thread woken by the event finds its block at once, every time.
  window_.probe = nullptr;
  for (int i = 0; i < VOICE_RING_SLOTS; ++i) FreeSlot(ring_[i]);
  std::atomic<int> found{0}, empty{0};
  std::atomic<bool> done{false};
  const int from = int(conn_.WriteIndex());
  std::thread player([&] {
    int r = from;
    while (!done) {
      if (WaitForSingleObject(event, 50) != WAIT_OBJECT_0) continue;
      // Every slot the event stands for is there; then they are given back.
      int took = 0;
      while (IsSlotFilled(ring_[r])) {
        FreeSlot(ring_[r]);
        r = (r + 1) % VOICE_RING_SLOTS;
        ++took;
      }
      found += took;
      if (took == 0) ++empty;
    }
  });
  for (int k = 0; k < 300; ++k) {
    const int before = found;
    conn_.HandleMediaPacket(Build({.stamp = DWORD(k)}).data());
    // Wait for the player to take it before the next, so each wake-up stands for one block.
    if (!Eventually([&] { return found > before; }, 2000)) {
      ADD_FAILURE() << "block " << k << " not found";
      break;
    }
  }
  done = true;
  player.join();
  EXPECT_EQ(found, 300);
  EXPECT_EQ(empty, 0);
  CloseHandle(event);
}

class VoicePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    MessageLog::Get().Clear();
  }
  // Connects the connection and greets it as a server's voice port does.
  int Open(CConnection& c) {
    c.SetOwnerWindow(&owner_);
    c.SetOwnerDialog(&host_);
    EXPECT_EQ(c.Connect("127.0.0.1", listener_.port(), SOCKET_TYPE_STREAM, kWindow), 1);
    int fd = listener_.Accept(5000);
    EXPECT_GE(fd, 0);
    loopback::SendAll(fd, VoiceFrame("CNS", {1, 2, 3, 4}));
    return fd;
  }
  ShortTiming timing_;
  loopback::Listener listener_;
  FakeHost host_;
  FakeOwner owner_;
};

TEST_F(VoicePeer, ReceiveConnectionWritesPlainTextFramesAndQueuesWhatTheServerSays) {
  CVoiceRecvConnection conn;
  int fd = Open(conn);
  ASSERT_TRUE(Eventually([&] { return host_.queues[KIND_VOICE_RECV].m_count == 1; }, 5000));
  const BYTE key[4] = {9, 8, 7, 6};
  conn.SendLogin("user", "pass", key);
  conn.SendCommand("STA", nullptr, 0);
  conn.SendLogoff(key);
  conn.Close();
  const Bytes got = loopback::ReadFor(fd, 3000);
  const Bytes login = Bytes(key, key + 4) + B("user") + Bytes(16, 0) + B("pass") + Bytes(16, 0);
  EXPECT_EQ(got, TextFrame("LGN", login) + TextFrame("STA", {}) + TextFrame("LGF", Bytes(key, key + 4)) +
                     TextFrame("LGF", {}));
  EXPECT_TRUE(Eventually([&] { return !conn.IsActive(); }, 5000));
  EXPECT_GE(MessageLog::Get().Count(UM_VOICE_RECV_REPLY, 0), 1);
  EXPECT_TRUE(MessageLog::Get().WaitState(CONN_CLOSED, 2000, UM_VOICE_RECV_STATE));
  close(fd);
}

TEST_F(VoicePeer, SendConnectionSendsMediaOnlyBetweenItsLoginAndItsLogoffAndNeverInsideAFrame) {
  CVoiceSendConnection conn;
  int fd = Open(conn);
  ASSERT_TRUE(Eventually([&] { return host_.queues[KIND_VOICE_SEND].m_count == 1; }, 5000));
  Bytes packet = MediaPacket(0x5A);
  EXPECT_EQ(conn.SendVoicePacket(packet.data()), 0) << "no media before the login is accepted";
  loopback::SendAll(fd, VoiceFrame("LGS", {}));
  ASSERT_TRUE(Eventually([&] { return host_.queues[KIND_VOICE_SEND].m_count == 2; }, 5000));

  // The send thread's packets, and keep-alive answers and the logoff from this thread, at once;
  // the server reads all along, until the client closes.
  Bytes got;
  std::thread server([&] { got = loopback::ReadFor(fd, 20000); });
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0}, refused{0};
  std::thread sender([&] {
    while (!stop) {
      if (conn.SendVoicePacket(packet.data()) == MEDIA_PACKET_SIZE)
        ++sent;
      else
        ++refused;
    }
  });
  EXPECT_TRUE(Eventually([&] { return sent > 20; }, 10000));
  const int keepAlivesSent = 10;
  for (int i = 0; i < keepAlivesSent; ++i) {
    EXPECT_EQ(conn.SendCommand("STA", nullptr, 0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const BYTE key[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  conn.SendLogoff(key);
  conn.Close();
  EXPECT_TRUE(Eventually([&] { return !conn.IsActive(); }, 10000));
  stop = true;
  sender.join();
  server.join();
  close(fd);

  size_t junkAt;
  const std::vector<SentFrame> frames = ReadSent(got, &junkAt);
  EXPECT_EQ(junkAt, SIZE_MAX) << "bytes that are no frame at " << junkAt;
  int media = 0, keepAlives = 0;
  size_t logoff = frames.size();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].code == "MED") {
      ++media;
      EXPECT_LT(i, logoff) << "a media packet after the logoff";
      EXPECT_EQ(frames[i].body, Bytes(1088, 0x5A));
    } else if (frames[i].code == "STA") {
      ++keepAlives;
    } else if (frames[i].code == "LGF" && logoff == frames.size()) {
      logoff = i;
    }
  }
  EXPECT_EQ(media, sent.load());
  EXPECT_GT(refused, 0) << "the thread went on sending after the logoff";
  EXPECT_EQ(keepAlives, keepAlivesSent);
  ASSERT_EQ(logoff + 2, frames.size());
  EXPECT_EQ(frames[logoff].body, Bytes(key, key + 4));
  EXPECT_EQ(frames[logoff + 1].code, "LGF");
  EXPECT_TRUE(frames[logoff + 1].body.empty());
}

TEST_F(VoicePeer, SendConnectionLogsInWithATypedFrameAndSkipsMediaTheServerSends) {
  CVoiceSendConnection conn;
  int fd = Open(conn);
  ASSERT_TRUE(Eventually([&] { return host_.queues[KIND_VOICE_SEND].m_count == 1; }, 5000));
  const BYTE key[4] = {1, 2, 3, 4};
  conn.SendLogin("op", "pw", key);
  Bytes got = loopback::ReadFor(fd, 1000, 63);
  ASSERT_EQ(got.size(), 63u) << "LGN in a TypedTextFrame";
  EXPECT_EQ(got, TypedFrame("LGN", Bytes(key, key + 4) + B("op") + Bytes(18, 0) + B("pw") + Bytes(18, 0)));
  // Media on this connection is not expected; it is passed over and the frame behind it is read.
  loopback::SendAll(fd, MediaPacket(1) + VoiceFrame("STA", {}));
  ASSERT_TRUE(Eventually([&] { return host_.queues[KIND_VOICE_SEND].m_count == 2; }, 5000));
  ReplyMessage m;
  ASSERT_TRUE(host_.queues[KIND_VOICE_SEND].GetAt(1, &m));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.code)), "STA");
  conn.Close();
  close(fd);
}

}  // namespace
