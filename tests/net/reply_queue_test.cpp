// The reply queues' bound per channel and the dispatchers' slices, on a queue filled by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/reply.h"

namespace {

ReplyMessage Message(DWORD channel, const char* code, std::vector<BYTE> body = {}) {
  ReplyMessage m;
  m.channel = channel;
  m.code = new BYTE[4]();
  std::memcpy(m.code, code, 3);
  m.length = DWORD(body.size());
  if (!body.empty()) {
    m.body = new BYTE[body.size() + 1]();
    std::memcpy(m.body, body.data(), body.size());
  }
  return m;
}

// A queue that frees whatever it still holds.
struct Queue : CLockedReplyList {
  ~Queue() override {
    TakenReply r;
    while (TakeReply(*this, &r)) {
    }
  }
};

TEST(ReplyQueue, EachChannelIsHeldToTheBoundOnItsOwn) {
  Queue q;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.AddTailBounded(Message(4, "STA"), 3));
  ReplyMessage refused = Message(4, "STA");
  EXPECT_FALSE(q.AddTailBounded(refused, 3));
  FreeReplyMessage(&refused);
  // The other channels still have their room.
  EXPECT_TRUE(q.AddTailBounded(Message(9, "RUC", {2}), 3));
  q.AddTail(Message(9, "RUC", {3}));  // the unbounded path counts as well
  EXPECT_EQ(q.CountOf(4), 3u);
  EXPECT_EQ(q.CountOf(9), 2u);
  EXPECT_EQ(q.m_count.load(), 5u);

  // Taking one of channel 4 gives it room for one more.
  TakenReply r;
  ASSERT_TRUE(TakeReply(q, &r));
  EXPECT_EQ(r.channel, 4u);
  EXPECT_TRUE(q.AddTailBounded(Message(4, "STA"), 3));
  EXPECT_FALSE(q.AddTailBounded(refused = Message(4, "STA"), 3));
  FreeReplyMessage(&refused);

  // A channel's replies go together; the others stay, in order.
  EXPECT_EQ(q.RemoveChannel(4), 3u);
  EXPECT_EQ(q.CountOf(4), 0u);
  EXPECT_EQ(q.m_count.load(), 2u);
  ASSERT_TRUE(TakeReply(q, &r));
  EXPECT_EQ(r.body, std::vector<BYTE>{2});
  ASSERT_TRUE(TakeReply(q, &r));
  EXPECT_EQ(r.body, std::vector<BYTE>{3});
  EXPECT_FALSE(TakeReply(q, &r));
  EXPECT_EQ(q.CountOf(9), 0u);
}

DWORD g_now = 0;
DWORD FakeTicks() { return g_now; }

TEST(ReplyQueue, ASliceTakesWhatWasQueuedWhenItBeganWithinItsTime) {
  struct Case {
    const char* name;
    int queued;
    DWORD costMs;  // the clock's advance per reply handled
    int queuedWhileHandling;  // replies that arrive during the slice, one per reply handled
    int handled;
    bool more;
  } cases[] = {
      {"a login's reports, quickly", 40, 0, 0, 40, false},
      {"replies that come meanwhile wait for the next slice", 10, 0, 1, 10, true},
      {"slow replies: as many as fit the time", 10, 5, 0, 3, true},
      {"one reply longer than the time is still handled", 2, 50, 0, 1, true},
      {"an empty queue", 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue q;
    for (int i = 0; i < c.queued; ++i) q.AddTail(Message(1, "RUC", {BYTE(i)}));
    int handled = 0;
    std::vector<BYTE> order;
    bool more = DrainSlice(q, 15, FakeTicks, [&](const TakenReply& r) {
      ++handled;
      order.push_back(r.body.empty() ? 0xFF : r.body[0]);
      g_now += c.costMs;
      for (int i = 0; i < c.queuedWhileHandling; ++i) q.AddTail(Message(2, "STA"));
    });
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(more, c.more);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], BYTE(i)) << "in queue order";
  }
}

// A flood's purge on the receive thread while the UI thread takes replies: an entry is either taken
// or purged, never both (its blocks freed twice) and never taken in place of another.
TEST(ReplyQueue, ATakeAndAPurgeOfTheSameChannelNeverShareAnEntry) {
  Queue q;
  std::atomic<bool> done{false};
  std::atomic<int> added{0}, purged{0};
  std::thread receive([&] {
    for (int round = 0; round < 400; ++round) {
      for (int i = 0; i < 8; ++i) {
        q.AddTail(Message(3, "STA", {BYTE(i)}));
        ++added;
      }
      purged += int(q.RemoveChannel(3));
    }
    done = true;
  });
  int taken = 0;
  TakenReply r;
  while (!done || q.m_count > 0) {
    if (TakeReply(q, &r)) {
      ++taken;
      EXPECT_EQ(r.channel, 3u);
      EXPECT_EQ(std::string(r.code.text), "STA");
      ASSERT_EQ(r.body.size(), 1u);
    }
  }
  receive.join();
  EXPECT_EQ(taken + purged, added.load());
  EXPECT_EQ(q.CountOf(3), 0u);
}

}  // namespace
