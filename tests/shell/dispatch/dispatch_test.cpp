// The control reply dispatch as a table: each reply code and body length against its effect on
// the channel's configuration and the main dialog's tables, and nothing else; bodies of the wrong
// size change nothing; the logins the rows start from are made through the channel's fake server.
// Then what the dispatcher sends back, read by a loopback peer.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "tests/shell/dispatch/fake_channel.h"
#include "tests/video/channel_flags.h"

namespace {

using namespace dispatchtest;

constexpr int C = 5;  // the channel the replies come for; the current channel is 0

std::string K(const char* f) { return Key(C, f); }

struct Row {
  const char* name;
  const char* code;
  Bytes body;
  Setup setup;
  std::function<void(Snapshot&)> effect;  // null: nothing changes
  int channel = C;
};

// A row whose body has the wrong size (or that names nothing): no effect at all.
Row Same(const char* name, const char* code, Bytes body, Setup setup = nullptr) {
  return Row{name, code, std::move(body), std::move(setup), nullptr};
}

// The channel logged in with its video through its fake server.
void LoggedIn(CViewerDlg& d) { ASSERT_TRUE(LogInThroughFake(d, C)); }

// Logged in so, and then the server drops the control connection: the channel retries it.
void ControlLost(CViewerDlg& d) {
  LoggedIn(d);
  FakeAt(d, C).Drop(KIND_CONTROL);
  ASSERT_TRUE(PumpUntil([&] { return d.ChannelAt(C).IsReconnecting(KIND_CONTROL) != 0; }, 3000));
}

void FullRights(CViewerDlg& d) { d.m_channelWnds[C].m_config.loginLevel = 1; }

void SensorAlarmSetUp(CViewerDlg& d) {
  d.m_sensorAlarmSwitch = 1;
  d.m_sensorList[C].setup = 1;
  d.m_sensorList[C].input = 2;
  d.m_sensorList[C].output = 1;
  d.m_relayOutputs[C] = 0x08;
  d.m_channelWnds[C].m_config.loginLevel = 1;
}

double Date(int y, int mo, int d, int h, int mi, int s) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

std::string Fixed(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.9f", v);
  return t;
}

Bytes Mask(BYTE first, int n) {
  Bytes b = {65};
  for (int i = 0; i < n; ++i) b.push_back(BYTE(first + i));
  return b;
}

std::vector<Row> Rows() {
  std::vector<Row> r = {
      // Greeting and login.
      {"CNS keeps the key as received", "CNS", {0xA1, 0xB2, 0xC3, 0xD4}, nullptr,
       [](Snapshot& s) { s[K("key")] = "a1b2c3d4"; }},
      Same("CNS of 3 bytes", "CNS", {1, 2, 3}),
      Same("CNS of 5 bytes", "CNS", {1, 2, 3, 4, 5}),
      {"LGS logs in and wants the video", "LGS", {}, [](CViewerDlg& d) { d.ChannelAt(C).Want(KIND_CONTROL); },
       [](Snapshot& s) {
         s[K("loggedIn0")] = "1";
         s[K("wanted1")] = "1";
       }},
      {"LGS with a body only marks the login", "LGS", {1}, nullptr, [](Snapshot& s) { s[K("loggedIn0")] = "1"; }},
      {"LGS after a loss keeps reconnect mode", "LGS", {}, Live(ControlLost),
       [](Snapshot& s) { s[K("loggedIn0")] = "1"; }},
      {"LGW refuses and gives the channel up", "LGW", {}, Live(LoggedIn),
       [](Snapshot& s) {
         s[K("loggedIn0")] = "0";
         s[K("wanted0")] = "0";
         s[K("wanted1")] = "0";  // nothing of a channel is wanted without its control connection
       }},
      Same("LGW with a body", "LGW", {0}, Live(LoggedIn)),
      {"CLS ends the login only", "CLS", {}, Live(LoggedIn), [](Snapshot& s) { s[K("loggedIn0")] = "0"; }},
      Same("CLS with a body", "CLS", {0}, Live(LoggedIn)),
      Same("STA changes nothing here", "STA", {1, 2}),

      // Status.
      {"NVS 0x04 is PAL", "NVS", {0x04}, nullptr, [](Snapshot& s) { s[K("isNtsc")] = "0"; }},
      {"NVS without 0x04 is NTSC", "NVS", {0x02}, [](CViewerDlg& d) { d.m_channelWnds[C].m_isNtsc = 0; },
       [](Snapshot& s) { s[K("isNtsc")] = "1"; }},
      Same("NVS of 2 bytes", "NVS", {0x04, 0}),
      {"SCF g sets relay bits 0-3 only", "SCF", {'g', 0x0A, 0xFF}, [](CViewerDlg& d) { d.m_relayOutputs[C] = 0xF5; },
       [](Snapshot& s) { s[K("relay")] = std::to_string(0xFA); }},
      {"SCF g ignores bits 4-7 of its value", "SCF", {'g', 0xF0, 0}, [](CViewerDlg& d) { d.m_relayOutputs[C] = 0x3F; },
       [](Snapshot& s) { s[K("relay")] = std::to_string(0x30); }},
      {"SCF f on the set-up input records for the sensor", "SCF", {'f', 0x04, 0}, SensorAlarmSetUp,
       [](Snapshot& s) { s["recordCause"] = "0"; }},
      {"SCF f records whatever the inputs (the trigger tests them)", "SCF", {'f', 0x00, 0}, SensorAlarmSetUp,
       [](Snapshot& s) { s["recordCause"] = "0"; }},
      Same("SCF f below full rights", "SCF", {'f', 0x04, 0},
           [](CViewerDlg& d) {
             SensorAlarmSetUp(d);
             d.m_channelWnds[C].m_config.loginLevel = 2;
           }),
      Same("SCF f with the alarm switch off", "SCF", {'f', 0x04, 0},
           [](CViewerDlg& d) {
             SensorAlarmSetUp(d);
             d.m_sensorAlarmSwitch = 0;
           }),
      Same("SCF of another kind", "SCF", {'x', 1, 2}),
      Same("SCF of 2 bytes", "SCF", {'g', 1}),
      {"RUC is the user count", "RUC", {7}, nullptr, [](Snapshot& s) { s[K("userCount")] = "7"; }},
      Same("RUC of 2 bytes", "RUC", {7, 0}),
      Same("RUC empty", "RUC", {}),

      // Server time, at full rights only.
      {"RST at level 1", "RST", {0xE8, 0x07, 2, 29, 13, 14, 15}, FullRights,
       [](Snapshot& s) { s[K("serverTime")] = Fixed(Date(2024, 2, 29, 13, 14, 15)); }},
      Same("RST before the level is known", "RST", {0xE8, 0x07, 2, 29, 13, 14, 15}),
      {"RST that is no date gives day 0", "RST", {0xE8, 0x07, 13, 1, 0, 0, 0},
       [](CViewerDlg& d) {
         FullRights(d);
         d.m_channelWnds[C].m_config.serverTime = 100.5;
       },
       [](Snapshot& s) { s[K("serverTime")] = Fixed(0); }},
      Same("RST of 6 bytes", "RST", {0xE8, 0x07, 2, 29, 13, 14}, FullRights),

      // Device configuration items.
      {"RSC 16", "RSC", {16, 9}, nullptr, [](Snapshot& s) { s[K("item16")] = "9"; }},
      {"RSC 17", "RSC", {17, 1}, nullptr, [](Snapshot& s) { s[K("videoStandard")] = "1"; }},
      {"RSC 18 is big-endian", "RSC", {18, 0x01, 0x02}, nullptr, [](Snapshot& s) { s[K("bitRate")] = "258"; }},
      {"RSC 19 is signed", "RSC", {19, 0xFF}, nullptr, [](Snapshot& s) { s[K("videoFormat")] = "-1"; }},
      {"RSC 20", "RSC", {20, 31}, nullptr, [](Snapshot& s) { s[K("quality")] = "31"; }},
      {"RSC 21", "RSC", {21, 1}, nullptr, [](Snapshot& s) { s[K("rateControlMode")] = "1"; }},
      {"RSC 22", "RSC", {22, 0xFE}, nullptr, [](Snapshot& s) { s[K("pictureReference")] = "-2"; }},
      {"RSC 23 is the window's flip", "RSC", {23, 1}, nullptr, [](Snapshot& s) { s[K("verticalFlip")] = "1"; }},
      {"RSC 24", "RSC", {24, 30}, nullptr, [](Snapshot& s) { s[K("frameRate")] = "30"; }},
      {"RSC 25 up to its NUL", "RSC", {25, 'G', 'a', 't', 'e', 0, 'x'}, nullptr,
       [](Snapshot& s) { s[K("cameraName")] = "[Gate]"; }},
      {"RSC 25 to the end of the body", "RSC", {25, 'A', '/', '.'}, nullptr,
       [](Snapshot& s) { s[K("cameraName")] = "[A/.]"; }},
      {"RSC 25 with only the item byte", "RSC", {25},
       [](CViewerDlg& d) { d.m_channelWnds[C].m_config.cameraName = CString("Old"); },
       [](Snapshot& s) { s[K("cameraName")] = "[]"; }},
      {"RSC 26", "RSC", {26, 1}, nullptr, [](Snapshot& s) { s[K("cameraFlip")] = "1"; }},
      {"RSC 27", "RSC", {27, 0xFF}, nullptr, [](Snapshot& s) { s[K("ptDirection")] = "-1"; }},
      {"RSC 28", "RSC", {28, 0x80}, nullptr, [](Snapshot& s) { s[K("item28")] = "-128"; }},
      Same("RSC empty", "RSC", {}),
      Same("RSC 16 without a value", "RSC", {16}),
      Same("RSC 17 of 3 bytes", "RSC", {17, 1, 2}),
      Same("RSC 18 of 2 bytes", "RSC", {18, 1}),
      Same("RSC 18 of 4 bytes", "RSC", {18, 1, 2, 3}),
      Same("RSC 15", "RSC", {15, 1}),
      Same("RSC 29", "RSC", {29, 1}),

      // Setting items with their record index.
      {"RSS 32 index 0", "RSS", {32, 0, 200}, nullptr, [](Snapshot& s) { s[K("rss0.item32")] = "200"; }},
      {"RSS 33 index 1", "RSS", {33, 1, 7}, nullptr, [](Snapshot& s) { s[K("rss1.item33")] = "7"; }},
      {"RSS 34 is signed", "RSS", {34, 0, 0xFF}, nullptr, [](Snapshot& s) { s[K("rss0.item34")] = "-1"; }},
      {"RSS 35", "RSS", {35, 1, 0x7F}, nullptr, [](Snapshot& s) { s[K("rss1.item35")] = "127"; }},
      {"RSS 36", "RSS", {36, 0, 0x80}, nullptr, [](Snapshot& s) { s[K("rss0.item36")] = "-128"; }},
      {"RSS 37", "RSS", {37, 1, 3}, nullptr, [](Snapshot& s) { s[K("rss1.item37")] = "3"; }},
      {"RSS 38 is little-endian", "RSS", {38, 0, 0x34, 0x12}, nullptr,
       [](Snapshot& s) { s[K("rss0.item38")] = std::to_string(0x1234); }},
      {"RSS 38 index 1 leaves record 0", "RSS", {38, 1, 0xE8, 0x03}, nullptr,
       [](Snapshot& s) { s[K("rss1.item38")] = "1000"; }},
      Same("RSS index 2 names no record", "RSS", {38, 2, 1, 1}),
      Same("RSS 32 index 2 (what follows the two records stays)", "RSS", {32, 2, 200}),
      Same("RSS index 255", "RSS", {32, 255, 1}),
      Same("RSS 38 of 3 bytes", "RSS", {38, 0, 1}),
      Same("RSS 32 of 4 bytes", "RSS", {32, 0, 1, 2}),
      Same("RSS 31", "RSS", {31, 0, 1}),
      Same("RSS 39", "RSS", {39, 0, 1}),
      Same("RSS without its index", "RSS", {32}),

      // Motion settings.
      {"RSM 64", "RSM", {64, 2}, nullptr, [](Snapshot& s) { s[K("motionMode")] = "2"; }},
      {"RSM 64 is signed", "RSM", {64, 0xFF}, nullptr, [](Snapshot& s) { s[K("motionMode")] = "-1"; }},
      {"RSM 65 is the mask", "RSM", Mask(1, 54), nullptr,
       [](Snapshot& s) {
         std::string m;
         for (int i = 1; i <= 54; ++i) m += std::to_string(i) + ",";
         s[K("motionMask")] = m;
       }},
      {"RSM 66", "RSM", {66, 9}, nullptr, [](Snapshot& s) { s[K("motionByte0")] = "9"; }},
      {"RSM 71", "RSM", {71, 8}, nullptr, [](Snapshot& s) { s[K("motionByte5")] = "8"; }},
      Same("RSM 72", "RSM", {72, 1}),
      Same("RSM 63", "RSM", {63, 1}),
      Same("RSM 64 without a value", "RSM", {64}),
      Same("RSM 64 of 3 bytes", "RSM", {64, 1, 1}),
      Same("RSM 65 of 54 bytes", "RSM", Mask(1, 53)),
      Same("RSM 65 of 56 bytes", "RSM", Mask(1, 55)),

      // Login level.
      {"RSU 1", "RSU", {1}, nullptr, [](Snapshot& s) { s[K("loginLevel")] = "1"; }},
      {"RSU is signed", "RSU", {0xFF}, nullptr, [](Snapshot& s) { s[K("loginLevel")] = "-1"; }},
      Same("RSU of 2 bytes", "RSU", {1, 0}),
      Same("RSU empty", "RSU", {}),

      // Accepted and ignored, or unknown.
      Same("RSN", "RSN", {1, 2, 3}),
      Same("AUS", "AUS", {1}),
      Same("AUF", "AUF", {}),
      Same("DUS", "DUS", {1}),
      Same("DUF", "DUF", {}),
      Same("MUS", "MUS", {1}),
      Same("MUF", "MUF", {}),
      Same("UCS", "UCS", {1}),
      Same("UCF", "UCF", {}),
      Same("SSA", "SSA", {1}),
      Same("FSA", "FSA", {}),
      Same("CSA", "CSA", {1}),
      Same("PTZ from a server", "PTZ", {'j', 1}),
      Same("an unknown code", "QQQ", {1}),
  };

  // The current channel's motion mode 1 ends its motion-area edit.
  Row edit{"RSM 64 mode 1 on the current channel ends the area edit", "RSM", {64, 1},
           [](CViewerDlg& d) { d.m_motionAreaEditing[0] = 1; },
           [](Snapshot& s) {
             s[Key(0, "motionMode")] = "1";
             s[Key(0, "motionEditing")] = "0";
           }};
  edit.channel = 0;
  r.push_back(edit);
  Row other{"a message of a channel beyond 15", "RUC", {5}, nullptr, nullptr};
  other.channel = 16;
  r.push_back(other);
  return r;
}

class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override { g_UiReady = 0; }
};

TEST_F(Dispatch, EachReplyAgainstItsEffect) {
  for (const Row& row : Rows()) {
    std::unique_ptr<CViewerDlg> dlg = row.setup.Dialog();
    ASSERT_TRUE(dlg) << row.name;
    row.setup.Run(*dlg);
    if (HasFatalFailure()) return;
    Snapshot want = Take(*dlg);
    if (row.effect) row.effect(want);
    Reply(*dlg, row.channel, row.code, row.body);
    EXPECT_EQ(Diff(want, Take(*dlg)), "") << row.name;
    EXPECT_EQ(dlg->ReplyQueue(KIND_CONTROL).m_count.load(), 0u) << row.name;
  }
}

TEST_F(Dispatch, DrainsEveryQueuedMessageInOneCall) {
  CViewerDlg dlg;
  for (auto [code, body] : std::vector<std::pair<const char*, Bytes>>{{"RUC", {3}}, {"RSU", {2}}, {"RUC", {4}}}) {
    ReplyMessage m;
    m.channel = C;
    m.code = new BYTE[4]{BYTE(code[0]), BYTE(code[1]), BYTE(code[2]), 0};
    m.length = DWORD(body.size());
    m.body = new BYTE[body.size() + 1]();
    std::memcpy(m.body, body.data(), body.size());
    dlg.ReplyQueue(KIND_CONTROL).AddTail(m);
  }
  dlg.DispatchControlReplies(0, 0);
  EXPECT_EQ(dlg.ReplyQueue(KIND_CONTROL).m_count.load(), 0u);
  EXPECT_EQ(int(dlg.m_channelWnds[C].m_config.userCount), 4);  // in order: the later report wins
  EXPECT_EQ(dlg.m_channelWnds[C].m_config.loginLevel.load(), 2);
  dlg.DispatchControlReplies(0, 0);  // a later wake-up finds nothing
}

// The dispatcher's answers on a control connection that a loopback peer accepted.
class Answers : public Dispatch {
 protected:
  void Connect() {
    dlg.m_slots.userId[C] = "op5";
    dlg.m_slots.password[C] = "pw5";
    dlg.m_channelWnds[C].m_controlConnection.SetOwnerDialog(&dlg);
    ASSERT_EQ(dlg.m_channelWnds[C].m_controlConnection.Connect("127.0.0.1", peer.port(), SOCKET_TYPE_STREAM, nullptr), 1);
    ASSERT_TRUE(peer.Accept(3000));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_channelWnds[C].m_controlConnection.GetState() == CONN_CONNECTED; }, 5000));
  }
  std::vector<Frame> Sent(size_t atLeast) {
    std::vector<Frame> f;
    for (int i = 0; i < 50 && f.size() < atLeast; ++i) f = ParseTextFrames(peer.Read(40));
    return f;
  }
  CViewerDlg dlg;
  Peer peer;
};

TEST_F(Answers, LoginKeepAliveRelayAndSensitivity) {
  Connect();
  Reply(dlg, C, "CNS", {0x10, 0x20, 0x30, 0x40});
  Reply(dlg, C, "STA", {9, 9});  // a keep-alive with a body is answered with an empty one

  // A sensor report on the set-up input switches the entry's relay on top of the reported ones.
  SensorAlarmSetUp(dlg);
  Reply(dlg, C, "SCF", {'f', 0x04, 0});
  Reply(dlg, C, "SCF", {'f', 0x00, 0});  // input clear: no relay command
  dlg.m_sensorList[C].output = 4;        // none: the relay byte unchanged
  Reply(dlg, C, "SCF", {'f', 0x04, 0});
  dlg.m_sensorList[C].output = 200;      // a setting no relay has: treated as none
  Reply(dlg, C, "SCF", {'f', 0x04, 0});
  dlg.m_sensorList[C].input = 8;         // input none never triggers
  Reply(dlg, C, "SCF", {'f', 0xFF, 0});

  dlg.m_currentChannel = C;
  EXPECT_EQ(dlg.SendMotionSensitivity(3), 1);
  EXPECT_EQ(dlg.SendMotionSensitivity(8), 0);

  std::vector<Frame> f = Sent(6);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].code, "LGN");
  Bytes login(44, 0);
  BYTE key[4] = {0x10, 0x20, 0x30, 0x40};
  std::memcpy(login.data(), key, 4);
  std::memcpy(login.data() + 4, "op5", 3);
  std::memcpy(login.data() + 24, "pw5", 3);
  EXPECT_EQ(f[0].body, login);
  EXPECT_EQ(f[1].code, "STA");
  EXPECT_TRUE(f[1].body.empty());
  EXPECT_EQ(f[2].code, "PTZ");
  EXPECT_EQ(f[2].body, (Bytes{'j', 0x0A}));
  EXPECT_EQ(f[3].body, (Bytes{'j', 0x08}));
  EXPECT_EQ(f[4].body, (Bytes{'j', 0x08}));
  EXPECT_EQ(f[5].code, "SMI");
  EXPECT_EQ(f[5].body, (Bytes{4, 24, 36, 4}));
  EXPECT_EQ(dlg.m_relayOutputs[C], 0x08);  // the server's next report changes it, not the command
}

TEST_F(Answers, RefusedLoginLogsOffAndCloses) {
  Connect();
  dlg.ChannelAt(C).Want(KIND_CONTROL);
  Reply(dlg, C, "LGW", {});
  EXPECT_TRUE(peer.WaitClosed(5000));
  std::vector<Frame> f = ParseTextFrames(peer.Read(0));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].code, "LGF");
  EXPECT_EQ(dlg.ChannelAt(C).IsWanted(KIND_CONTROL), 0);
}

TEST_F(Answers, ALoginThatEndsAReconnectionReopensWantedAndMarkedConnectionsInOrder) {
  Peer video, voiceRecv, voiceSend;  // the server's video, voice-send and voice-receive ports
  dlg.m_slots.address[C] = "127.0.0.1";
  dlg.m_slots.videoPort[C] = DWORD(video.port());
  dlg.m_slots.voiceSendPort[C] = DWORD(voiceRecv.port());
  dlg.m_slots.voiceRecvPort[C] = DWORD(voiceSend.port());
  CChannel& ch = dlg.ChannelAt(C);
  ch.Want(KIND_CONTROL);
  ChannelFlagsForTest::Mark(ch, KIND_CONTROL, 1);     // coming back after a loss
  ch.Want(KIND_VIDEO);                                // video wanted: a plain reconnect
  ChannelFlagsForTest::Mark(ch, KIND_VOICE_RECV, 1);  // voice receive lost: marked only
  // voice send neither wanted nor marked: stays closed
  Reply(dlg, C, "LGS", {});
  EXPECT_TRUE(video.Accept(3000, false));
  EXPECT_TRUE(voiceRecv.Accept(3000, false));
  EXPECT_FALSE(voiceSend.Accept(300, false));
  EXPECT_EQ(dlg.ChannelAt(C).IsReconnecting(KIND_CONTROL), 1);
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_CONTROL), 1);
}

TEST_F(Answers, ALoginOutsideReconnectModeOpensOnlyTheVideo) {
  Peer video, voiceRecv;
  dlg.m_slots.address[C] = "127.0.0.1";
  dlg.m_slots.videoPort[C] = DWORD(video.port());
  dlg.m_slots.voiceSendPort[C] = DWORD(voiceRecv.port());
  dlg.ChannelAt(C).Want(KIND_CONTROL);
  dlg.ChannelAt(C).Want(KIND_VOICE_RECV);  // voice wanted, but only a reconnection reopens it
  Reply(dlg, C, "LGS", {});
  EXPECT_TRUE(video.Accept(3000, false));
  EXPECT_FALSE(voiceRecv.Accept(300, false));
  EXPECT_EQ(dlg.ChannelAt(C).IsWanted(KIND_VIDEO), 1);
}

// A login that is read after the channel was given up (its disconnect handled first) opens
// nothing: a video connection opened then would stay wanted with nothing to close it.
TEST_F(Answers, ALoginForAChannelNoLongerWantedOpensNothing) {
  Peer video;
  dlg.m_slots.address[C] = "127.0.0.1";
  dlg.m_slots.videoPort[C] = DWORD(video.port());
  Reply(dlg, C, "LGS", {});
  EXPECT_FALSE(video.Accept(500, false));
  EXPECT_EQ(dlg.ChannelAt(C).IsWanted(KIND_VIDEO), 0);
  EXPECT_EQ(dlg.ChannelAt(C).IsLoggedIn(KIND_CONTROL), 1);
}

// The failure boxes' queue: failures with one message share a waiting box, another message
// waits for its own, and a failure while its box is open comes again in the next.
TEST(FailureBoxQueue, SharesWaitingBoxesAndLosesNothing) {
  FailureBoxQueue q;
  q.Add(kServerNotFoundMessage, 3);
  q.Add(kControlLoginFailedMessage, 0);
  q.Add(kServerNotFoundMessage, 15);
  q.Add(kServerNotFoundMessage, 0);
  q.Add(kServerNotFoundMessage, 3);  // named once
  FailureBoxQueue::Box b;
  ASSERT_TRUE(q.Next(&b));
  EXPECT_EQ(FailureBoxQueue::Text(b), std::string(kServerNotFoundMessage) + "\nCH 1, CH 4, CH 16");
  q.Add(kServerNotFoundMessage, 3);  // while that box is open: a box of its own after the others
  ASSERT_TRUE(q.Next(&b));
  EXPECT_EQ(FailureBoxQueue::Text(b), std::string(kControlLoginFailedMessage) + "\nCH 1");
  ASSERT_TRUE(q.Next(&b));
  EXPECT_EQ(FailureBoxQueue::Text(b), std::string(kServerNotFoundMessage) + "\nCH 4");
  EXPECT_FALSE(q.Next(&b));
  EXPECT_TRUE(q.Empty());
}

// Sites are named in the order their failures came, each once, after any channels.
TEST(FailureBoxQueue, NamesSitesAsTheyCame) {
  FailureBoxQueue q;
  q.Add("Fail to look up", std::string("Roof"));
  q.Add("Fail to look up", std::string("Gate"));
  q.Add("Fail to look up", std::string("Roof"));
  q.Add("Fail to look up", 4);
  FailureBoxQueue::Box b;
  ASSERT_TRUE(q.Next(&b));
  EXPECT_EQ(FailureBoxQueue::Text(b), "Fail to look up\nCH 5, Roof, Gate");
  EXPECT_FALSE(q.Next(&b));
}

// The channels named in each "[message box]" line of the log for this message.
std::vector<std::vector<int>> BoxesOf(const std::string& log, const char* text) {
  std::vector<std::vector<int>> boxes;
  std::string head = std::string("[message box] ") + kFailureCaption + ": " + text + "\n";
  for (size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) {
    size_t line = p + head.size();
    std::string list = log.substr(line, log.find('\n', line) - line);
    std::vector<int> channels;
    for (size_t at = list.find("CH "); at != std::string::npos; at = list.find("CH ", at + 1))
      channels.push_back(std::atoi(list.c_str() + at + 3));
    boxes.push_back(channels);
  }
  return boxes;
}

// Sixteen servers that cannot be found: never more than one box on the screen, and every channel
// named once. A channel that fails again once its box is closed is shown again.
TEST_F(Dispatch, SixteenFailedConnectsShowOneBoxAtATime) {
  CViewerDlg dlg;
  g_UiReady = 1;
  for (int c = 0; c < kChannels; ++c) dlg.ChannelAt(c).Want(KIND_CONTROL);
  auto visibleBoxes = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && qobject_cast<QMessageBox*>(w)) ++n;
    return n;
  };
  // Each failure arrives as its own message, as the connect threads post them.
  int delivered = 0;
  for (int c = 0; c < kChannels; ++c)
    QTimer::singleShot(20 * c, [&dlg, &delivered, c] {
      dlg.OnControlState(CONN_FAILED, c);
      ++delivered;
    });
  int most = 0, seen = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    int n = visibleBoxes();
    most = std::max(most, n);
    // A box is closed once it has been up for a while, as a user would.
    if (n > 0 && ++seen % 8 == 0)
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  watch.start(25);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(PumpUntil([&] { return delivered == kChannels && visibleBoxes() == 0 && !dlg.FailureBoxesPending(); },
                        20000));
  // The same failure again after its box has gone: shown again.
  dlg.OnControlState(CONN_FAILED, 7);
  EXPECT_TRUE(PumpUntil([&] { return visibleBoxes() == 0 && !dlg.FailureBoxesPending(); }, 5000));
  g_UiReady = 0;
  dlg.ShowConnectionFailure(7, KIND_CONTROL, kServerNotFoundMessage);  // not ready: silent
  std::string err = testing::internal::GetCapturedStderr();
  watch.stop();
  EXPECT_EQ(most, 1) << err;
  std::vector<std::vector<int>> boxes = BoxesOf(err, kServerNotFoundMessage);
  std::vector<int> named;
  for (auto& b : boxes) named.insert(named.end(), b.begin(), b.end());
  std::vector<int> want;
  for (int c = 1; c <= kChannels; ++c) want.push_back(c);
  want.push_back(8);
  EXPECT_EQ(named, want) << err;
  EXPECT_EQ(boxes.back(), std::vector<int>{8});
}

}  // namespace
