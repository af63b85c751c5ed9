// The socket calls the connections use, over POSIX. Every call returns a count or 0 on success and
// a negated error number on failure; a non-blocking call that cannot go on now returns
// SOCK_WOULD_BLOCK, which is also what a connect in progress reports.
#pragma once

#include <cstdint>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Negated error numbers the callers test for.
extern const int SOCK_WOULD_BLOCK;
extern const int SOCK_TIMED_OUT;
extern const int SOCK_NAME_TOO_LONG;
extern const int SOCK_NOT_A_SOCKET;

// An IPv4 socket address in the 16-byte layout of the wire-era structure: family, port in network
// byte order, address in network byte order, eight bytes of zero.
struct SocketAddressV4 {
  uint16_t family = 0;
  uint16_t port = 0;
  uint32_t address = 0;
  uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddressV4) == 16);

constexpr uint16_t SOCK_FAMILY_IPV4 = 2;

uint16_t HostToNetShort(uint16_t v);

// A new IPv4 stream socket, or the negated error.
SOCKET SocketCreateStream();
// Switches the socket to non-blocking mode; 0 or the negated error.
int SocketSetNonBlocking(SOCKET s);
// Send and receive time-outs and buffer sizes; 0 or the negated error of the first that failed.
int SocketSetTimeouts(SOCKET s, int sendMs, int receiveMs);
int SocketSetBufferSizes(SOCKET s, int receiveBytes, int sendBytes);

// Starts a connect: 0 when connected at once, SOCK_WOULD_BLOCK while it goes on, else the negated error.
int SocketConnect(SOCKET s, const SocketAddressV4& peer);

// Polls with the given time-out (0 = just look) whether the socket is readable and writable.
// 0 with the two flags, or the negated error. A failed connect shows as readable and writable
// on this system, so a socket with a pending error reports that error instead.
int SocketPoll(SOCKET s, int timeoutMs, bool* readable, bool* writable);

// A wake-up for a thread waiting in SocketWait: Signal, from any thread, ends the wait under way
// or the next one. The wait that ends by it takes it.
class SocketWakeUp {
 public:
  SocketWakeUp();
  ~SocketWakeUp();
  SocketWakeUp(const SocketWakeUp&) = delete;
  SocketWakeUp& operator=(const SocketWakeUp&) = delete;
  void Signal();
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits up to timeoutMs for the socket to become readable (a closed or failed connection counts as
// readable, its read tells which) or, with wantWrite, writable, or for the wake-up; a socket of
// INVALID_SOCKET waits for the wake-up alone. 0 with the flags (all false after the time-out), or
// the negated error.
int SocketWait(SOCKET s, bool wantWrite, SocketWakeUp* wake, int timeoutMs, bool* readable, bool* writable,
               bool* woken);

// Bytes sent (never raising a signal when the peer has gone) or the negated error.
int SocketSend(SOCKET s, const void* data, int length);
// Bytes received, 0 when the peer closed the connection, or the negated error.
int SocketReceive(SOCKET s, void* buffer, int room);

// Shuts down both directions (errors ignored).
void SocketShutdown(SOCKET s);
// Closes the socket; 0 or the negated error.
int SocketClose(SOCKET s);

// Parses a dotted IPv4 text into a network-order address; false when it is not one.
bool ParseDottedIPv4(const char* text, uint32_t* address);
// The first IPv4 address of a host name (or dotted text), network order; 0 or a negated error.
int ResolveHostIPv4(const char* host, uint32_t* address);
