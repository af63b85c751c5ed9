// The control connection against a loopback peer that plays the server: replies queued in order
// with their wake-ups, the login and logoff frames byte for byte, and the closes that send "LGF".
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "net/control_connection.h"
#include "tests/net/frames.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace nettest;

// A reply with its bytes copied out of the queue, so that it can still be compared after
// FreeReplyMessage has released the message it came from.
struct Reply {
  DWORD channel;
  std::string code;
  Bytes body;
  bool operator==(const Reply& o) const { return channel == o.channel && code == o.code && body == o.body; }
};
// Prints the body's size, not its bytes, so two replies that differ in body content alone look the
// same in a failure message.
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << r.channel << ":" << r.code << "/" << r.body.size(); }

// Takes every queued reply, as a dispatcher would, checking the body block's closing NUL.
std::vector<Reply> Drain(CLockedReplyList& q) {
  std::vector<Reply> out;
  ReplyMessage m;
  // The head is read and then removed on each pass, so replies come out in queue order until GetAt
  // fails on the empty queue.
  while (q.GetAt(0, &m)) {
    // strnlen stops at four bytes, so a code without its NUL can't be read past its field.
    Reply r{m.channel, std::string(reinterpret_cast<char*>(m.code), strnlen(reinterpret_cast<char*>(m.code), 4)), {}};
    if (m.length) {
      EXPECT_NE(m.body, nullptr);
      r.body.assign(m.body, m.body + m.length);
      EXPECT_EQ(m.body[m.length], 0);
    } else {
      EXPECT_EQ(m.body, nullptr);
    }
    out.push_back(r);
    // r holds its own copies by now, so the message can be freed before its entry leaves the
    // queue.
    FreeReplyMessage(&m);
    q.RemoveAt(0);
  }
  return out;
}

const Bytes kLogoff = TextFrame("LGF", {});

// Splits what the client wrote into its text frames (the client writes only TextFrames here).
std::vector<Bytes> SplitFrames(const Bytes& b) {
  std::vector<Bytes> out;
  size_t i = 0;
  // The smallest text frame is 18 bytes: start marker 5, length 4, code 4, end marker 5.
  while (i + 18 <= b.size()) {
    int len = 0;
    std::sscanf(reinterpret_cast<const char*>(b.data() + i + 5), "%x", &len);
    // The length counts code and body, and the two markers and the length field add 14: "004"
    // gives 4 + 14 = 18.
    size_t size = size_t(len) + 14;
    // A frame cut off at the end is dropped, so it doesn't show in the result.
    if (i + size > b.size()) break;
    out.emplace_back(b.begin() + long(i), b.begin() + long(i + size));
    i += size;
  }
  return out;
}

class ControlConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    // The log is one object shared by all tests, so messages of an earlier test have to go first.
    MessageLog::Get().Clear();
    conn.SetOwnerWindow(&owner);
  }
  MessageLog& log() { return MessageLog::Get(); }
  CLockedReplyList& queue() { return host.queues[KIND_CONTROL]; }
  int Wakeups() { return log().Count(UM_CONTROL_REPLY, 0); }

  ShortTiming timing;
  FakeHost host;
  FakeOwner owner;
  loopback::Listener server;
  // Declared after server, so its destructor joins the thread while the listener that the thread
  // uses still exists.
  std::jthread peer;
  CControlConnection conn;  // declared last: it ends before the peer is joined
};

TEST_F(ControlConnectionTest, RepliesAreQueuedInOrderOnceTheMainDialogIsThere) {
  const Bytes key = {0xA1, 0xB2, 0xC3, 0xD4};
  const Bytes name = B("Gate") + Bytes{0};
  // The frames take 18, 19 and 24 bytes. Cutting off the last 7 splits RSC two bytes before the
  // end of its body, so that its end marker comes wholly in the later read.
  Bytes burst = TextFrame("LGS", {}) + TextFrame("RSU", {1}) + TextFrame("RSC", Bytes{25} + name);
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, TextFrame("CNS", key));
    // Longer than the 150 ms the test waits after connecting, so that normally CNS alone has
    // arrived when the dialog is set, and the other frames come after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The second read splits a frame; the rest follows in a third.
    loopback::SendAll(fd, Bytes(burst.begin(), burst.end() - 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loopback::SendAll(fd, Bytes(burst.end() - 7, burst.end()));
    // Holds the socket open until the client closes. Closing it here at once would let the server
    // end the connection while replies are still being checked.
    loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  // Nothing is parsed before the main dialog has handed over its pointer.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Wakeups(), 0);
  EXPECT_EQ(queue().m_count, 0u);
  conn.SetOwnerDialog(&host);
  ASSERT_TRUE(Eventually([&] { return queue().m_count == 4; }, 3000));
  std::vector<Reply> expected = {
      {kChannel, "CNS", key}, {kChannel, "LGS", {}}, {kChannel, "RSU", {1}}, {kChannel, "RSC", Bytes{25} + name}};
  // CNS arrived before the dialog was set and still has to come first: bytes that wait are kept,
  // not dropped.
  EXPECT_EQ(Drain(queue()), expected);
  EXPECT_EQ(Wakeups(), 4);
  for (const Posted& p : log().All())
    if (p.message == UM_CONTROL_REPLY) {
      EXPECT_EQ(p.window, kWindow);
      EXPECT_EQ(p.lParam, 0);
    }
}

TEST_F(ControlConnectionTest, LoginFrameAndTooLongTexts) {
  std::atomic<bool> done{false};
  Bytes got;
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, TextFrame("CNS", {1, 2, 3, 4}));
    // Room for the 62-byte LGN frame and the 18-byte STA frame. A frame from one of the refused
    // logins would come first and spoil the comparison below.
    got = loopback::ReadFor(fd, 5000, 62 + 18);
    // Set after got is filled. The test reads got without joining the thread, and this atomic is
    // what orders the two.
    done = true;
    loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  conn.SetOwnerDialog(&host);
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  const BYTE key[4] = {1, 2, 3, 4};
  // A user ID or password field has 20 bytes including its NUL, so 20 characters are one too many
  // and 19 would still go out.
  conn.SendLogin(std::string(20, 'u').c_str(), "pw", key);  // sends nothing
  conn.SendLogin("admin", std::string(20, 'p').c_str(), key);  // nor this
  conn.SendLogin("admin", "1234", key);
  EXPECT_EQ(conn.SendCommand("STA", nullptr, 0), 1);
  ASSERT_TRUE(Eventually([&] { return done.load(); }, 6000));
  // The body is 4 key bytes and two zero-padded fields of 20, 44 bytes in all, which makes a frame
  // of 44 + 18 = 62.
  Bytes login = Bytes{1, 2, 3, 4} + B("admin") + Bytes(15, 0) + B("1234") + Bytes(16, 0);
  EXPECT_EQ(got, TextFrame("LGN", login) + TextFrame("STA", {}));
  EXPECT_EQ(TextFrame("LGN", login).size(), 62u);
}

TEST_F(ControlConnectionTest, DisconnectSendsTwoLogoffsAndReportsOneClose) {
  Bytes got;
  std::atomic<bool> closed{false};
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, TextFrame("CNS", {1, 2, 3, 4}));
    // Two logoff frames of 18 bytes: one from SendLogoff, the other sent by Close itself.
    got = loopback::ReadFor(fd, 5000, 36);
    closed = loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  conn.SetOwnerDialog(&host);
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  conn.SendLogoff();
  EXPECT_EQ(conn.Close(), 1);
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 5000));
  // got and closed are written by the peer thread, so it has to end before they are compared.
  peer.join();
  EXPECT_EQ(got, kLogoff + kLogoff);
  EXPECT_TRUE(closed);
  EXPECT_EQ(log().Count(UM_CONTROL_STATE, CONN_CLOSED), 1);
  EXPECT_FALSE(conn.IsActive());
}

TEST_F(ControlConnectionTest, ServerEndingTheConnectionGetsALogoff) {
  Bytes got;
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, TextFrame("CNS", {1, 2, 3, 4}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shutdown(fd, SHUT_WR);  // the server's side ends; it still reads
    got = loopback::ReadFor(fd, 5000);
    close(fd);
  });
  conn.SetOwnerDialog(&host);
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 5000));
  peer.join();
  EXPECT_EQ(got, kLogoff);
  // The whole list is compared, so a state reported twice or an extra one in between fails too.
  EXPECT_EQ(log().States(), (std::vector<DWORD>{CONN_CONNECTING, CONN_CONNECTED, CONN_CLOSED}));
}

TEST_F(ControlConnectionTest, SilenceEndsWithALogoffThroughTheIdleRule) {
  Bytes got;
  peer = std::jthread([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, TextFrame("CNS", {1, 2, 3, 4}));
    got = loopback::ReadFor(fd, 8000);
    close(fd);
  });
  conn.SetOwnerDialog(&host);
  ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 8000));
  peer.join();
  // After CNS the server stays silent but keeps reading, so a lone LGF shows that the client ended
  // the session by itself and sent no other whole frame.
  EXPECT_EQ(SplitFrames(got), std::vector<Bytes>{kLogoff});
}

// A server that sends more replies than wait to be taken: the connection is closed as a broken
// one, with the channel's replies still waiting, and the flood is logged when it begins only.
TEST_F(ControlConnectionTest, AFloodClosesTheConnectionAndIsLoggedOnce) {
  Bytes burst = TextFrame("CNS", {1, 2, 3, 4});
  // With CNS this makes 41 replies more than the limit. Nothing takes replies from the queue
  // during the test, so the limit is sure to be passed.
  for (uint32_t i = 0; i < REPLY_QUEUE_LIMIT + 40; ++i) burst = burst + TextFrame("STA", {});
  std::atomic<int> sessions{0};
  std::vector<Bytes> got(2);
  peer = std::jthread([&] {
    for (Bytes& g : got) {
      int fd = server.Accept(5000);
      if (fd < 0) return;
      loopback::SendAll(fd, burst);
      g = loopback::ReadFor(fd, 5000);  // until the client closes
      close(fd);
      ++sessions;
    }
  });
  // Another channel's replies share the queue and stay.
  ReplyMessage other{kChannel + 1, new BYTE[4]{'R', 'U', 'C', 0}, nullptr, 0};
  queue().AddTail(other);
  conn.SetOwnerDialog(&host);
  // One capture spans both sessions, because the single log line is expected for the two together.
  testing::internal::CaptureStderr();
  for (int s = 0; s < 2; ++s) {
    // Without this the second WaitState would find the first session's CONN_CLOSED, and the
    // wake-ups of both sessions would add up.
    log().Clear();
    ASSERT_EQ(conn.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
    ASSERT_TRUE(log().WaitState(CONN_CLOSED, 8000)) << "session " << s;
    ASSERT_TRUE(Eventually([&] { return sessions == s + 1; }, 5000));
    // The full limit is reached although the other channel's reply is in the queue as well, so the
    // limit counts this channel's replies, not the queue's length.
    EXPECT_EQ(Wakeups(), int(REPLY_QUEUE_LIMIT)) << "one per reply queued before the flood was seen";
    // Closing drops the replies still waiting, which is also why the second session can queue the
    // full limit again.
    EXPECT_EQ(queue().CountOf(kChannel), 0u);
    EXPECT_EQ(queue().CountOf(kChannel + 1), 1u);
    EXPECT_EQ(SplitFrames(got[size_t(s)]), std::vector<Bytes>{kLogoff});
  }
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // Later searches use the shorter text, so a further line about this connection counts even if it
  // is worded differently.
  for (size_t p = err.find("channel 6 control connection: more than 256 replies"); p != std::string::npos;
       p = err.find("channel 6 control connection", p + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << err;
}

// On a connection that was never opened, Close and SendCommand return 0, and neither they nor
// SendLogoff post a message.
TEST_F(ControlConnectionTest, CloseWithoutASocketStillCallsTheBase) {
  EXPECT_EQ(conn.Close(), 0);
  conn.SendLogoff();
  EXPECT_EQ(conn.SendCommand("STA", nullptr, 0), 0);
  EXPECT_TRUE(log().All().empty());
}

}  // namespace
