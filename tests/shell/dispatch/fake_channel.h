// FakeChannel: a channel whose server the test plays, for driving the main dialog without sockets.
// A connect is taken (connecting, connected, and the server's greeting with its login key) or, on
// request, not (connecting, failed: no server there); every login is accepted or, on request,
// refused or left unanswered; the server drops a connection when told; a command fails to go when
// told. Whatever the dialog sends is recorded. States and replies reach the dialog as a real
// connection's do: the state messages are posted to the notify window, the replies go on the
// dialog's reply queue with their wake-up message, so nothing happens before the event loop runs.
// Unlike a real server it answers at once: a greeting or answer is queued as the connect or the
// login is made. A close ends the connection at once too (its closed state still comes as a
// message).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/shell/dispatch/support.h"

namespace dispatchtest {

class FakeChannel : public CChannel {
 public:
  explicit FakeChannel(int channel) : m_index(channel) {}

  // What the server does.
  bool refuseConnect[kConnectionKinds] = {};    // no server at the address: the connect fails
  enum class Login { Accept, Refuse, Ignore };  // "LGS", "LGW", or no answer
  Login loginAnswer[kConnectionKinds] = {};
  std::set<std::string> refusedCodes;           // commands of these codes fail to go
  BYTE key[4] = {0x5A, 0x01, 0xC3, 0x7E};       // the greeting's login key

  // The server ends the connection: it closes as a lost one does.
  void Drop(ConnectionKind kind);
  // The server says this on the connection.
  void Say(ConnectionKind kind, const char* code, const Bytes& body = {});

  struct Sent {
    ConnectionKind kind;
    std::string code;
    Bytes body;
  };
  std::vector<Sent> sent;  // what went out, in order
  // The codes of what went out on the connection, in order.
  std::vector<std::string> Codes(ConnectionKind kind) const;
  int connects[kConnectionKinds] = {};  // connects asked for, taken or not

  int Connect(ConnectionKind kind, const char* host, int port, HWND notifyWindow) override;
  int Close(ConnectionKind kind) override;
  BOOL IsActive(ConnectionKind kind) const override { return m_active[kind & 3].load(); }
  int SendCommand(ConnectionKind kind, const char* code, const BYTE* body, int length) override;
  void SendLogin(ConnectionKind kind, const char* userId, const char* password) override;
  void SendLogoff(ConnectionKind kind) override;

 private:
  void Post(ConnectionKind kind, ConnectionState state);
  void Closed(ConnectionKind kind);
  int m_index;
  // Read by the panes' display threads, as a real connection's in-use state is.
  std::atomic<bool> m_active[kConnectionKinds] = {};
  HWND m_notify[kConnectionKinds] = {};
};

// The channels of a dialog made with this are fakes: all of them, or those named.
ChannelFactory FakeChannels(std::vector<int> only = {});
FakeChannel& FakeAt(CViewerDlg& dlg, int channel);

// A main dialog on fake channels with its window, not shown, no start-up password, no boxes.
std::unique_ptr<CViewerDlg> MakeFakeDialog();

// A table row's set-up of a fresh dialog. A live one reaches its situation through the fake
// servers, so its dialog has a window and fake channels; the others, on a dialog without a window,
// write what no session leaves into the members.
struct Setup {
  Setup(std::nullptr_t = nullptr) {}
  template <class F>
  Setup(F f, bool live = false) : fn(std::move(f)), live(live) {}
  std::unique_ptr<CViewerDlg> Dialog() const { return live ? MakeFakeDialog() : std::make_unique<CViewerDlg>(); }
  void Run(CViewerDlg& dlg) const {
    if (fn) fn(dlg);
  }
  std::function<void(CViewerDlg&)> fn;
  bool live = false;
};
template <class F>
Setup Live(F f) {
  return Setup(std::move(f), true);
}

// The channel's slot gets an address (and the login), and Connect All connects it (and any other
// channel with an address whose control connection is not in use).
void AskConnect(CViewerDlg& dlg, int channel, const char* user = "op", const char* password = "pw");
// The same, and the event loop runs until the dialog has sent the control login: false when it did
// not in time.
bool ConnectThroughFake(CViewerDlg& dlg, int channel, const char* user = "op", const char* password = "pw");
// The same, until its control and video connections are logged in.
bool LogInThroughFake(CViewerDlg& dlg, int channel, const char* user = "op", const char* password = "pw");
// The channel disconnected as the operator does it (its slot emptied after, so that no later
// Connect All takes it), and the event loop run until none of its connections is in use and the
// control one is logged off: false when that was not in time.
bool DisconnectThroughFake(CViewerDlg& dlg, int channel);

}  // namespace dispatchtest
