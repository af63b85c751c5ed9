// The connection base against tiny loopback servers: connect, fail, close, the idle rule, a full
// buffer, a reset peer, and threads that end with the object.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "net/connection.h"
#include "net/protocol.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"

namespace {

using namespace nettest;

// A connection of no particular kind: reports its states as the control connection does and keeps
// or discards what it receives.
class TestConnection : public CConnection {
 public:
  TestConnection() { m_kind = KIND_CONTROL; }
  ~TestConnection() override { ShutDown(); }

  int Close() override {
    ++closeCalls;
    return CConnection::Close();
  }
  // One idle tick of the idle rule, as the receive thread would run it.
  void IdleTick() { ApplyIdleRule(&stamp_); }
  void DataTick() { stamp_ = 0; }

  std::atomic<int> closeCalls{0};
  std::atomic<int> bytesReceived{0};
  std::atomic<int> idleTicks{0};
  std::atomic<bool> keepBytes{false};
  std::atomic<long> receiveThread{0};  // the receive thread's id, once it has called OnReceive

 protected:
  void OnStatus(ConnectionState s) override { PostStatus(UM_CONTROL_STATE, s); }
  void OnReceive(BYTE* buffer, int* fill, BOOL hasData) override {
    receiveThread = long(syscall(SYS_gettid));
    if (!hasData) {
      ++idleTicks;
      ApplyIdleRule(&stamp_);
      return;
    }
    stamp_ = 0;
    bytesReceived = *fill;
    if (!keepBytes) {
      ConsumeBytes(buffer, *fill);
      *fill = 0;
    }
  }

 private:
  BYTE stamp_ = 0;
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().Install();
    MessageLog::Get().Clear();
  }
  MessageLog& log() { return MessageLog::Get(); }

  ShortTiming timing;
  FakeHost host;
  FakeOwner owner;
};

using States = std::vector<DWORD>;

TEST_F(ConnectionTest, GreetingServerConnectsAndCloseReportsOneClosed) {
  loopback::Listener server;
  std::jthread peer([&] {
    for (int round = 0; round < 2; ++round) {
      int fd = server.Accept(5000);
      if (fd < 0) return;
      loopback::SendAll(fd, {'h', 'e', 'l', 'l', 'o'});
      loopback::PeerClosedWithin(fd, 5000);
      close(fd);
    }
  });
  TestConnection c;  // ends before the peer is joined
  c.SetOwnerWindow(&owner);
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  EXPECT_EQ(log().States(), (States{CONN_CONNECTING, CONN_CONNECTED}));
  EXPECT_TRUE(c.IsActive());
  EXPECT_TRUE(Eventually([&] { return c.bytesReceived == 5; }, 2000));
  for (const Posted& p : log().All()) EXPECT_EQ(p.lParam, LPARAM(kChannel)) << "the owner's channel";

  EXPECT_EQ(c.Close(), 1);
  ASSERT_TRUE(Eventually([&] { return !c.IsActive(); }, 3000));
  EXPECT_EQ(log().Count(UM_CONTROL_STATE, CONN_CLOSED), 1);
  EXPECT_EQ(c.GetState(), CONN_CLOSED);
  EXPECT_EQ(c.Send("x", 1), -1) << "the socket is gone";

  // A closed connection connects again.
  log().Clear();
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  EXPECT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
}

TEST_F(ConnectionTest, ConnectWhileRunningIsRefusedAndLeavesTheAttemptRunning) {
  loopback::Listener server;
  std::jthread peer([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, {'1'});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    loopback::SendAll(fd, {'2', '3'});
    loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  TestConnection c;
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  EXPECT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 0);
  EXPECT_EQ(log().States(), (States{CONN_CONNECTING, CONN_CONNECTED, CONN_FAILED}));
  EXPECT_EQ(c.GetState(), CONN_FAILED) << "the state is the last one reported";
  EXPECT_TRUE(Eventually([&] { return c.bytesReceived == 2; }, 3000)) << "the first connection still receives";
}

// Connect hands the attempt to its thread and returns; the attempts of several connections still
// begin the pause apart, in the order of the calls.
TEST_F(ConnectionTest, ConnectReturnsAtOnceAndAttemptsBeginThePauseApart) {
  NetTiming().connectStartPauseMs = 400;
  loopback::Listener first, second;
  std::atomic<double> firstAt{0}, secondAt{0};
  auto start = Now();
  auto accept = [&](loopback::Listener& l, std::atomic<double>& at) {
    int fd = l.Accept(5000);
    at = SecondsSince(start);
    if (fd >= 0) close(fd);
  };
  std::jthread a([&] { accept(first, firstAt); }), b([&] { accept(second, secondAt); });
  TestConnection one, two;
  ASSERT_EQ(one.Connect("127.0.0.1", first.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_EQ(two.Connect("127.0.0.1", second.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  EXPECT_LT(SecondsSince(start), 0.2) << "the caller waited for the attempts";
  a.join();
  b.join();
  EXPECT_GT(firstAt.load(), 0.0);
  EXPECT_GE(secondAt - firstAt, 0.3) << "first " << firstAt << " s, second " << secondAt << " s";
  one.Close();
  two.Close();
}

TEST_F(ConnectionTest, HostThatDoesNotResolveFailsOnce) {
  TestConnection c;
  ASSERT_EQ(c.Connect("no-such-host.invalid", 7777, SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_FAILED, 10000));
  EXPECT_TRUE(Eventually([&] { return !c.IsActive(); }, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(log().States(), (States{CONN_CONNECTING, CONN_FAILED}));
}

TEST_F(ConnectionTest, HostTextOfHundredCharactersIsRefused) {
  TestConnection c;
  EXPECT_EQ(c.Connect(std::string(100, 'h').c_str(), 7777, SOCKET_TYPE_STREAM, kWindow), 0);
  EXPECT_EQ(log().States(), (States{CONN_FAILED}));
  EXPECT_FALSE(c.IsActive());
}

TEST_F(ConnectionTest, CloseDuringTheConnectPollsEndsEveryThread) {
  loopback::Listener server;  // accepts in the kernel, never speaks
  TestConnection c;
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ASSERT_TRUE(c.IsActive());
  EXPECT_EQ(c.Close(), 1);
  EXPECT_TRUE(Eventually([&] { return !c.IsActive(); }, 2000));
  EXPECT_TRUE(log().WaitState(CONN_CLOSED, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The connect thread, told to stop, ends with a failure of its own, and the closed state follows.
  EXPECT_EQ(log().States(), (States{CONN_CONNECTING, CONN_FAILED, CONN_CLOSED}));
}

TEST_F(ConnectionTest, SilentConnectionIsClosedByTheIdleRule) {
  loopback::Listener server;
  TestConnection c;
  std::atomic<bool> clientClosed{false};
  std::jthread peer([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, {'g'});
    clientClosed = loopback::PeerClosedWithin(fd, 8000);
    close(fd);
  });
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  auto connected = Now();
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 8000));
  // Limit 2 s on a clock of whole seconds: more than 2 s, at most about 4 s.
  EXPECT_GT(SecondsSince(connected), 1.9);
  EXPECT_GT(c.idleTicks, 2);
  peer.join();
  EXPECT_TRUE(clientClosed);
}

// The voluntary context switches of one thread of this process so far: its wake-ups.
long VoluntarySwitches(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// The receive thread waits for its socket rather than looking every 5 ms: a quiet connection
// wakes only for its idle ticks, which still come at the bound of 52 reads 5 ms apart (so the
// idle rule finds the silence as before), and a busy one about once for each burst that arrives.
TEST_F(ConnectionTest, TheReceiveThreadWakesForItsDataAndItsIdleTicksOnly) {
  NetTiming().idleLimitSeconds = 30;  // no close while it is counted
  const double quietBound = (NetTiming().receiveAttempts - 1) * NetTiming().receiveRetryMs / 1000.0;
  ASSERT_DOUBLE_EQ(quietBound, 0.255);
  struct Row {
    const char* name;
    int burstsPerSecond;  // 0: a quiet peer
    double mostWakesPerSecond;
  } rows[] = {{"quiet", 0, 10}, {"25 bursts a second", 25, 3 * 25 + 10}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    loopback::Listener server;
    std::atomic<bool> done{false};
    TestConnection c;
    std::jthread peer([&] {
      int fd = server.Accept(5000);
      if (fd < 0) return;
      loopback::SendAll(fd, {'g'});
      while (!done) {
        if (r.burstsPerSecond == 0) {
          loopback::PeerClosedWithin(fd, 200);
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / r.burstsPerSecond));
        loopback::SendAll(fd, loopback::Bytes(20000, 'v'));
      }
      close(fd);
    });
    ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
    ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
    ASSERT_TRUE(Eventually([&] { return c.receiveThread != 0; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long tid = c.receiveThread;
    const long before = VoluntarySwitches(tid);
    const int ticksBefore = c.idleTicks;
    const auto start = Now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = VoluntarySwitches(tid);
    const int ticks = c.idleTicks - ticksBefore;
    const double seconds = SecondsSince(start);
    ASSERT_GE(before, 0);
    const double wakes = double(after - before) / seconds;
    std::printf("[ wakes    ] %s: %.1f wake-ups a second, %d idle ticks in %.2f s\n", r.name, wakes, ticks, seconds);
    EXPECT_LE(wakes, r.mostWakesPerSecond);
    if (r.burstsPerSecond == 0) {
      // Each idle tick after the whole bound, with the idle rule's pause behind it: never sooner.
      EXPECT_LE(ticks, int(seconds / (quietBound + NetTiming().idlePauseMs / 1000.0)) + 1);
      EXPECT_GE(ticks, 3) << "the quiet connection stopped ticking";
    } else {
      EXPECT_EQ(ticks, 0) << "a tick between bursts 40 ms apart";
    }
    // A close is not held by the wait.
    const auto closing = Now();
    EXPECT_EQ(c.Close(), 1);
    EXPECT_TRUE(Eventually([&] { return !c.IsActive(); }, 3000));
    EXPECT_LT(SecondsSince(closing), quietBound) << "the close waited for the receive thread's wait";
    done = true;
  }
}

int g_fakeSecond = 0;

TEST_F(ConnectionTest, IdleRuleCountsSecondsOfTheMinute) {
  NetTiming().secondsOfMinute = [] { return g_fakeSecond; };
  NetTiming().idleLimitSeconds = 30;
  NetTiming().idlePauseMs = 0;
  constexpr int kData = -1;  // a call with data
  struct Case {
    const char* name;
    std::vector<int> ticks;
    int closesAt;  // index of the tick that closes, -1 for none
  } cases[] = {
      {"31 seconds of silence close", {10, 11, 40, 41}, 3},
      {"30 seconds do not", {10, 40, 40}, -1},
      {"across the minute", {50, 20, 21}, 2},
      {"a stamp taken at second 0 is taken again", {0, 5, 31, 35, 36}, 4},
      {"data at second 29 keeps it open", {10, 39, kData, 40, 41, 70, 71}, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestConnection c;
    int closedAt = -1;
    for (size_t i = 0; i < k.ticks.size(); ++i) {
      if (k.ticks[i] == kData) {
        c.DataTick();
        continue;
      }
      g_fakeSecond = k.ticks[i];
      c.IdleTick();
      if (c.closeCalls > 0 && closedAt < 0) closedAt = int(i);
    }
    EXPECT_EQ(closedAt, k.closesAt);
    EXPECT_LE(c.closeCalls, 1);
  }
}

TEST_F(ConnectionTest, FullReceiveBufferClosesTheConnection) {
  loopback::Listener server;
  TestConnection c;
  c.keepBytes = true;
  std::atomic<bool> clientClosed{false};
  std::jthread peer([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, loopback::Bytes(RECEIVE_BUFFER_SIZE + 2000, 'z'));
    clientClosed = loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 5000));
  EXPECT_EQ(c.bytesReceived, RECEIVE_BUFFER_SIZE);
  peer.join();
  EXPECT_TRUE(clientClosed);
}

TEST_F(ConnectionTest, PeerThatResetsDuringASendDoesNotEndTheProcess) {
  loopback::Listener server;
  TestConnection c;
  std::atomic<bool> sending{false};
  std::jthread peer([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, {'g'});
    Eventually([&] { return sending.load(); }, 5000);
    loopback::ReadFor(fd, 100);
    loopback::ResetClose(fd);
  });
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  std::vector<BYTE> block(256 * 1024, 'b');
  sending = true;
  int r = 1;
  for (int i = 0; i < 100 && r > 0; ++i) r = c.Send(block.data(), int(block.size()));
  EXPECT_LE(r, 0) << "a send to a reset peer fails";
  EXPECT_TRUE(log().WaitState(CONN_CLOSED, 5000)) << "the receive side sees the reset and closes";
}

TEST_F(ConnectionTest, APeerThatStopsReadingHoldsNoSenderAndIsClosedAsBroken) {
  using loopback::Bytes;
  NetTiming().socketSendBuffer = 4096;  // full after a few frames, not after a hundred kilobytes
  loopback::Listener server;
  TestConnection c;
  c.SetOwnerWindow(&owner);
  int fd = -1;
  std::jthread accept([&] {
    fd = server.Accept(5000);
    if (fd < 0) return;
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    loopback::SendAll(fd, {'g'});
  });
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000));
  accept.join();
  ASSERT_GE(fd, 0);
  // It goes on sending (so the idle rule has no say) while it reads nothing.
  std::jthread keepAlive([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      loopback::SendAll(fd, {'k'});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  // Numbered 1000-byte frames, sent while the peer reads nothing: each goes, waits or is dropped
  // whole at once.
  int next = 0;
  double longest = 0;
  auto fill = [&](Bytes* accepted) {
    int dropped = 0;
    const auto start = Now();
    for (int i = 0; i < 2000 && dropped < 5 && SecondsSince(start) < 1.0 && c.IsActive(); ++i, ++next) {
      Bytes f(1000, BYTE(next));
      f[0] = BYTE(next >> 8);
      const auto t = Now();
      const int r = c.Send(f.data(), int(f.size()));
      longest = std::max(longest, SecondsSince(t));
      // A frame every 5 ms, a busy operator's commands: sent back to back without end, they are
      // taken in trickles (8 KB every 200 ms here) for longer than the test runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (r == int(f.size())) {
        if (accepted) accepted->insert(accepted->end(), f.begin(), f.end());
      } else {
        EXPECT_LE(r, 0) << "a frame that cannot wait is dropped, not cut";
        ++dropped;
      }
    }
    return dropped;
  };
  Bytes accepted;
  EXPECT_GT(fill(&accepted), 0);
  EXPECT_LT(longest, 0.1) << "a send waited for the peer";
  // The peer reads again before the bound, with room to spare (a window as small as before opens
  // only by the sender's probes): everything taken arrives, whole and in order.
  const int roomy = 256 << 10;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &roomy, sizeof roomy);
  const Bytes got = loopback::ReadFor(fd, 5000, accepted.size());
  ASSERT_EQ(got.size(), accepted.size());
  EXPECT_TRUE(got == accepted);
  EXPECT_EQ(log().Count(UM_CONTROL_STATE, CONN_CLOSED), 0);

  // Now it reads nothing for good while the client goes on sending: broken once the socket has
  // taken nothing for the bound.
  testing::internal::CaptureStderr();
  const auto start = Now();
  bool closed = false;
  while (!closed && SecondsSince(start) < 10) {
    fill(nullptr);
    closed = log().WaitState(CONN_CLOSED, 50);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(longest, 0.1);
  EXPECT_GE(c.closeCalls, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the server has taken nothing that was sent for 1250 ms"), std::string::npos) << err;
  keepAlive.request_stop();
  keepAlive.join();
  close(fd);
}

TEST_F(ConnectionTest, ServerClosingItsSideClosesTheConnection) {
  loopback::Listener server;
  TestConnection c;
  std::jthread peer([&] {
    int fd = server.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, {'g'});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(fd);
  });
  ASSERT_EQ(c.Connect("127.0.0.1", server.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_TRUE(log().WaitState(CONN_CLOSED, 5000));
  EXPECT_TRUE(Eventually([&] { return !c.IsActive(); }, 2000));
  EXPECT_GE(c.closeCalls, 1);
  EXPECT_EQ(log().States(), (States{CONN_CONNECTING, CONN_CONNECTED, CONN_CLOSED}));
}

TEST_F(ConnectionTest, DestroyingALiveConnectionEndsItsThreadsFirst) {
  loopback::Listener silent;
  loopback::Listener greeting;
  std::jthread peer([&] {
    int fd = greeting.Accept(5000);
    if (fd < 0) return;
    loopback::SendAll(fd, {'g'});
    loopback::PeerClosedWithin(fd, 5000);
    close(fd);
  });
  auto connecting = std::make_unique<TestConnection>();
  auto connected = std::make_unique<TestConnection>();
  HWND other = reinterpret_cast<HWND>(uintptr_t(0x6160));
  ASSERT_EQ(connecting->Connect("127.0.0.1", silent.port(), SOCKET_TYPE_STREAM, kWindow), 1);
  ASSERT_EQ(connected->Connect("127.0.0.1", greeting.port(), SOCKET_TYPE_STREAM, other), 1);
  ASSERT_TRUE(log().WaitState(CONN_CONNECTED, 5000, UM_CONTROL_STATE, other));
  auto start = Now();
  connecting.reset();
  connected.reset();
  EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(ConnectionTest, NotifyWindowDefaultsToTheMainWindowAndChannelTo255) {
  TestConnection c;
  c.SetOwnerDialog(&host);
  ASSERT_EQ(c.Connect("no-such-host.invalid", 7777, SOCKET_TYPE_STREAM, nullptr), 1);
  ASSERT_TRUE(log().WaitState(CONN_FAILED, 10000));
  for (const Posted& p : log().All()) {
    EXPECT_EQ(p.window, kWindow);
    EXPECT_EQ(p.lParam, 255);
  }
}

// The program's own values: a refused port fails at the first poll, a server that never speaks
// after 21 polls of 500 ms.
TEST(ConnectionRealTiming, RefusedPortFailsPromptlySilentServerAfter21Polls) {
  MessageLog::Get().Install();
  MessageLog::Get().Clear();
  ASSERT_EQ(NetTiming().connectPollMs, 500);
  ASSERT_EQ(NetTiming().connectPolls, 21);
  HWND refusedWindow = reinterpret_cast<HWND>(uintptr_t(0x7001));
  HWND silentWindow = reinterpret_cast<HWND>(uintptr_t(0x7002));
  loopback::Listener silent;
  TestConnection refused, quiet;
  auto start = Now();
  ASSERT_EQ(quiet.Connect("127.0.0.1", silent.port(), SOCKET_TYPE_STREAM, silentWindow), 1);
  ASSERT_EQ(refused.Connect("127.0.0.1", loopback::RefusedPort(), SOCKET_TYPE_STREAM, refusedWindow), 1);
  ASSERT_TRUE(MessageLog::Get().WaitState(CONN_FAILED, 4000, UM_CONTROL_STATE, refusedWindow));
  EXPECT_LT(SecondsSince(start), 3.0);
  ASSERT_TRUE(MessageLog::Get().WaitState(CONN_FAILED, 15000, UM_CONTROL_STATE, silentWindow));
  double took = SecondsSince(start);
  EXPECT_GE(took, 10.5);
  EXPECT_LT(took, 14.0);
  EXPECT_EQ(MessageLog::Get().States(UM_CONTROL_STATE, silentWindow), (States{CONN_CONNECTING, CONN_FAILED}));
  EXPECT_EQ(MessageLog::Get().States(UM_CONTROL_STATE, refusedWindow), (States{CONN_CONNECTING, CONN_FAILED}));
  EXPECT_TRUE(Eventually([&] { return !quiet.IsActive() && !refused.IsActive(); }, 1000));
}

}  // namespace
