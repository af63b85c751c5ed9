// The video connection: media packets reassembled into frames, handed to the recording hook and
// through the three frame slots to g_FrameQueue; packets that break the frame buffer's limits are
// dropped; a flood of text frames closes the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "net/video_connection.h"
#include "tests/net/frames.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace nettest;
using nettest::operator+;

// What the channel window gives the connection: the frame buffer and the recording hook.
class FakeWindow : public ConnectionOwner, public VideoConnectionOwner {
 public:
  BYTE ChannelIndex() const override { return kChannel; }
  BYTE* FrameBuffer() override { return buffer.data(); }
  void OnVideoFrameComplete(CVideoConnection& c, int key, int mpeg4, DWORD stamp) override {
    hooks.push_back({key, mpeg4, stamp, c.GatheredBytes()});
  }
  struct Hook {
    int key, mpeg4;
    DWORD stamp, size;
  };
  Bytes buffer = Bytes(FRAME_BUFFER_SIZE, 0);
  std::vector<Hook> hooks;
};

struct Packet {
  BYTE type = MEDIA_JPEG;
  DWORD stamp = 7;
  DWORD total = 0;
  WORD index = 0;
  WORD length = 0;
  WORD tag = 1;
  WORD sequence = 0;
  WORD kind = 0;
};

void Le(Bytes& p, size_t at, DWORD v, int n) {
  for (int i = 0; i < n; ++i) p[at + size_t(i)] = BYTE(v >> (8 * i));
}

// A media packet laid out by hand; payload byte i holds (chunk index * 1400 + i) mod 251, so the
// reassembled frame can be checked byte by byte.
Bytes Build(const Packet& k) {
  Bytes p(MEDIA_PACKET_SIZE, 0);
  std::copy(kStart.begin(), kStart.end(), p.begin());
  p[5] = '5', p[6] = '9', p[7] = '0';
  p[9] = FRAME_MEDIA;
  p[10] = k.type;
  Le(p, 11, k.stamp, 4);
  Le(p, 15, k.total, 4);
  Le(p, 19, k.index, 2);
  Le(p, 21, k.length, 2);
  Le(p, 23, k.tag, 2);
  Le(p, 29, k.sequence, 2);
  Le(p, 31, k.kind, 2);
  for (int i = 0; i < 1400; ++i) p[size_t(33 + i)] = BYTE((k.index * 1400 + i) % 251);
  std::copy(kEnd.begin(), kEnd.end(), p.begin() + 1433);
  return p;
}

// A whole frame in 1400-byte chunks, the last one shorter.
std::vector<Packet> Frame(BYTE type, DWORD total, WORD sequence = 0, WORD kind = 0, DWORD stamp = 7) {
  std::vector<Packet> out;
  DWORD left = total;
  WORD index = 0;
  do {
    WORD len = WORD(left > 1400 ? 1400 : left);
    out.push_back(Packet{type, stamp, total, index++, len, 1, sequence, kind});
    left -= len;
  } while (left > 0);
  return out;
}
std::vector<Packet> Jpeg(DWORD total) { return Frame(MEDIA_JPEG, total); }
std::vector<Packet> Key(WORD seq, DWORD total = 3000) { return Frame(MEDIA_MPEG4, total, seq, 0); }
std::vector<Packet> Predicted(WORD seq, DWORD total = 900) { return Frame(MEDIA_MPEG4, total, seq, 1); }
std::vector<Packet> operator+(std::vector<Packet> a, const std::vector<Packet>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Packet> Without(std::vector<Packet> f, size_t index) {
  f.erase(f.begin() + long(index));
  return f;
}

struct Queued {
  DWORD size;
  DWORD mpeg4;
  bool bytesMatch;
};

class VideoReassembly : public ::testing::Test {
 protected:
  void SetUp() override {
    g_FrameQueue.RemoveAll();
    conn.SetOwnerWindow(&window);
  }
  void TearDown() override { g_FrameQueue.RemoveAll(); }

  // Feeds the packets; after each one the queue is taken as the decode thread would, releasing
  // the slots when release is set.
  std::vector<Queued> Feed(const std::vector<Packet>& packets, bool release) {
    std::vector<Queued> got;
    for (const Packet& k : packets) {
      Bytes p = Build(k);
      conn.HandleMediaPacket(p.data());
      FrameQueueEntry e;
      while (g_FrameQueue.GetAt(0, &e)) {
        g_FrameQueue.RemoveAt(0);
        EXPECT_EQ(e.channel, kChannel);
        FrameSlot& s = conn.FrameSlots()[e.slot];
        EXPECT_EQ(s.inUse.load(), 1u);
        bool match = true;
        for (DWORD i = 0; i < s.size; ++i) match = match && s.data[i] == BYTE(i % 251);
        got.push_back({s.size, s.mpeg4, match});
        if (release) s.inUse = 0;
      }
    }
    return got;
  }

  FakeWindow window;
  CVideoConnection conn;
};

TEST_F(VideoReassembly, Table) {
  struct Case {
    const char* name;
    std::vector<Packet> packets;
    bool release;
    std::vector<DWORD> sizes;      // frames queued, in order
    std::vector<int> hookKeys;     // key flag of every frame the recording hook saw
    int waitingAfter;
  };
  std::vector<Packet> zeroLengths;
  for (WORD i = 0; i < 100; ++i) zeroLengths.push_back(Packet{MEDIA_JPEG, 7, 131072, i, 0});
  const Case cases[] = {
      {"jpeg in one chunk", Jpeg(500), true, {500}, {1}, 1},
      {"jpeg in three chunks", Jpeg(3000), true, {3000}, {1}, 1},
      {"missing chunk abandons the frame", Without(Jpeg(3000), 1) + Jpeg(1000), true, {1000}, {1}, 1},
      // The frame being gathered takes the next frame's first chunk with it.
      {"chunks out of order", std::vector<Packet>{Jpeg(3000)[1], Jpeg(3000)[0]} + Jpeg(200) + Jpeg(300), true, {300},
       {1}, 1},
      {"predicted frame before any key frame", Predicted(5) + Key(6) + Predicted(7) + Predicted(8), true,
       {3000, 900, 900}, {1, 0, 0}, 0},
      {"predicted frame out of step waits for a key frame", Key(10) + Predicted(12) + Predicted(13) + Key(14),
       true, {3000, 3000}, {1, 1}, 0},
      {"sequence wrap: 0 after 65535 is out of step", Key(65534) + Predicted(65535) + Predicted(0), true,
       {3000, 900}, {1, 0}, 1},
      {"largest frame: 94 chunks, the last of 872", Jpeg(131072), true, {131072}, {1}, 1},
      {"one byte more than the buffer", Jpeg(131073) + Jpeg(10), true, {10}, {1}, 1},
      {"non-final chunks that would copy past the buffer", zeroLengths + Jpeg(10), true, {10}, {1}, 1},
      {"chunk longer than the payload", std::vector<Packet>{{MEDIA_JPEG, 7, 1401, 0, 1401}} + Jpeg(10), true, {10},
       {1}, 1},
      {"mpeg-4 frame beyond the buffer waits for a key frame", Key(1) + Frame(MEDIA_MPEG4, 131073, 2, 1) +
       Predicted(3), true, {3000}, {1}, 1},
      {"all slots busy: recorded, not queued", Jpeg(100) + Jpeg(200) + Jpeg(300) + Jpeg(400), false,
       {100, 200, 300}, {1, 1, 1, 1}, 1},
      // Shown again from its next key frame; recorded throughout.
      {"all slots busy stops showing an mpeg-4 stream until its next key frame",
       Key(1) + Predicted(2) + Predicted(3) + Predicted(4) + Predicted(5), false, {3000, 900, 900}, {1, 0, 0, 0, 0}, 0},
      {"other payload types are skipped", std::vector<Packet>{Jpeg(1500)[0], {7, 7, 1500, 1, 100}, Jpeg(1500)[1]},
       true, {1500}, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_FrameQueue.RemoveAll();
    window.hooks.clear();
    CVideoConnection fresh;
    fresh.SetOwnerWindow(&window);
    std::vector<Queued> got;
    for (const Packet& k : c.packets) {
      Bytes p = Build(k);
      fresh.HandleMediaPacket(p.data());
      FrameQueueEntry e;
      while (g_FrameQueue.GetAt(0, &e)) {
        g_FrameQueue.RemoveAt(0);
        FrameSlot& s = fresh.FrameSlots()[e.slot];
        bool match = true;
        for (DWORD i = 0; i < s.size; ++i) match = match && s.data[i] == BYTE(i % 251);
        got.push_back({s.size, s.mpeg4, match});
        if (c.release) s.inUse = 0;
      }
    }
    std::vector<DWORD> sizes;
    for (const Queued& q : got) {
      sizes.push_back(q.size);
      EXPECT_TRUE(q.bytesMatch) << "frame of " << q.size << " bytes";
    }
    EXPECT_EQ(sizes, c.sizes);
    std::vector<int> keys;
    for (const auto& h : window.hooks) keys.push_back(h.key);
    EXPECT_EQ(keys, c.hookKeys);
    EXPECT_EQ(fresh.WaitingForKeyFrame(), c.waitingAfter);
    EXPECT_EQ(fresh.GatheredBytes(), 0u);
  }
}

TEST_F(VideoReassembly, HookSeesTheFrameBeforeItsSlotIsSought) {
  std::vector<Queued> got = Feed(Jpeg(100) + Jpeg(200) + Jpeg(300) + Frame(MEDIA_JPEG, 3000, 0, 0, 99), false);
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(window.hooks.size(), 4u);
  // The fourth frame found no slot; the hook had it whole, with the completing packet's stamp.
  EXPECT_EQ(window.hooks[3].size, 3000u);
  EXPECT_EQ(window.hooks[3].stamp, 99u);
  EXPECT_EQ(window.hooks[3].mpeg4, 0);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(window.buffer[size_t(i)], BYTE(i % 251));
}

TEST_F(VideoReassembly, LoginAcceptsTheFrameThatCarriesTheExpectedNumber) {
  Feed(Key(40) + Predicted(41), true);
  Feed(Predicted(50), true);  // out of step: waits
  EXPECT_EQ(conn.WaitingForKeyFrame(), 1);
  conn.ResetReassembly();
  // The expected number stayed 42: that predicted frame is taken, another is not.
  EXPECT_EQ(Feed(Predicted(42), true).size(), 1u);
  EXPECT_EQ(Feed(Predicted(44), true).size(), 0u);
  EXPECT_EQ(conn.WaitingForKeyFrame(), 1);
}

TEST_F(VideoReassembly, StreamTagAndKindTravelWithTheSlot) {
  std::vector<Packet> f = Key(1);
  for (Packet& k : f) k.tag = 9;
  Feed(f, false);
  int used = 0;
  for (int i = 0; i < FRAME_SLOT_COUNT; ++i)
    if (conn.FrameSlots()[i].inUse) {
      ++used;
      EXPECT_EQ(conn.FrameSlots()[i].streamTag, 9u);
      EXPECT_EQ(conn.FrameSlots()[i].mpeg4, 1u);
    }
  EXPECT_EQ(used, 1);
}

TEST_F(VideoReassembly, NoFrameBufferDropsEverything) {
  class NoBuffer : public ConnectionOwner, public VideoConnectionOwner {
   public:
    BYTE ChannelIndex() const override { return kChannel; }
    BYTE* FrameBuffer() override { return nullptr; }
  } none;
  conn.SetOwnerWindow(&none);
  EXPECT_EQ(Feed(Jpeg(3000) + Key(1), true).size(), 0u);
}

// The control connection's loss gives the frame slots back while the video connection may still
// be streaming and the decode thread may hold a slot: only slots whose frames still wait in the
// queue come back, and their entries go with them.
TEST_F(VideoReassembly, ReleaseTakesBackOnlyTheSlotsStillQueued) {
  auto feed = [&](DWORD size) {
    for (const Packet& k : Jpeg(size)) conn.HandleMediaPacket(Build(k).data());
  };
  auto queued = [] {
    std::vector<FrameQueueEntry> q;
    FrameQueueEntry e;
    for (uint32_t i = 0; i < g_FrameQueue.m_count && g_FrameQueue.GetAt(i, &e); ++i) q.push_back(e);
    return q;
  };
  FrameSlot* slots = conn.FrameSlots();

  // Still queued: the slot and its entry come back together, so the next frame is queued once.
  feed(100);
  conn.ReleaseFrameSlots();
  feed(200);
  std::vector<FrameQueueEntry> q = queued();
  ASSERT_EQ(q.size(), 1u) << "a released slot is queued twice";
  EXPECT_EQ(slots[q[0].slot].size, 200u);
  g_FrameQueue.RemoveAll();
  conn.ReleaseFrameSlots();
  for (int i = 0; i < FRAME_SLOT_COUNT; ++i) slots[i].inUse = 0;

  // Taken by the decode thread: the slot stays its own; the receive thread writes elsewhere.
  feed(100);
  FrameQueueEntry taken;
  ASSERT_TRUE(g_FrameQueue.GetAt(0, &taken));
  g_FrameQueue.RemoveAt(0);
  feed(300);
  g_FrameQueue.AddTail(FrameQueueEntry{kChannel + 1u, 0});  // another channel's frame
  conn.ReleaseFrameSlots();
  EXPECT_EQ(slots[taken.slot].inUse.load(), 1u);
  feed(200);
  EXPECT_EQ(slots[taken.slot].size, 100u) << "the frame being decoded was overwritten";
  for (DWORD i = 0; i < 100; ++i) ASSERT_EQ(slots[taken.slot].data[i], BYTE(i % 251));
  q = queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].channel, kChannel + 1u) << "another channel's frame stays queued";
  EXPECT_EQ(q[1].channel, DWORD(kChannel));
  EXPECT_NE(q[1].slot, taken.slot);
  EXPECT_EQ(slots[q[1].slot].size, 200u);
}

// Against a loopback peer: the text-frame count of the frame loop.
class VideoFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    MessageLog::Get().Clear();
    g_FrameQueue.RemoveAll();
    conn.SetOwnerWindow(&window);
    conn.SetOwnerDialog(&host);
  }
  void TearDown() override { g_FrameQueue.RemoveAll(); }
  int CountQueued(const char* code) {
    int n = 0;
    ReplyMessage m;
    CLockedReplyList& q = host.queues[KIND_VIDEO];
    while (q.GetAt(0, &m)) {
      if (std::memcmp(m.code, code, 4) == 0) ++n;
      FreeReplyMessage(&m);
      q.RemoveAt(0);
    }
    return n;
  }

  ShortTiming timing;
  FakeHost host;
  FakeWindow window;
  loopback::Listener server;
  std::jthread peer;
  CVideoConnection conn;
};

// The login's acceptance starts the reassembly afresh as it is read, before the media behind it
// in the same read: a frame half gathered on the lost connection does not spoil the session's
// first frame, whenever the dispatcher gets to the reply.
TEST_F(VideoFlood, AcceptedLoginStartsANewFrameBeforeTheMediaBehindIt) {
  std::vector<Packet> stale = Key(7, 5000);
  stale.resize(2);  // the last connection went after two chunks
  for (const Packet& k : stale) conn.HandleMediaPacket(Build(k).data());
  ASSERT_GT(conn.GatheredBytes(), 0u);
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    Bytes wire = TypedFrame("LGW", {}) + TypedFrame("LGS", {});
    for (const Packet& k : Key(1) + Predicted(2)) wire = wire + Build(k);
    loopback::SendAll(fd, wire);
    loopback::ReadFor(fd, 3000, 1 << 20);
    close(fd);
  });
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(Eventually([&] { return g_FrameQueue.m_count == 2; }, 5000));
  std::vector<DWORD> sizes;
  FrameQueueEntry e;
  while (g_FrameQueue.GetAt(0, &e)) {
    g_FrameQueue.RemoveAt(0);
    sizes.push_back(conn.FrameSlots()[e.slot].size);
  }
  EXPECT_EQ(sizes, (std::vector<DWORD>{3000, 900}));
  conn.Close();
  peer.join();
}

TEST_F(VideoFlood, HundredTextFramesThenMediaKeepTheConnectionAndTheFrameAfter101Closes) {
  auto keepAlives = [](int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b = b + TypedFrame("STA", {});
    return b;
  };
  std::atomic<int> phase{0};
  Bytes got;
  std::atomic<bool> closed{false};
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    // The greeting is a text frame too: with it 100 in a row, then a media packet, then 100 again.
    loopback::SendAll(fd, TypedFrame("CNS", {1, 2, 3, 4}) + keepAlives(99) + Build(Jpeg(100)[0]) + keepAlives(100));
    while (phase == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The 101st in a row passes; the frame after it closes the connection.
    loopback::SendAll(fd, keepAlives(1) + TypedFrame("RUC", {3}));
    got = loopback::ReadFor(fd, 5000, 18);
    closed = loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(Eventually([&] { return g_FrameQueue.m_count == 1 && conn.TextFrameCount() == 100; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(conn.IsStopping());
  EXPECT_EQ(MessageLog::Get().Count(UM_VIDEO_STATE, CONN_CLOSED), 0);
  phase = 1;
  ASSERT_TRUE(MessageLog::Get().WaitState(CONN_CLOSED, 5000, UM_VIDEO_STATE));
  peer.join();
  EXPECT_EQ(got, TextFrame("LGF", {}));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(conn.IsActive());
  // Frames before the closing one were queued; the closing one arrived as the connection stopped.
  EXPECT_EQ(CountQueued("STA"), 200);
}

}  // namespace
