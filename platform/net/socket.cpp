/*
 * Wraps Linux IPv4 stream sockets, readiness waits and host lookup behind plain functions.
 * Failures come back as negated errno values, so a negative result is an error while zero or more
 * is success, a byte count or a descriptor. A non-blocking connection is created, switched to
 * non-blocking, connected, and then polled until it is writable or its error appears; sending and
 * receiving follow. SocketWait can also be ended by a SocketWakeUp, whose counter it empties.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const int SOCK_WOULD_BLOCK = -EWOULDBLOCK;
const int SOCK_TIMED_OUT = -ETIMEDOUT;
const int SOCK_NAME_TOO_LONG = -ENAMETOOLONG;
const int SOCK_NOT_A_SOCKET = -ENOTSOCK;

namespace {

// Must follow the failed call directly, before another call changes errno. The EIO fallback keeps
// a failure from being returned as 0, which means success.
int NegErrno() { return errno > 0 ? -errno : -EIO; }

// Port and address are copied unchanged, so both must already be in network byte order.
sockaddr_in ToSockaddr(const SocketAddressV4& a) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = a.port;
  sin.sin_addr.s_addr = a.address;
  return sin;
}

// Reading SO_ERROR also clears it, so an error is reported by one call and gone for the next.
int PendingError(SOCKET s) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return NegErrno();
  return err > 0 ? -err : 0;
}

}  // namespace

uint16_t HostToNetShort(uint16_t v) { return htons(v); }

SOCKET SocketCreateStream() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return s >= 0 ? s : NegErrno();
}

int SocketSetNonBlocking(SOCKET s) {
  // The present flags are read first so that adding O_NONBLOCK keeps the others.
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return NegErrno();
  if (fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return NegErrno();
  return 0;
}

int SocketSetTimeouts(SOCKET s, int sendMs, int receiveMs) {
  // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. Zero means no time
  // limit to the system.
  timeval snd{sendMs / 1000, (sendMs % 1000) * 1000};
  timeval rcv{receiveMs / 1000, (receiveMs % 1000) * 1000};
  if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd)) != 0) return NegErrno();
  if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv)) != 0) return NegErrno();
  return 0;
}

int SocketSetBufferSizes(SOCKET s, int receiveBytes, int sendBytes) {
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes)) != 0) return NegErrno();
  if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes)) != 0) return NegErrno();
  return 0;
}

int SocketConnect(SOCKET s, const SocketAddressV4& peer) {
  sockaddr_in sin = ToSockaddr(peer);
  int r;
  do {
    r = connect(s, reinterpret_cast<const sockaddr*>(&sin), sizeof(sin));
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  // A non-blocking connect under way is this system's would-block of a connect.
  if (errno == EINPROGRESS || errno == EALREADY || errno == EWOULDBLOCK) return SOCK_WOULD_BLOCK;
  return NegErrno();
}

int SocketPoll(SOCKET s, int timeoutMs, bool* readable, bool* writable) {
  *readable = false;
  *writable = false;
  if (s < 0) return SOCK_NOT_A_SOCKET;
  pollfd p{s, POLLIN | POLLOUT, 0};
  int r;
  do {
    // A negative timeout would make poll wait without end; here it means a check that returns at
    // once.
    r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return NegErrno();
  if (r == 0) return 0;
  if (p.revents & POLLNVAL) return -EBADF;
  if (p.revents & (POLLERR | POLLHUP)) {
    // A refused or reset connection looks readable and writable here; its error tells the truth.
    int err = PendingError(s);
    // A hang-up with no pending error goes on and counts as readable, so that a receive can find
    // the end of the stream.
    if (err < 0) return err;
  }
  *readable = (p.revents & (POLLIN | POLLHUP)) != 0;
  *writable = (p.revents & POLLOUT) != 0;
  return 0;
}

// When eventfd fails, the negative descriptor stays: Signal then does nothing.
SocketWakeUp::SocketWakeUp() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SocketWakeUp::~SocketWakeUp() {
  if (fd_ >= 0) close(fd_);
}

// The signal is stored in a counter, so one sent before the wait begins is not lost. Several
// merge: three signals make the counter 3, and a single read takes it back to 0.
void SocketWakeUp::Signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  ssize_t r;
  do {
    r = write(fd_, &one, sizeof one);
  } while (r < 0 && errno == EINTR);
}

// Unlike SocketPoll, it does not fetch a pending error but reports the socket as readable, leaving
// the next receive to return the error. A timeout gives 0 with all three flags false.
int SocketWait(SOCKET s, bool wantWrite, SocketWakeUp* wake, int timeoutMs, bool* readable, bool* writable,
               bool* woken) {
  *readable = *writable = *woken = false;
  // Write readiness is asked for only on request, since a connected socket with buffer space would
  // end each wait at once. Poll skips an entry whose descriptor is -1.
  pollfd p[2] = {{s, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake ? wake->Handle() : -1, POLLIN, 0}};
  int r;
  do {
    r = poll(p, 2, timeoutMs < 0 ? 0 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return NegErrno();
  if (p[0].revents & POLLNVAL) return -EBADF;
  *readable = (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  *writable = (p[0].revents & POLLOUT) != 0;
  if (p[1].revents & POLLIN) {
    // Empties the counter; otherwise the next wait would wake again for the same signal.
    uint64_t v;
    ssize_t n = read(wake->Handle(), &v, sizeof v);
    (void)n;
    *woken = true;
  }
  return 0;
}

// May take fewer bytes than given, so the caller must send the rest. MSG_NOSIGNAL turns a closed
// connection into an error return instead of a SIGPIPE.
int SocketSend(SOCKET s, const void* data, int length) {
  if (length <= 0) return 0;
  ssize_t r;
  do {
    r = send(s, data, size_t(length), MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r >= 0) return int(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return SOCK_WOULD_BLOCK;
  return NegErrno();
}

// With room above 0, a result of 0 means that the peer has ended the stream.
int SocketReceive(SOCKET s, void* buffer, int room) {
  if (room <= 0) return 0;
  ssize_t r;
  do {
    r = recv(s, buffer, size_t(room), 0);
  } while (r < 0 && errno == EINTR);
  if (r >= 0) return int(r);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return SOCK_WOULD_BLOCK;
  return NegErrno();
}

// Ends both directions but keeps the descriptor, which still needs SocketClose.
void SocketShutdown(SOCKET s) {
  if (s >= 0) shutdown(s, SHUT_RDWR);
}

int SocketClose(SOCKET s) {
  if (s < 0) return SOCK_NOT_A_SOCKET;
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  return close(s) == 0 ? 0 : NegErrno();
}

bool ParseDottedIPv4(const char* text, uint32_t* address) {
  if (!text) return false;
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *address = a.s_addr;
  return true;
}

// Dotted text is answered without a lookup; a name goes to getaddrinfo, which can block the
// calling thread. The first IPv4 entry of its list is taken.
int ResolveHostIPv4(const char* host, uint32_t* address) {
  if (!host || !*host) return -EINVAL;
  if (ParseDottedIPv4(host, address)) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int r = getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0 || !list) {
    if (list) freeaddrinfo(list);
    // Only EAI_SYSTEM leaves its reason in errno; the resolver's other codes are not errno values
    // and become -EHOSTUNREACH.
    return r == EAI_SYSTEM ? NegErrno() : -EHOSTUNREACH;
  }
  int result = -EHOSTUNREACH;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      result = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}
