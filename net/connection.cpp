#include "net/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/protocol.h"
#include "platform/core/datetime.h"
#include "platform/core/wait.h"

namespace {

constexpr int kSendTimeoutMs = 15000;
constexpr int kReceiveTimeoutMs = 15000;
constexpr int kSocketReceiveBuffer = 5120000;
// A connection's break counts as a new one, and is logged again, after this long without one.
constexpr DWORD kBrokenQuietMs = 10 * 60 * 1000;
// Commands that wait for the socket, at most: a login's worth many times over. More is dropped.
constexpr size_t kMostWaitingSendBytes = 16 * 1024;
// A closing connection's last bytes (its logoff) still go while the socket takes something at
// least this often.
constexpr auto kClosingFlushPatience = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

int LocalSecondsField() { return COleDateTime::GetCurrentTime().GetSecond(); }

// Connect attempts begin at least connectStartPauseMs apart, in the order of the Connect calls:
// the pacing that a pause of Connect itself after starting the thread gave. The caller no longer
// waits for it, because the caller is the UI thread, which sixteen channels coming back at once
// would hold for half a second each.
std::chrono::steady_clock::time_point ReserveConnectTurn() {
  static std::mutex lock;
  static std::chrono::steady_clock::time_point next;
  std::lock_guard<std::mutex> g(lock);
  auto now = std::chrono::steady_clock::now();
  auto turn = std::max(now, next);
  next = turn + std::chrono::milliseconds(NetTiming().connectStartPauseMs);
  return turn;
}

const char* KindName(ConnectionKind kind) {
  switch (kind) {
    case KIND_CONTROL: return "control";
    case KIND_VIDEO: return "video";
    case KIND_VOICE_RECV: return "voice receive";
    case KIND_VOICE_SEND: return "voice send";
    default: return "unknown";
  }
}

}  // namespace

ConnectionTiming& NetTiming() {
  static ConnectionTiming timing;
  return timing;
}

CConnection::CConnection() {
  InitializeCriticalSection(&m_bufferLock);
  InitializeCriticalSection(&m_resetLock);
  InitializeCriticalSection(&m_socketLock);
  m_closeStarted = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_receiveBuffer = AllocateRetrying(RECEIVE_BUFFER_SIZE);
  Reset();
}

CConnection::~CConnection() {
  ShutDown();
  {
    CSectionLock lock(&m_bufferLock);
    delete[] m_receiveBuffer;
    m_receiveBuffer = nullptr;
  }
  if (m_closeStarted) CloseHandle(m_closeStarted);
  DeleteCriticalSection(&m_socketLock);
  DeleteCriticalSection(&m_resetLock);
  DeleteCriticalSection(&m_bufferLock);
}

void CConnection::ShutDown() {
  m_deliveryOff.store(1);
  if (IsActive()) StartCloseThread();
  WaitForThreadExit(&m_connectThread);
  WaitForThreadExit(&m_receiveThread);
  WaitForThreadExit(&m_closeThread);
  while (m_runningBodies.load() > 0) WaitMilliseconds(1);
  Reset();
}

BOOL CConnection::IsActive() const {
  return m_connectThread.load() != INVALID_HANDLE_VALUE || m_receiveThread.load() != INVALID_HANDLE_VALUE ||
         m_closeThread.load() != INVALID_HANDLE_VALUE;
}

void CConnection::OnStatus(ConnectionState) {}
void CConnection::OnReceive(BYTE*, int*, BOOL) {}

void CConnection::Report(ConnectionState state) {
  m_state.store(state);
  OnStatus(state);
}

int CConnection::Connect(const char* host, int port, int type, HWND notifyWindow) {
  // A thread that has marked its handle -1 may still be making its last report (and the close
  // thread its reset); let it finish, so that no stale report follows the new attempt's.
  while (!IsActive() && m_runningBodies.load() > 0) WaitMilliseconds(1);
  {
    // Held until the thread has started, so that a close thread finishing its reset cannot take
    // the new socket away between its creation and the start.
    CSectionLock lock(&m_resetLock);
    if (IsActive()) {
      // The running attempt goes on; the refusal is the state last reported.
      Report(CONN_FAILED);
      return 0;
    }
    if (CreateSocket(host, port, type, notifyWindow) != 1) {
      Report(CONN_FAILED);
      return 0;
    }
    m_floodedSession.store(0);
    m_loginSeen.store(0);
    m_stop.store(0);
    m_connectReporting.store(1);
    m_connectTurn = ReserveConnectTurn();
    if (!StartThread(m_connectThread, &CConnection::ConnectThread, THREAD_PRIORITY_ABOVE_NORMAL)) {
      m_connectReporting.store(0);
      m_stop.store(1);
      Report(CONN_FAILED);
      return 0;
    }
  }
  return 1;
}

int CConnection::CreateSocket(const char* host, int port, int type, HWND notifyWindow) {
  CSectionLock lock(&m_resetLock);
  Reset();
  if (!notifyWindow) {
    ConnectionHost* h = m_ownerDialog.load();
    notifyWindow = h ? h->MainWindow() : nullptr;
  }
  m_notifyWindow.store(notifyWindow);
  m_type = type;
  m_port = port;
  if (!host) host = "";
  size_t n = strnlen(host, sizeof(m_host));
  if (n >= sizeof(m_host)) return SOCK_NAME_TOO_LONG;
  std::memcpy(m_host, host, n);
  m_host[n] = 0;
  m_peer = SocketAddressV4{};
  m_peer.family = SOCK_FAMILY_IPV4;
  m_peer.port = HostToNetShort(uint16_t(port));
  CloseSocket();
  SOCKET s = SocketCreateStream();
  if (s < 0) return s;
  int r = SocketSetNonBlocking(s);
  if (r < 0) {
    SocketClose(s);
    return r;
  }
  SocketSetTimeouts(s, kSendTimeoutMs, kReceiveTimeoutMs);
  SocketSetBufferSizes(s, kSocketReceiveBuffer, NetTiming().socketSendBuffer);
  CSectionLock socketLock(&m_socketLock);
  m_sendFailure = 0;
  m_sendStuckSince = {};
  m_socket.store(s);
  return 1;
}

void CConnection::CloseSocket() {
  CSectionLock lock(&m_socketLock);
  // What still waits goes with the socket.
  m_waitingSends.clear();
  m_waitingOffset = 0;
  m_waitingBytes = 0;
  SOCKET s = m_socket.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) {
    SocketShutdown(s);
    SocketClose(s);
  }
}

int CConnection::Reset() {
  CSectionLock lock(&m_resetLock);
  if (IsActive()) return 0;
  CloseSocket();
  m_notifyWindow.store(nullptr);
  m_stop.store(1);
  m_port = 0;
  m_host[0] = 0;
  m_peer = SocketAddressV4{};
  m_type = SOCKET_TYPE_STREAM;
  m_state.store(CONN_CLOSED);
  return 1;
}

int CConnection::Close() {
  if (!IsActive()) return 0;
  return StartCloseThread();
}

bool CConnection::LaunchThread(ThreadHandleVar& var, void (CConnection::*body)(), int priority) {
  m_runningBodies.fetch_add(1);
  // The body waits for its handle to be stored, as a thread created suspended would.
  auto gate = std::make_shared<std::atomic<int>>(0);
  HANDLE h = CreateWorkerThread(
      [this, body, gate] {
        gate->wait(0);
        (this->*body)();
        m_runningBodies.fetch_sub(1);  // the last touch of this object
      },
      priority);
  if (!h) {
    m_runningBodies.fetch_sub(1);
    var.store(INVALID_HANDLE_VALUE);
    return false;
  }
  var.store(h);
  gate->store(1);
  gate->notify_one();
  return true;
}

bool CConnection::StartThread(ThreadHandleVar& var, void (CConnection::*body)(), int priority) {
  HANDLE expected = INVALID_HANDLE_VALUE;
  if (!var.compare_exchange_strong(expected, kStartingThreadHandle)) return false;
  return LaunchThread(var, body, priority);
}

int CConnection::StartCloseThread() {
  const int step = NetTiming().closeStartStepMs;
  HANDLE expected = INVALID_HANDLE_VALUE;
  // Claimed before the flag is cleared, so a second caller cannot clear the flag of a running one.
  if (!m_closeThread.compare_exchange_strong(expected, kStartingThreadHandle)) {
    WaitMilliseconds(step);
    return 0;
  }
  m_closeThreadRunning.store(0);
  if (!LaunchThread(m_closeThread, &CConnection::CloseThread, THREAD_PRIORITY_TIME_CRITICAL)) {
    WaitMilliseconds(step);
    return 0;
  }
  // Steps of the given length, ended early by the thread's signal: a close thread runs at once on
  // the system the program was written for, so its starter hardly ever waited.
  while (!m_closeThreadRunning.load()) {
    if (m_closeStarted)
      WaitForSingleObject(m_closeStarted, DWORD(step));
    else
      WaitMilliseconds(step);
  }
  return 1;
}

void CConnection::ConnectThread() {
  const ConnectionTiming& t = NetTiming();
  Report(CONN_CONNECTING);
  // This attempt's turn; a close meanwhile ends the wait.
  for (auto now = std::chrono::steady_clock::now(); !m_stop.load() && now < m_connectTurn;
       now = std::chrono::steady_clock::now())
    WaitMilliseconds(int(std::min<int64_t>(
        10, std::chrono::duration_cast<std::chrono::milliseconds>(m_connectTurn - now).count() + 1)));
  bool connected = false;
  uint32_t address = 0;
  if (ResolveHostIPv4(m_host, &address) == 0 && !m_stop.load()) {
    m_peer.address = address;
    SOCKET s = m_socket.load();
    int r = SocketConnect(s, m_peer);
    if ((r == 0 || r == SOCK_WOULD_BLOCK) && !m_stop.load()) {
      for (int poll = 0; poll < t.connectPolls; ++poll) {
        WaitMilliseconds(t.connectPollMs);
        bool readable = false, writable = false;
        // A refused connect shows up here as an error, not as a socket ready both ways.
        if (SocketPoll(s, 0, &readable, &writable) < 0) break;
        if (m_stop.load()) break;
        // Readable only once the server has sent its greeting.
        if (readable && writable) {
          connected = true;
          break;
        }
      }
    }
  }
  connected = connected && StartThread(m_receiveThread, &CConnection::ReceiveThread, THREAD_PRIORITY_NORMAL);
  EndOfThread(m_connectThread);
  Report(connected ? CONN_CONNECTED : CONN_FAILED);
  m_connectReporting.store(0);
}

void CConnection::ReceiveThread() {
  BYTE* buffer = m_receiveBuffer;
  std::memset(buffer, 0, RECEIVE_BUFFER_SIZE);
  int fill = 0;
  const auto connected = Clock::now();
  {
    // Commands sent while the connect went on waited; their time starts now.
    CSectionLock lock(&m_socketLock);
    if (m_sendStuckSince != Clock::time_point{}) m_sendStuckSince = connected;
  }
  while (!m_stop.load()) {
    // A server that greets and logs in by the trickle, or not at all, holds the connection as
    // long as it sends a byte now and then: the login has the keep-alive rule's time.
    if (LoginOverdue(connected)) {
      LogBroken(BROKEN_NO_LOGIN);
      Close();
      break;
    }
    int n = Receive(buffer + fill, RECEIVE_BUFFER_SIZE - fill);
    if (n > 0) {
      fill += n;
      if (fill > RECEIVE_BUFFER_SIZE) {
        std::memset(buffer, 0, RECEIVE_BUFFER_SIZE);
        fill = 0;
      }
      if (!m_stop.load() && !m_deliveryOff.load()) OnReceive(buffer, &fill, TRUE);
      if (fill < 0 || fill > RECEIVE_BUFFER_SIZE) fill = 0;
    } else {
      if (m_stop.load()) break;
      if (!m_deliveryOff.load()) OnReceive(buffer, &fill, FALSE);
    }
  }
  FlushBeforeClosing();
  CloseSocket();
  EndOfThread(m_receiveThread);
}

bool CConnection::LoginOverdue(Clock::time_point connected) const {
  if (m_loginSeen.load() || m_stop.load()) return false;
  return Clock::now() - connected > std::chrono::seconds(NetTiming().loginLimitSeconds);
}

void CConnection::CloseThread() {
  m_stop.store(1);
  m_wake.Signal();  // the receive thread's wait ends now
  m_closeThreadRunning.store(1);
  if (m_closeStarted) SetEvent(m_closeStarted);
  WaitForThreadExit(&m_connectThread);
  // The connect thread's own last report comes first, so that the closed state is the last word.
  while (m_connectReporting.load()) WaitMilliseconds(1);
  WaitForThreadExit(&m_receiveThread);
  EndOfThread(m_closeThread);
  Report(CONN_CLOSED);
  Reset();
}

int CConnection::Receive(BYTE* buffer, int room) {
  const ConnectionTiming& t = NetTiming();
  // The time receiveAttempts reads, receiveRetryMs apart, took: a quiet connection is given it
  // before its idle tick, so the idle rule and the time-outs stay as they were.
  const auto giveUp = Clock::now() + std::chrono::milliseconds((t.receiveAttempts - 1) * t.receiveRetryMs);
  int attempts = 0;
  while (!m_stop.load()) {
    // The bytes other threads could not hand to the socket go from here, as it takes them.
    if (const int failure = FlushWaitingSends()) {
      if (failure == SOCK_TIMED_OUT) LogBroken(BROKEN_PEER_NOT_READING);
      Close();
      return failure;
    }
    // A full buffer asks for nothing, which reads as a closed connection.
    if (room <= 0) {
      Close();
      return 0;
    }
    int r = SocketReceive(m_socket.load(), buffer, room);
    if (r > 0) return r;
    if (r == 0) {
      Close();
      return 0;
    }
    if (r != SOCK_WOULD_BLOCK) {
      WaitMilliseconds(t.receiveErrorPauseMs);
      Close();
      return r;
    }
    if (t.receiveInSteps) {
      if (++attempts >= t.receiveAttempts) return 0;
      bool readable, writable, woken;
      SocketWait(INVALID_SOCKET, false, &m_wake, t.receiveRetryMs, &readable, &writable, &woken);
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now()).count();
    if (left <= 0) return 0;
    WaitForSocket(int(left));
  }
  return 0;
}

void CConnection::WaitForSocket(int ms) {
  bool wantWrite;
  {
    CSectionLock lock(&m_socketLock);
    const bool stuck = m_sendStuckSince != Clock::time_point{} && !m_sendFailure;
    wantWrite = !m_waitingSends.empty() || stuck;
    // A socket that takes nothing is found broken at its bound, not at the end of the wait.
    if (stuck) {
      const auto broken = m_sendStuckSince + std::chrono::milliseconds(NetTiming().sendStallMs + 1);
      ms = int(std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(broken - Clock::now()).count(), 0, ms));
    }
  }
  bool readable, writable, woken;
  SocketWait(m_socket.load(), wantWrite, &m_wake, ms, &readable, &writable, &woken);
}

int CConnection::Send(const void* bytes, int length) { return SendBytes(bytes, length, true); }

void CConnection::PauseBeforeSending() { WaitMilliseconds(NetTiming().sendPollMs); }

int CConnection::SendOrDrop(const void* bytes, int length) { return SendBytes(bytes, length, false); }

size_t CConnection::WaitingSendBytes() const {
  CSectionLock lock(&m_socketLock);
  return m_waitingBytes;
}

void CConnection::NoteSendResult(bool tookSome, bool refused) {
  if (refused) {
    // Taking part of the bytes is progress too: the time starts again from it.
    if (tookSome || m_sendStuckSince == Clock::time_point{}) m_sendStuckSince = Clock::now();
  } else if (tookSome) {
    m_sendStuckSince = {};
  }
}

int CConnection::SendBytes(const void* bytes, int length, bool mayWait) {
  // Every socket call here returns at once: the caller (the UI thread, the voice send thread) never
  // waits for a peer, and never for a lock held across a wait for one.
  CSectionLock lock(&m_socketLock);
  const SOCKET s = m_socket.load();
  if (s == INVALID_SOCKET) return -1;
  if (m_sendFailure) return m_sendFailure;
  if (length <= 0 || m_stop.load()) return 0;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  int sent = 0;
  if (m_waitingSends.empty()) {
    const int n = SocketSend(s, p, length);
    if (n < 0 && n != SOCK_WOULD_BLOCK) return n;
    sent = std::max(n, 0);
    NoteSendResult(sent > 0, sent < length);
    if (sent == length) return length;
    // Nothing of it went: a late voice block is worth nothing, and is not kept.
    if (!mayWait && sent == 0) return 0;
  } else if (!mayWait || m_waitingBytes + size_t(length) > kMostWaitingSendBytes) {
    // Behind what waits, or too much waits: dropped whole, so no frame is ever cut.
    return 0;
  }
  // The rest waits, in order, for the receive thread.
  m_waitingSends.emplace_back(p + sent, p + length);
  m_waitingBytes += size_t(length - sent);
  m_wake.Signal();
  return length;
}

int CConnection::FlushWaitingSends() {
  CSectionLock lock(&m_socketLock);
  const SOCKET s = m_socket.load();
  if (s == INVALID_SOCKET || m_sendFailure) return 0;
  bool took = false;
  int error = 0;
  while (!m_waitingSends.empty()) {
    std::vector<BYTE>& first = m_waitingSends.front();
    const int n = SocketSend(s, first.data() + m_waitingOffset, int(first.size() - m_waitingOffset));
    if (n == SOCK_WOULD_BLOCK || n == 0) break;
    if (n < 0) {
      error = n;
      break;
    }
    took = true;
    m_waitingOffset += size_t(n);
    m_waitingBytes -= size_t(n);
    if (m_waitingOffset == first.size()) {
      m_waitingSends.pop_front();
      m_waitingOffset = 0;
    }
  }
  if (!error && m_waitingSends.empty() && m_sendStuckSince != Clock::time_point{}) {
    // Nothing waits, but a voice block was refused: stuck only while the socket still takes nothing.
    bool readable = false, writable = false;
    const int r = SocketPoll(s, 0, &readable, &writable);
    if (r < 0) error = r;
    took = took || writable;
  }
  NoteSendResult(took, !m_waitingSends.empty() || (!took && m_sendStuckSince != Clock::time_point{}));
  if (!error && (m_sendStuckSince == Clock::time_point{} ||
                 Clock::now() - m_sendStuckSince <= std::chrono::milliseconds(NetTiming().sendStallMs)))
    return 0;
  // Broken: nothing more is sent on it, and what waits goes.
  m_sendFailure = error ? error : SOCK_TIMED_OUT;
  m_waitingSends.clear();
  m_waitingOffset = 0;
  m_waitingBytes = 0;
  return m_sendFailure;
}

void CConnection::FlushBeforeClosing() {
  auto lastTaken = Clock::now();
  for (size_t before = WaitingSendBytes(); before > 0;) {
    FlushWaitingSends();
    const size_t now = WaitingSendBytes();
    if (now < before) lastTaken = Clock::now();
    if (now == 0 || Clock::now() - lastTaken > kClosingFlushPatience) return;
    before = now;
    WaitMilliseconds(NetTiming().receiveRetryMs);
  }
}

bool CConnection::WaitForOwnerDialog() {
  while (!m_ownerDialog.load()) {
    if (m_stop.load() || !IsActive()) return false;
    WaitMilliseconds(NetTiming().ownerWaitMs);
  }
  return true;
}

void CConnection::ApplyIdleRule(BYTE* stamp) {
  const ConnectionTiming& t = NetTiming();
  auto seconds = t.secondsOfMinute ? t.secondsOfMinute : LocalSecondsField;
  if (*stamp == 0) {
    *stamp = BYTE(seconds());
    return;
  }
  WaitMilliseconds(t.idlePauseMs);
  int now = seconds();
  if (*stamp > now) now += 60;
  if (now - *stamp > t.idleLimitSeconds) {
    *stamp = 0;
    Close();
  }
}

BYTE CConnection::ChannelIndex() const {
  ConnectionOwner* owner = m_ownerWindow.load();
  return owner ? owner->ChannelIndex() : BYTE(255);
}

int CConnection::SendTextFrame(const char* code, const BYTE* body, int length, bool typed) {
  int size = typed ? TypedTextFrameSize(length) : TextFrameSize(length);
  if (size == 0) return 0;
  BYTE* frame = AllocateRetrying(size_t(size));
  int written = typed ? WriteTypedTextFrame(frame, size, code, body, length) : WriteTextFrame(frame, size, code, body, length);
  int sent = 0;
  if (written) sent = Send(frame, written);
  delete[] frame;
  return written != 0 && sent == written ? 1 : 0;
}

void CConnection::SendLoginFrame(const char* userId, const char* password, const void* key, bool typed) {
  LoginBody login;
  if (!BuildLoginBody(userId, password, static_cast<const BYTE*>(key), &login)) return;
  SendTextFrame("LGN", reinterpret_cast<const BYTE*>(&login), int(sizeof(login)), typed);
}

void CConnection::QueueReplyAs(ConnectionKind kind, UINT message, const BYTE* code, const BYTE* body, int length) {
  if (length < 0 || !body) length = 0;
  BYTE* codeBlock = AllocateRetrying(4);
  std::memcpy(codeBlock, code, 4);
  BYTE* bodyBlock = nullptr;
  if (length > 0) {
    bodyBlock = AllocateRetrying(size_t(length) + 1);
    std::memcpy(bodyBlock, body, size_t(length));
  }
  // The login is complete: the connection is no longer held to the login's time.
  if (CommandCode::FromBytes(code) == CMD_LGS) m_loginSeen.store(1);
  HWND window = m_notifyWindow.load();
  ConnectionHost* host = m_ownerDialog.load();
  if (window && host && !m_stop.load()) {
    if (host->ReplyQueue(kind).AddTailBounded(ReplyMessage{ChannelIndex(), codeBlock, bodyBlock, DWORD(length)},
                                              REPLY_QUEUE_LIMIT)) {
      PostMessage(window, message, 0, 0);
      return;
    }
    OnReplyFlood(host->ReplyQueue(kind));
  }
  delete[] codeBlock;
  delete[] bodyBlock;
}

void CConnection::LogBroken(BrokenReason reason) {
  DWORD now = GetTickCount();
  DWORD last = m_lastBrokenTick[reason].exchange(now);
  if (m_brokenSeen[reason].exchange(1) && now - last < kBrokenQuietMs) return;
  char why[160];
  switch (reason) {
    case BROKEN_REPLY_FLOOD:
      std::snprintf(why, sizeof why,
                    "more than %u replies wait to be handled; the server sends faster than they can be",
                    unsigned(REPLY_QUEUE_LIMIT));
      break;
    case BROKEN_PEER_NOT_READING:
      std::snprintf(why, sizeof why, "the server has taken nothing that was sent for %d ms",
                    NetTiming().sendStallMs);
      break;
    default:
      std::snprintf(why, sizeof why, "no login within %d s", NetTiming().loginLimitSeconds);
      break;
  }
  std::fprintf(stderr, "[connection] channel %d %s connection: %s, so the connection is closed\n",
               int(ChannelIndex()) + 1, KindName(m_kind), why);
  std::fflush(stderr);
}

void CConnection::OnReplyFlood(CLockedReplyList& queue) {
  if (m_floodedSession.exchange(1)) return;  // closing already
  LogBroken(BROKEN_REPLY_FLOOD);
  // What waits goes with the connection: its answers would go to a closed one, and a greeting of
  // this session handled after the next one's would log that one in with the wrong key.
  queue.RemoveChannel(ChannelIndex());
  Close();
}

void CConnection::PostStatus(UINT message, ConnectionState state) {
  HWND window = m_notifyWindow.load();
  if (window) PostMessage(window, message, WPARAM(state), LPARAM(ChannelIndex()));
}
