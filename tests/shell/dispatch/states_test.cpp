// The connection state handlers as a table: each kind and state, in the situations the
// reconnection rules tell apart, against the flag tables and the pane's connection states. A
// situation a session can reach is reached through the channel's fake server or its state
// messages; the marks that only a race or a half-done step leaves are written into the flags.
#include <cstdio>
#include <functional>
#include <memory>

#include "common/globals.h"
#include "common/messages.h"
#include "tests/shell/dispatch/fake_channel.h"
#include "tests/video/channel_flags.h"

namespace {

using namespace dispatchtest;

constexpr int C = 7;

std::string K(const char* f) { return Key(C, f); }

// A reopen mark (reconnect mode) of the channel, written as it stands.
void Mark(CViewerDlg& d, ConnectionKind k) { ChannelFlagsForTest::Mark(d.ChannelAt(C), k, 1); }

enum Handler { CONTROL, VIDEO, VOICE_RECV, VOICE_SEND };


struct Row {
  const char* name;
  Handler handler;
  DWORD state;
  Setup setup;
  std::function<void(Snapshot&)> effect;
  int channel = C;
};

// A channel logged in with its video, listening and talking, through its fake server.
void LoggedIn(CViewerDlg& d) {
  ASSERT_TRUE(LogInThroughFake(d, C));
  d.SetCurrentChannel(C);
  d.SendMessage(UM_VOICE_RECV_ON);
  d.SendMessage(UM_VOICE_SEND_ON);
  d.SetCurrentChannel(0);
  const CChannel& ch = d.ChannelAt(C);
  ASSERT_TRUE(PumpUntil([&] { return ch.IsLoggedIn(KIND_VOICE_RECV) && ch.IsLoggedIn(KIND_VOICE_SEND); }, 3000));
}

// Logged in so, and then the server ends the control login ("CLS"): the connections stay up.
void ControlLoginEnded(CViewerDlg& d) {
  LoggedIn(d);
  FakeAt(d, C).Say(KIND_CONTROL, "CLS");
  ASSERT_TRUE(PumpUntil([&] { return !d.ChannelAt(C).IsLoggedIn(KIND_CONTROL); }, 3000));
}

// Logged in so, and then the server drops the control connection: the channel retries it.
void ControlLost(CViewerDlg& d) {
  LoggedIn(d);
  FakeAt(d, C).Drop(KIND_CONTROL);
  ASSERT_TRUE(PumpUntil([&] { return d.ChannelAt(C).IsReconnecting(KIND_CONTROL) != 0; }, 3000));
}

// Connect All asked for the channel; its connect has not been heard of yet.
void ConnectAsked(CViewerDlg& d) { AskConnect(d, C); }

// The control connection logged in, the video connection refused: it is retried.
void VideoRetrying(CViewerDlg& d) {
  FakeAt(d, C).refuseConnect[KIND_VIDEO] = true;
  ConnectAsked(d);
  ASSERT_TRUE(PumpUntil([&] { return d.ChannelAt(C).IsReconnecting(KIND_VIDEO) != 0; }, 3000));
}

// The flags of a channel logged in with its video and every pane entry connected, voice not wanted:
// a session reaches it only for the moment between a voice connection's connect and its login.
void LoggedInVoiceUnwanted(CViewerDlg& d) {
  d.OnLoginResult(C, KIND_CONTROL, LoginResult::kAcceptedWithBody);  // logged in, nothing opened
  d.OnLoginResult(C, KIND_VIDEO, LoginResult::kAccepted);
  d.ChannelAt(C).Want(KIND_CONTROL);
  d.ChannelAt(C).Want(KIND_VIDEO);
  CMPEG4Wnd& w = d.m_channelWnds[C];
  w.m_osdState = PANE_CONNECTED;
  for (auto& e : w.m_connectionStates) e = PANE_CONNECTED;
}

void Entries(Snapshot& s, const char* osd, const char* e0, const char* e1, const char* e2, const char* e3) {
  if (osd) s[K("osdState")] = osd;
  s[K("entry0")] = e0;
  s[K("entry1")] = e1;
  s[K("entry2")] = e2;
  s[K("entry3")] = e3;
}

std::vector<Row> Rows() {
  return {
      // Control connection.
      {"control connecting", CONTROL, CONN_CONNECTING, Live(LoggedIn),
       [](Snapshot& s) { Entries(s, "0", "0", "2", "2", "2"); }},
      {"control connecting during a retry keeps the reconnect notice", CONTROL, CONN_CONNECTING, Live(ControlLost),
       nullptr},
      {"control connected while wanted", CONTROL, CONN_CONNECTED, Live(ConnectAsked),
       [](Snapshot& s) {
         s[K("osdState")] = "1";
         s[K("entry0")] = "1";
       }},
      {"control connected while not wanted is closed, nothing else", CONTROL, CONN_CONNECTED, nullptr, nullptr},
      {"first connect failed: idle, marks cleared, wanted kept", CONTROL, CONN_FAILED,
       Live([](CViewerDlg& d) {
         LoggedIn(d);
         for (ConnectionKind k : {KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND}) Mark(d, k);
         d.m_channelWnds[C].m_scheduleRecording = 1;
       }),
       [](Snapshot& s) {
         s[K("loggedIn0")] = "0";
         s[K("reconnect1")] = s[K("reconnect2")] = s[K("reconnect3")] = "0";
         s[K("scheduleRecording")] = "0";
         Entries(s, "2", "2", "2", "2", "2");
       }},
      {"a retry that fails tries again", CONTROL, CONN_FAILED,
       [](CViewerDlg& d) {
         // Lost while wanted, with its video marked since.
         d.ChannelAt(C).Want(KIND_CONTROL);
         d.ChannelAt(C).Want(KIND_VIDEO);
         d.OnControlState(CONN_CLOSED, C);
         d.OnVideoState(CONN_FAILED, C);
       },
       [](Snapshot& s) { Entries(s, "3", "3", "2", "2", "2"); }},
      {"a failure once no longer wanted ends reconnect mode", CONTROL, CONN_FAILED,
       [](CViewerDlg& d) {
         Mark(d, KIND_CONTROL);
         d.m_channelWnds[C].m_osdState = PANE_RECONNECTING;
       },
       [](Snapshot& s) {
         s[K("reconnect0")] = "0";
         Entries(s, "2", "2", "2", "2", "2");
       }},
      {"a loss while wanted starts reconnecting", CONTROL, CONN_CLOSED, Live(LoggedIn),
       [](Snapshot& s) {
         s[K("loggedIn0")] = "0";
         s[K("reconnect0")] = "1";
         Entries(s, "3", "3", "2", "2", "2");
       }},
      {"an asked-for close goes idle", CONTROL, CONN_CLOSED,
       Live([](CViewerDlg& d) {
         LoggedIn(d);
         d.Unwant(C, KIND_CONTROL);
         Mark(d, KIND_CONTROL);
         Mark(d, KIND_VOICE_RECV);
         d.m_channelWnds[C].m_scheduleRecording = 1;
       }),
       [](Snapshot& s) {
         s[K("loggedIn0")] = "0";
         s[K("reconnect0")] = s[K("reconnect2")] = "0";
         s[K("scheduleRecording")] = "0";
         Entries(s, "2", "2", "2", "2", "2");
       }},
      {"a state above 3 is ignored", CONTROL, 4, Live(LoggedIn), nullptr},
      {"a channel beyond 15 is ignored", CONTROL, CONN_CLOSED, nullptr, nullptr, 16},

      // Video connection.
      {"video connecting", VIDEO, CONN_CONNECTING, nullptr, [](Snapshot& s) { s[K("entry1")] = "0"; }},
      {"video connecting during a retry", VIDEO, CONN_CONNECTING, Live(VideoRetrying), nullptr},
      {"video connected", VIDEO, CONN_CONNECTED, Live(ConnectAsked),
       [](Snapshot& s) { s[K("entry1")] = "1"; }},
      {"video connected without a wanted control connection", VIDEO, CONN_CONNECTED, nullptr, nullptr},
      {"video failed while logged in: marked and retried", VIDEO, CONN_FAILED, Live(LoggedIn),
       [](Snapshot& s) {
         s[K("loggedIn1")] = "0";
         s[K("reconnect1")] = "1";
         s[K("entry1")] = "3";
       }},
      {"video failed while the control is down: only marked", VIDEO, CONN_FAILED, Live(ControlLoginEnded),
       [](Snapshot& s) {
         s[K("loggedIn1")] = "0";
         s[K("reconnect1")] = "1";
       }},
      {"video failed while not wanted", VIDEO, CONN_FAILED,
       [](CViewerDlg& d) {
         Mark(d, KIND_VIDEO);
         d.m_channelWnds[C].m_connectionStates[1] = PANE_CONNECTING;
       },
       [](Snapshot& s) {
         s[K("reconnect1")] = "0";
         s[K("entry1")] = "2";
       }},
      {"video lost while logged in takes the control connection down", VIDEO, CONN_CLOSED,
       Live([](CViewerDlg& d) {
         LoggedIn(d);
         d.m_channelWnds[C].m_scheduleRecording = 1;
       }),
       [](Snapshot& s) {
         s[K("loggedIn1")] = "0";
         s[K("scheduleRecording")] = "0";
       }},
      {"video lost while the control is down is marked", VIDEO, CONN_CLOSED, Live(ControlLoginEnded),
       [](Snapshot& s) {
         s[K("loggedIn1")] = "0";
         s[K("reconnect1")] = "1";
       }},
      {"video closed while not wanted", VIDEO, CONN_CLOSED, [](CViewerDlg& d) { d.OnLoginResult(C, KIND_VIDEO, LoginResult::kAccepted); },
       [](Snapshot& s) { s[K("loggedIn1")] = "0"; }},

      // Voice receive.
      {"voice receive connected", VOICE_RECV, CONN_CONNECTED, Live(ConnectAsked),
       [](Snapshot& s) { s[K("entry2")] = "1"; }},
      {"voice receive connected without a wanted control connection", VOICE_RECV, CONN_CONNECTED,
       [](CViewerDlg& d) {
         // Failed while wanted: marked.
         d.ChannelAt(C).Want(KIND_VOICE_RECV);
         d.OnVoiceRecvState(CONN_FAILED, C);
       },
       [](Snapshot& s) {
         s[K("entry2")] = "1";
         s[K("reconnect2")] = "0";
       }},
      {"voice receive lost while logged in is retried", VOICE_RECV, CONN_CLOSED, Live(LoggedIn),
       [](Snapshot& s) {
         s[K("loggedIn2")] = "0";
         s[K("reconnect2")] = "1";
         s[K("entry2")] = "3";
       }},
      {"voice receive failed while the control is down is only marked", VOICE_RECV, CONN_FAILED,
       [](CViewerDlg& d) { d.ChannelAt(C).Want(KIND_VOICE_RECV); }, [](Snapshot& s) { s[K("reconnect2")] = "1"; }},
      {"voice receive closed while not wanted", VOICE_RECV, CONN_CLOSED,
       [](CViewerDlg& d) {
         LoggedInVoiceUnwanted(d);
         Mark(d, KIND_VOICE_RECV);
       },
       [](Snapshot& s) {
         s[K("reconnect2")] = "0";
         s[K("entry2")] = "2";
       }},

      // Voice send: never retried on its own.
      {"voice send connected", VOICE_SEND, CONN_CONNECTED, Live(ConnectAsked),
       [](Snapshot& s) { s[K("entry3")] = "1"; }},
      {"voice send lost while wanted and logged in", VOICE_SEND, CONN_CLOSED,
       Live([](CViewerDlg& d) {
         LoggedIn(d);
         Mark(d, KIND_VOICE_SEND);
       }),
       [](Snapshot& s) {
         s[K("loggedIn3")] = "0";
         s[K("reconnect3")] = "0";
         s[K("entry3")] = "2";
       }},
      {"voice send failed", VOICE_SEND, CONN_FAILED, [](CViewerDlg& d) { Mark(d, KIND_VOICE_SEND); },
       [](Snapshot& s) { s[K("reconnect3")] = "0"; }},
  };
}

class States : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override { g_UiReady = 0; }
};

TEST_F(States, EachKindAndStateAgainstItsEffect) {
  for (const Row& row : Rows()) {
    std::unique_ptr<CViewerDlg> dlg = row.setup.Dialog();
    ASSERT_TRUE(dlg) << row.name;
    row.setup.Run(*dlg);
    if (HasFatalFailure()) return;
    Snapshot want = Take(*dlg);
    if (row.effect) row.effect(want);
    switch (row.handler) {
      case CONTROL: dlg->OnControlState(row.state, row.channel); break;
      case VIDEO: dlg->OnVideoState(row.state, row.channel); break;
      case VOICE_RECV: dlg->OnVoiceRecvState(row.state, row.channel); break;
      case VOICE_SEND: dlg->OnVoiceSendState(row.state, row.channel); break;
    }
    EXPECT_EQ(Diff(want, Take(*dlg)), "") << row.name;
  }
}

// The two disconnects of a channel logged in with its video, listening and talking, whose sensor
// alarm holds relay 3: what goes out, in order, and the flags as the command returns, before any
// closed state is handled. Both end with the pane idle.
TEST_F(States, EachDisconnectFollowsItsSteps) {
  const std::string key = "5a01c37e";  // the fake server's greeting
  struct Case {
    const char* name;
    UINT message;
    std::vector<std::string> sent;  // kind, code and body of each frame
    const char* loggedIn;           // per kind, as the command returns
  } cases[] = {
      {"disconnect: the relay, then voice send, voice receive, video, control, each logged off and closed",
       UM_DISCONNECT_CHANNEL,
       {"0 PTZ 6a0b", "3 LGF " + key, "3 LGF ", "2 LGF " + key, "2 LGF ", "1 LGF " + key, "1 LGF ", "0 LGF ",
        "0 LGF "},
       "1111"},
      {"disconnect all: the relay, the logins let go, then control, video, voice receive, voice send closed",
       UM_DISCONNECT_ALL, {"0 PTZ 6a0b", "0 LGF ", "1 LGF ", "2 LGF " + key, "2 LGF ", "3 LGF " + key, "3 LGF "},
       "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CViewerDlg> dlg = MakeFakeDialog();
    ASSERT_TRUE(dlg);
    LoggedIn(*dlg);
    if (HasFatalFailure()) return;
    dlg->m_sensorAlarmSwitch = 1;
    dlg->m_sensorList[C].setup = 1;
    dlg->m_sensorList[C].output = 2;
    dlg->m_relayOutputs[C] = 0x0F;
    dlg->SetCurrentChannel(C);
    FakeChannel& fake = FakeAt(*dlg, C);
    fake.sent.clear();
    dlg->SendMessage(c.message);

    std::vector<std::string> sent;
    for (const FakeChannel::Sent& f : fake.sent) {
      std::string line = std::to_string(int(f.kind)) + " " + f.code + " ";
      for (BYTE b : f.body) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        line += hex;
      }
      sent.push_back(line);
    }
    EXPECT_EQ(sent, c.sent);
    const CChannel& ch = dlg->ChannelAt(C);
    std::string wanted, loggedIn;
    for (int k = 0; k < kConnectionKinds; ++k) {
      wanted += ch.IsWanted(ConnectionKind(k)) ? '1' : '0';
      loggedIn += ch.IsLoggedIn(ConnectionKind(k)) ? '1' : '0';
    }
    EXPECT_EQ(wanted, "0000");
    EXPECT_EQ(loggedIn, c.loggedIn);

    // The closed states, once handled, leave the pane idle.
    auto pane = [&] {
      Snapshot s = Take(*dlg);
      return s[K("osdState")] + s[K("entry0")] + s[K("entry1")] + s[K("entry2")] + s[K("entry3")];
    };
    PumpUntil([&] { return pane() == "22222"; }, 3000);
    EXPECT_EQ(pane(), "22222");
  }
}

}  // namespace
