// The socket calls against real loopback peers: the two places where this system differs from the
// one the program was written for (a refused connect, a send to a reset peer) and the results the
// connections rely on.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/net/socket.h"
#include "tests/platform/net/loopback.h"

namespace {

// Drives the socket calls with a non-blocking client socket on one side and a raw loopback peer on
// the other, both handled by the test's own thread. A connect may finish at once or be left
// pending, so the tests go on by polling the client or accepting the peer. Results are then
// compared: bytes moved as a count, an orderly close as 0, a failure as a negative errno. The
// waits are bounded, so an event that never comes ends as a failed check.
SocketAddressV4 Loopback(int port) {
  SocketAddressV4 a;
  a.family = SOCK_FAMILY_IPV4;
  a.port = HostToNetShort(uint16_t(port));
  EXPECT_TRUE(ParseDottedIPv4("127.0.0.1", &a.address));
  return a;
}

SOCKET NonBlockingSocket() {
  SOCKET s = SocketCreateStream();
  EXPECT_GE(s, 0);
  EXPECT_EQ(SocketSetNonBlocking(s), 0);
  return s;
}

// Polls until the socket shows an error or is ready both ways, at most the time given.
int PollUntilSettled(SOCKET s, int ms, bool* readable, bool* writable) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int r = 0;
  while (std::chrono::steady_clock::now() < end) {
    r = SocketPoll(s, 50, readable, writable);
    // A connected socket with nothing to read is only writable, so it is polled on until the
    // peer's bytes arrive or the time is up.
    if (r < 0 || (*readable && *writable)) break;
  }
  return r;
}

TEST(Sockets, ResolvesDottedTextAndNames) {
  uint32_t a = 0;
  ASSERT_EQ(ResolveHostIPv4("127.0.0.1", &a), 0);
  // Addresses come back in network byte order, hence htonl on the host constant.
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  a = 0;
  ASSERT_EQ(ResolveHostIPv4("localhost", &a), 0);
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  EXPECT_LT(ResolveHostIPv4("", &a), 0);
  EXPECT_LT(ResolveHostIPv4("no-such-host.invalid", &a), 0);
  EXPECT_FALSE(ParseDottedIPv4("localhost", &a));
  EXPECT_FALSE(ParseDottedIPv4("1.2.3.256", &a));
}

TEST(Sockets, RefusedConnectIsReportedAsAnErrorNotAsReady) {
  SOCKET s = NonBlockingSocket();
  int r = SocketConnect(s, Loopback(loopback::RefusedPort()));
  // The refusal may come from the connect itself or only from a later poll; r ends up holding it
  // either way.
  if (r == SOCK_WOULD_BLOCK) {
    bool readable = false, writable = false;
    r = PollUntilSettled(s, 2000, &readable, &writable);
    EXPECT_FALSE(readable && writable) << "a refused connect must not look connected";
  }
  EXPECT_EQ(r, -ECONNREFUSED);
  SocketClose(s);
}

TEST(Sockets, ConnectedSocketIsReadableOnlyOnceThePeerSpeaks) {
  loopback::Listener listener;
  SOCKET s = NonBlockingSocket();
  int r = SocketConnect(s, Loopback(listener.port()));
  ASSERT_TRUE(r == 0 || r == SOCK_WOULD_BLOCK) << r;
  int peer = listener.Accept(2000);
  ASSERT_GE(peer, 0);
  // Readable starts out true, so the false expected below has to come from the poll.
  bool readable = true, writable = false;
  for (int i = 0; i < 40 && !writable; ++i) ASSERT_EQ(SocketPoll(s, 50, &readable, &writable), 0);
  EXPECT_TRUE(writable);
  EXPECT_FALSE(readable);
  char buf[16];
  EXPECT_EQ(SocketReceive(s, buf, sizeof buf), SOCK_WOULD_BLOCK);

  loopback::SendAll(peer, {'h', 'i'});
  ASSERT_EQ(PollUntilSettled(s, 2000, &readable, &writable), 0);
  EXPECT_TRUE(readable && writable);
  EXPECT_EQ(SocketReceive(s, buf, sizeof buf), 2);
  EXPECT_EQ(SocketSend(s, "abc", 3), 3);
  EXPECT_EQ(loopback::ReadFor(peer, 2000, 3), (loopback::Bytes{'a', 'b', 'c'}));

  close(peer);
  // The close may not have reached this side yet, so would-block is retried for up to 40 x 25 ms,
  // one second.
  for (int i = 0; i < 40; ++i) {
    r = SocketReceive(s, buf, sizeof buf);
    if (r != SOCK_WOULD_BLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(r, 0) << "an orderly close reads as 0 bytes";
  SocketClose(s);
}

TEST(Sockets, SendToAResetPeerFailsWithoutASignal) {
  loopback::Listener listener;
  SOCKET s = NonBlockingSocket();
  SocketConnect(s, Loopback(listener.port()));
  int peer = listener.Accept(2000);
  ASSERT_GE(peer, 0);
  loopback::ResetClose(peer);
  // Gives the reset time to arrive before the first send.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The default action of SIGPIPE ends the process, so getting past this loop is the test.
  int r = 0;
  char block[1024] = {};
  for (int i = 0; i < 100 && r >= 0; ++i) r = SocketSend(s, block, sizeof block);
  EXPECT_TRUE(r == -EPIPE || r == -ECONNRESET) << r;
  SocketClose(s);
}

TEST(Sockets, CallsOnNoSocketFail) {
  // Both start true to show that the failing poll clears them.
  bool readable = true, writable = true;
  EXPECT_LT(SocketPoll(INVALID_SOCKET, 0, &readable, &writable), 0);
  EXPECT_FALSE(readable || writable);
  EXPECT_LT(SocketSend(INVALID_SOCKET, "x", 1), 0);
  EXPECT_LT(SocketClose(INVALID_SOCKET), 0);
}

}  // namespace
