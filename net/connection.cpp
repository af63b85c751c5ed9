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
constexpr int kSocketSendBuffer = 102400;
// A connection's flood counts as a new one, and is logged again, after this long without one.
constexpr DWORD kFloodQuietMs = 10 * 60 * 1000;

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
      // The running attempt stays as it is; only the refusal is reported.
      OnStatus(CONN_FAILED);
      return 0;
    }
    if (CreateSocket(host, port, type, notifyWindow) != 1) {
      Report(CONN_FAILED);
      return 0;
    }
    m_floodedSession.store(0);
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
  SocketSetBufferSizes(s, kSocketReceiveBuffer, kSocketSendBuffer);
  m_socket.store(s);
  return 1;
}

void CConnection::CloseSocket() {
  CSectionLock lock(&m_socketLock);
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
  while (!m_stop.load()) {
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
  CloseSocket();
  EndOfThread(m_receiveThread);
}

void CConnection::CloseThread() {
  m_stop.store(1);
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
  int attempts = 0;
  while (!m_stop.load()) {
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
    if (++attempts >= t.receiveAttempts) return 0;
    WaitMilliseconds(t.receiveRetryMs);
  }
  return 0;
}

int CConnection::Send(const void* bytes, int length) {
  const ConnectionTiming& t = NetTiming();
  CSectionLock lock(&m_socketLock);
  SOCKET s = m_socket.load();
  if (s == INVALID_SOCKET) return -1;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  int sent = 0;
  int misses = 0;
  while (sent < length && !m_stop.load()) {
    WaitMilliseconds(t.sendPollMs);
    bool readable = false, writable = false;
    int r = SocketPoll(s, 0, &readable, &writable);
    if (r < 0) return r;
    if (!writable) {
      // A give-up is a failure, never a count of 0 that could pass for a quiet success.
      if (++misses > t.sendMaxMisses) return SOCK_TIMED_OUT;
      continue;
    }
    int n = SocketSend(s, p + sent, length - sent);
    if (n == 0) return 0;
    if (n < 0) return n;
    sent += n;
  }
  return sent;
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
  int sent = written ? Send(frame, written) : 0;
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

void CConnection::OnReplyFlood(CLockedReplyList& queue) {
  if (m_floodedSession.exchange(1)) return;  // closing already
  // A server that floods every session after its login would fill the log with one line per
  // reconnection; the line says when a flood begins.
  DWORD now = GetTickCount();
  DWORD last = m_lastFloodTick.exchange(now);
  if (!m_floodSeen.exchange(1) || now - last >= kFloodQuietMs) {
    std::fprintf(stderr,
                 "[connection] channel %d %s connection: more than %u replies wait to be handled; the server "
                 "sends faster than they can be, so the connection is closed\n",
                 int(ChannelIndex()) + 1, KindName(m_kind), unsigned(REPLY_QUEUE_LIMIT));
    std::fflush(stderr);
  }
  // What waits goes with the connection: its answers would go to a closed one, and a greeting of
  // this session handled after the next one's would log that one in with the wrong key.
  queue.RemoveChannel(ChannelIndex());
  Close();
}

void CConnection::PostStatus(UINT message, ConnectionState state) {
  HWND window = m_notifyWindow.load();
  if (window) PostMessage(window, message, WPARAM(state), LPARAM(ChannelIndex()));
}
