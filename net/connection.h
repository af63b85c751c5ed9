// CConnection: the socket base of a channel's four connections. It owns one non-blocking TCP
// socket, a receive buffer and three worker threads (connect, receive, close), reports its state
// through OnStatus and hands received bytes to OnReceive.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <vector>

#include "net/reply.h"
#include "net/timing.h"
#include "platform/core/sync.h"
#include "platform/core/window_messages.h"
#include "platform/net/socket.h"

enum ConnectionState : DWORD {
  CONN_CONNECTING = 0,  // the connect thread has started
  CONN_CONNECTED = 1,   // connected, the server has spoken, the receive thread runs
  CONN_FAILED = 2,      // a connect attempt failed
  CONN_CLOSED = 3,      // the close thread has finished; also the value after a reset
};

enum ConnectionKind : BYTE {
  KIND_CONTROL = 0,
  KIND_VIDEO = 1,
  KIND_VOICE_RECV = 2,
  KIND_VOICE_SEND = 3,
  KIND_NONE = 0xFF,
};

// What the connections need of the main dialog. It hands itself over during its initialisation;
// until then a receive thread parses nothing.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  // The reply queue of one connection kind.
  virtual CLockedReplyList& ReplyQueue(ConnectionKind kind) = 0;
  // The application's main window: where a connection reports when Connect names no window.
  virtual HWND MainWindow() = 0;
};

// What the connections need of the channel window that owns them.
class ConnectionOwner {
 public:
  virtual ~ConnectionOwner() = default;
  // The window's channel (0-15), the channel of every message its connections post.
  virtual BYTE ChannelIndex() const = 0;
};

constexpr int SOCKET_TYPE_STREAM = 1;

class CConnection {
 public:
  CConnection();
  virtual ~CConnection();
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  // Opens a socket and starts the connect thread: 1, or 0 with CONN_FAILED reported. Refused while
  // any thread of the previous attempt still runs. Returns at once; the attempt itself waits for
  // its turn (attempts begin connectStartPauseMs apart).
  int Connect(const char* host, int port, int type, HWND notifyWindow);
  // Starts the close thread when any thread runs: 1 when it was started, else 0.
  virtual int Close();
  // TRUE while the connect, receive or close thread runs: the connection is in use.
  BOOL IsActive() const;
  BOOL IsStopping() const { return m_stop.load() != 0; }
  // Never waits, so the UI thread never sleeps for a send: what the socket takes at once goes now,
  // the rest waits, after what waits already, for the receive thread to send as the socket takes
  // it. The length when the bytes went or wait; 0 when stopping, or when too much waits already
  // (the bytes are dropped whole); -1 without a socket; else the negated socket error (also once
  // the connection was found broken).
  int Send(const void* bytes, int length);
  // 1 after resetting to closed and stopping; 0, changing nothing, while any thread runs.
  int Reset();
  // 1, or the negated socket error.
  int CreateSocket(const char* host, int port, int type, HWND notifyWindow);

  // Set by the main dialog during its initialisation and by the channel window at its creation.
  void SetOwnerDialog(ConnectionHost* host) { m_ownerDialog.store(host); }
  ConnectionHost* OwnerDialog() const { return m_ownerDialog.load(); }
  void SetOwnerWindow(ConnectionOwner* owner) { m_ownerWindow.store(owner); }
  ConnectionOwner* OwnerWindow() const { return m_ownerWindow.load(); }

  ConnectionState GetState() const { return ConnectionState(m_state.load()); }
  ConnectionKind Kind() const { return m_kind; }
  HWND NotifyWindow() const { return m_notifyWindow.load(); }
  int Port() const { return m_port; }

 protected:
  virtual void OnStatus(ConnectionState state);
  virtual void OnReceive(BYTE* buffer, int* fill, BOOL hasData);

  // Used by the receive thread: bytes read into buffer, 0 for an idle tick or a closed
  // connection, or the negated error (the connection is then closing).
  int Receive(BYTE* buffer, int room);

  // The subclass destructors call this first: delivery off, then every thread ended while the
  // subclass still stands, so no thread runs a virtual of a half-destroyed object.
  void ShutDown();

  // Start of every subclass OnReceive: waits while the main dialog has not handed over its pointer
  // and the connection is in use; false when the connection stops meanwhile.
  bool WaitForOwnerDialog();
  // The idle rule, with the subclass's idle stamp (0 = unset).
  void ApplyIdleRule(BYTE* stamp);
  // The pause before each voice block, on the voice send thread; it is taken before the lock
  // around the send.
  void PauseBeforeSending();
  // As Send, for bytes that are worth nothing late (a voice block): they go only when nothing
  // waits and the socket takes them at once, else they are dropped (0); only the rest of a block
  // the socket took in part waits.
  int SendOrDrop(const void* bytes, int length);
  // Writes one TextFrame (typed: TypedTextFrame) and sends it whole: 1 when every byte went out or
  // waits to go (Send).
  int SendTextFrame(const char* code, const BYTE* body, int length, bool typed);
  // "LGN" with the login body in that layout; nothing when either text has 20 characters or more.
  void SendLoginFrame(const char* userId, const char* password, const void* key, bool typed);
  // Copies the frame and queues it on the host's queue of this kind with a wake-up message, or
  // drops it while stopping or without a notify window. A frame that finds REPLY_QUEUE_LIMIT of
  // the channel's replies still waiting is dropped, and the connection is closed as a broken one.
  void QueueReplyAs(ConnectionKind kind, UINT message, const BYTE* code, const BYTE* body, int length);
  // Posts a state message (wParam state, lParam channel) when there is a notify window.
  void PostStatus(UINT message, ConnectionState state);
  // The owning window's channel, 255 while there is none.
  BYTE ChannelIndex() const;

  ConnectionKind m_kind = KIND_NONE;
  CRITICAL_SECTION m_bufferLock;  // the video connection holds it around its whole OnReceive
  std::atomic<int> m_deliveryOff{0};

 private:
  bool LaunchThread(ThreadHandleVar& var, void (CConnection::*body)(), int priority);
  bool StartThread(ThreadHandleVar& var, void (CConnection::*body)(), int priority);
  int StartCloseThread();
  void ConnectThread();
  void ReceiveThread();
  void CloseThread();
  void CloseSocket();
  void Report(ConnectionState state);
  // The server sends replies faster than the UI thread takes them: closed like a broken
  // connection, with the channel's replies still waiting on the queue, so the usual reconnection
  // follows.
  void OnReplyFlood(CLockedReplyList& queue);
  // Why a connection is closed as a broken one.
  enum BrokenReason { BROKEN_REPLY_FLOOD, BROKEN_PEER_NOT_READING, BROKEN_NO_LOGIN, BROKEN_REASONS };
  // Says on stderr why the connection is closed: at its first close for that reason, or at the
  // first after ten minutes without one, so a server that breaks every session does not fill the log.
  void LogBroken(BrokenReason reason);
  // Receive thread: hands what waits to the socket as far as it takes it, without waiting. 0, or
  // the error that broke the connection: the socket's, or SOCK_TIMED_OUT when it has taken nothing
  // for longer than a send may wait (a peer that does not read).
  int FlushWaitingSends();
  // Receive thread, as it ends: what waits (a logoff) still goes while the socket goes on taking it.
  void FlushBeforeClosing();
  // Bytes handed to Send that the socket has not taken yet.
  size_t WaitingSendBytes() const;
  // Receive thread: waits up to ms for the socket's data, for its room when bytes wait to go, or
  // for a wake-up (bytes left to wait, a close).
  void WaitForSocket(int ms);
  int SendBytes(const void* bytes, int length, bool mayWait);
  // Under the socket lock: the socket refused bytes (stuck since now, unless already) or took some.
  void NoteSendResult(bool tookSome, bool refused);
  // Receive thread: the login has not completed within the keep-alive rule's bound.
  bool LoginOverdue(std::chrono::steady_clock::time_point connected) const;

  std::atomic<int> m_stop{1};
  std::atomic<DWORD> m_state{CONN_CLOSED};
  std::atomic<HWND> m_notifyWindow{nullptr};
  std::atomic<SOCKET> m_socket{INVALID_SOCKET};
  std::atomic<int> m_closeThreadRunning{0};
  HANDLE m_closeStarted = nullptr;  // signalled by the close thread with the flag above
  BYTE* m_receiveBuffer = nullptr;
  int m_type = SOCKET_TYPE_STREAM;
  int m_port = 0;
  char m_host[100] = {};
  SocketAddressV4 m_peer;
  ThreadHandleVar m_receiveThread{INVALID_HANDLE_VALUE};
  ThreadHandleVar m_connectThread{INVALID_HANDLE_VALUE};
  ThreadHandleVar m_closeThread{INVALID_HANDLE_VALUE};
  CRITICAL_SECTION m_resetLock;
  // Sends of two threads would interleave their frames, and a socket closed under a send could be
  // reused by another connection at once: sends, the bytes that wait and socket closes take this
  // lock. It is never held across a wait: every socket call under it returns at once.
  mutable CRITICAL_SECTION m_socketLock;
  std::deque<std::vector<BYTE>> m_waitingSends;  // whole frames (the first perhaps partly sent)
  size_t m_waitingOffset = 0;                    // bytes of the first already sent
  size_t m_waitingBytes = 0;
  // Since when the socket has refused bytes and taken none; unset (zero) while it takes them.
  std::chrono::steady_clock::time_point m_sendStuckSince;
  int m_sendFailure = 0;  // the error that broke the connection
  SocketWakeUp m_wake;  // wakes the receive thread for bytes that wait and for its stop
  std::atomic<int> m_loginSeen{0};  // the server accepted a login of this session ("LGS")
  // Thread bodies still running code of this object; a thread marks its handle -1 before its last
  // report, so the destructor waits for this too.
  std::atomic<int> m_runningBodies{0};
  // Set from the connect thread's start until its last report has been made.
  std::atomic<int> m_connectReporting{0};
  // When the connect thread may begin its attempt (set by Connect before the thread starts).
  std::chrono::steady_clock::time_point m_connectTurn;
  std::atomic<int> m_floodedSession{0};  // the current session has flooded its reply queue
  std::atomic<int> m_brokenSeen[BROKEN_REASONS] = {};
  std::atomic<DWORD> m_lastBrokenTick[BROKEN_REASONS] = {};
  std::atomic<ConnectionHost*> m_ownerDialog{nullptr};
  std::atomic<ConnectionOwner*> m_ownerWindow{nullptr};
};
