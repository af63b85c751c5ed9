/*
 * Acts out a channel's connections in memory, so that the dialog's connecting, login and closing
 * can be driven without a network. Connect, SendLogin and Close change the in-use mark and the
 * sent record at once, while the dialog hears of it through window messages from Post and Say. A
 * test therefore sets the server's behaviour first, then acts, then runs the event loop until the
 * outcome shows. The free functions at the end do this for a whole dialog.
 */
#include "tests/shell/dispatch/fake_channel.h"

#include <algorithm>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"

namespace dispatchtest {

namespace {

constexpr UINT kStateMessages[kConnectionKinds] = {UM_CONTROL_STATE, UM_VIDEO_STATE, UM_VOICE_RECV_STATE,
                                                   UM_VOICE_SEND_STATE};
constexpr UINT kReplyMessages[kConnectionKinds] = {UM_CONTROL_REPLY, UM_VIDEO_REPLY, UM_VOICE_RECV_REPLY,
                                                   UM_VOICE_SEND_REPLY};

}  // namespace

void FakeChannel::Post(ConnectionKind kind, ConnectionState state) {
  if (m_notify[kind & 3]) PostMessage(m_notify[kind & 3], kStateMessages[kind & 3], WPARAM(state), LPARAM(m_index));
}

void FakeChannel::Say(ConnectionKind kind, const char* code, const Bytes& body) {
  ConnectionHost* host = ConnectionOf(kind).OwnerDialog();
  HWND window = m_notify[kind & 3];
  // As a real connection: nothing is delivered without the dialog or a window to wake.
  if (!host || !window || !m_active[kind & 3]) return;
  QueueReply(*host, kind, m_index, code, body);
  PostMessage(window, kReplyMessages[kind & 3], 0, 0);
}

int FakeChannel::Connect(ConnectionKind kind, const char*, int, HWND notifyWindow) {
  // Any address is the fake server's.
  const int k = kind & 3;
  ++connects[k];
  if (!notifyWindow && ConnectionOf(kind).OwnerDialog()) notifyWindow = ConnectionOf(kind).OwnerDialog()->MainWindow();
  if (m_active[k]) {
    // The running attempt stays; only the refusal is reported.
    Post(kind, CONN_FAILED);
    return 0;
  }
  // Set only after the in-use check, so a refused second connect still reports to the first
  // attempt's window.
  m_notify[k] = notifyWindow;
  Post(kind, CONN_CONNECTING);
  // The return is still 1, as for an attempt that started; the failure is known from the posted
  // state alone.
  if (refuseConnect[k]) {
    Post(kind, CONN_FAILED);
    return 1;
  }
  // Must come before Say, which drops the greeting on a connection not in use.
  m_active[k] = true;
  Post(kind, CONN_CONNECTED);
  Say(kind, "CNS", Bytes(key, key + 4));
  return 1;
}

void FakeChannel::Closed(ConnectionKind kind) {
  m_active[kind & 3] = false;
  Post(kind, CONN_CLOSED);
}

int FakeChannel::Close(ConnectionKind kind) {
  if (!m_active[kind & 3]) return 0;
  // A close starts with the connection's own empty logoff, as the real one's does.
  SendCommand(kind, "LGF", nullptr, 0);
  // Comes after the logoff, since SendCommand takes nothing once the mark is cleared. A logoff
  // that fails to go does not stop the close.
  Closed(kind);
  return 1;
}

void FakeChannel::Drop(ConnectionKind kind) {
  // Unlike Close, this records no logoff.
  if (m_active[kind & 3]) Closed(kind);
}

int FakeChannel::SendCommand(ConnectionKind kind, const char* code, const BYTE* body, int length) {
  if (!m_active[kind & 3] || refusedCodes.count(code)) return 0;
  sent.push_back({kind, code, body && length > 0 ? Bytes(body, body + length) : Bytes()});
  return 1;
}

void FakeChannel::SendLogin(ConnectionKind kind, const char* userId, const char* password) {
  LoginBody login;
  if (!BuildLoginBody(userId, password, reinterpret_cast<const BYTE*>(&m_loginKey), &login)) return;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&login);
  if (SendCommand(kind, "LGN", bytes, int(sizeof login)) != 1) return;
  const Login answer = loginAnswer[kind & 3];
  if (answer == Login::Ignore) return;
  // The server checks the key it greeted with.
  const bool keyRight = std::memcmp(&m_loginKey, key, 4) == 0;
  // A wrong key is answered LGW even where the test asked for Accept.
  Say(kind, answer == Login::Refuse || !keyRight ? "LGW" : "LGS");
}

void FakeChannel::SendLogoff(ConnectionKind kind) {
  // Close adds an empty logoff of its own, so logging off and closing voice send records LGF with
  // 5a01c37e, then LGF without a body.
  if (kind == KIND_CONTROL)
    SendCommand(kind, "LGF", nullptr, 0);
  else
    SendCommand(kind, "LGF", reinterpret_cast<const BYTE*>(&m_loginKey), 4);
}

std::vector<std::string> FakeChannel::Codes(ConnectionKind kind) const {
  std::vector<std::string> out;
  for (const Sent& s : sent)
    if (s.kind == kind) out.push_back(s.code);
  return out;
}

ChannelFactory FakeChannels(std::vector<int> only) {
  return [only](int channel) -> std::unique_ptr<CChannel> {
    // An empty list makes every channel a fake; otherwise the unnamed ones are plain CChannel
    // objects, on which FakeAt throws std::bad_cast.
    if (only.empty() || std::find(only.begin(), only.end(), channel) != only.end())
      return std::make_unique<FakeChannel>(channel);
    return std::make_unique<CChannel>();
  };
}

FakeChannel& FakeAt(CViewerDlg& dlg, int channel) { return dynamic_cast<FakeChannel&>(dlg.ChannelAt(channel)); }

std::unique_ptr<CViewerDlg> MakeFakeDialog() {
  auto dlg = std::make_unique<CViewerDlg>(nullptr, FakeChannels());
  dlg->m_firstPaint = FALSE;  // no start-up password here
  if (!dlg->Create(IDD_VIEWER_DIALOG, nullptr)) return nullptr;
  g_UiReady = 0;
  return dlg;
}

void AskConnect(CViewerDlg& dlg, int c, const char* user, const char* password) {
  dlg.m_slots.address[c] = "fake";
  dlg.m_slots.userId[c] = user;
  dlg.m_slots.password[c] = password;
  dlg.SendMessage(UM_CONNECT_ALL);
}

bool ConnectThroughFake(CViewerDlg& dlg, int c, const char* user, const char* password) {
  const FakeChannel& ch = FakeAt(dlg, c);
  auto logins = [&] {
    std::vector<std::string> codes = ch.Codes(KIND_CONTROL);
    return std::count(codes.begin(), codes.end(), "LGN");
  };
  // Earlier logins stay in the record, so a reconnect is seen by the count growing, say from 1 to
  // 2, not by LGN being present.
  const auto before = logins();
  AskConnect(dlg, c, user, password);
  return PumpUntil([&] { return logins() > before; }, 3000);
}

bool LogInThroughFake(CViewerDlg& dlg, int c, const char* user, const char* password) {
  if (!ConnectThroughFake(dlg, c, user, password)) return false;
  const CChannel& ch = dlg.ChannelAt(c);
  return PumpUntil([&] { return ch.IsLoggedIn(KIND_CONTROL) && ch.IsLoggedIn(KIND_VIDEO); }, 3000);
}

bool DisconnectThroughFake(CViewerDlg& dlg, int c) {
  const int current = dlg.m_currentChannel;
  // The disconnect message acts on the current channel, so c is made current for the call and the
  // old one put back.
  dlg.SetCurrentChannel(c);
  dlg.SendMessage(UM_DISCONNECT_CHANNEL);
  dlg.SetCurrentChannel(current);
  dlg.m_slots.address[c].Empty();
  const CChannel& ch = dlg.ChannelAt(c);
  return PumpUntil([&] {
    for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND})
      if (ch.IsActive(k)) return false;
    // Close clears the in-use marks at once, but the control login stands until the dialog handles
    // the posted closed state, so both are waited for.
    return !ch.IsLoggedIn(KIND_CONTROL);
  }, 5000);
}

}  // namespace dispatchtest
