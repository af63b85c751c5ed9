// The channel window's own behaviour: the frame-rate sample, the reconnect ticks, the end of an
// alarm recording, clicks that make a pane current, and the idle pane's painting.
#include <QImage>
#include <QWidget>
#include <vector>

#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "common/globals.h"
#include "tests/shell/dispatch/fake_channel.h"

namespace {

using namespace dispatchtest;

// The main dialog, with the messages its window procedure saw. Channel 6 is a fake.
class RecordingDlg : public CViewerDlg {
 public:
  RecordingDlg() : CViewerDlg(nullptr, FakeChannels({6})) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER || message == WM_LBUTTONDOWN) seen.push_back({message, wParam});
    return CViewerDlg::WindowProc(message, wParam, lParam);
  }
  struct Seen {
    UINT message;
    WPARAM wParam;
  };
  std::vector<Seen> seen;
  bool Saw(UINT message, WPARAM wParam) const {
    for (const Seen& s : seen)
      if (s.message == message && s.wParam == wParam) return true;
    return false;
  }
};

// One dialog for the whole suite (each test uses channels of its own): taking sixteen panes with
// their display threads down takes seconds.
class ChannelWnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitUi();
    dlg = new RecordingDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
  }
  static void TearDownTestSuite() {
    dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
  }
  CMPEG4Wnd& W(int c) { return dlg->m_channelWnds[size_t(c)]; }
  static RecordingDlg* dlg;
};
RecordingDlg* ChannelWnd::dlg = nullptr;

TEST_F(ChannelWnd, FrameRateIsTheMeanOfTheLastFourSeconds) {
  CMPEG4Wnd& w = W(2);
  const int want[] = {7, 15, 22, 30, 30};
  for (int expected : want) {
    w.m_frameCount = 30;
    w.OnTimer(TIMER_FPS_SAMPLE);
    EXPECT_EQ(w.m_fps.load(), expected);
    EXPECT_EQ(w.m_frameCount.load(), 0);
  }
}

TEST_F(ChannelWnd, ReconnectTickConnectsToTheSlotUnlessInUse) {
  Peer server;
  int c = 4;
  dlg->m_slots.address[c] = "127.0.0.1";
  dlg->m_slots.controlPort[c] = DWORD(server.port());
  dlg->ChannelAt(c).Want(KIND_CONTROL);
  W(c).OnTimer(TIMER_CONTROL_RECONNECT);
  ASSERT_TRUE(server.Accept(3000, false));
  ASSERT_TRUE(W(c).m_controlConnection.IsActive());
  // In use: the tick only kills itself.
  W(c).OnTimer(TIMER_CONTROL_RECONNECT);
  EXPECT_FALSE(server.Accept(700, false));
  W(c).m_controlConnection.Close();
  EXPECT_TRUE(PumpUntil([&] { return !W(c).m_controlConnection.IsActive(); }, 5000));
}

TEST_F(ChannelWnd, SensorAlarmTimerSwitchesItsRelayOffAndEndsTheAlarmHold) {
  int c = 6;
  // Connected, not logged in; the server reports relays 1, 2 and 4 on.
  FakeChannel& server = FakeAt(*dlg, c);
  server.loginAnswer[KIND_CONTROL] = FakeChannel::Login::Ignore;
  ASSERT_TRUE(ConnectThroughFake(*dlg, c));
  ASSERT_TRUE(dlg->ChannelAt(c).IsActive(KIND_CONTROL));
  server.Say(KIND_CONTROL, "SCF", {'g', 0x0B, 0});
  ASSERT_TRUE(PumpUntil([&] { return dlg->RelayOutputs(c) == 0x0B; }, 3000));
  const size_t before = server.sent.size();
  dlg->m_sensorList[c].output = 1;
  W(c).m_alarmRecording = 1;
  W(c).OnTimer(TIMER_SENSOR_RECORD);
  EXPECT_EQ(W(c).m_alarmRecording.load(), 0);
  dlg->m_sensorList[c].output = 4;  // none: the relay byte goes out unchanged
  W(c).OnTimer(TIMER_SENSOR_RECORD);
  W(c).OnTimer(TIMER_MOTION_DETECTION_RECORD);  // no relay for the motion alarms
  std::vector<FakeChannel::Sent> f(server.sent.begin() + std::ptrdiff_t(before), server.sent.end());
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].code, "PTZ");
  EXPECT_EQ(f[0].body, (Bytes{'j', 0x09}));
  EXPECT_EQ(f[1].body, (Bytes{'j', 0x0B}));
  EXPECT_EQ(dlg->m_relayOutputs[c], 0x0B);
  EXPECT_TRUE(DisconnectThroughFake(*dlg, c));
}

TEST_F(ChannelWnd, AClickMakesThePaneCurrentBeforeTheMainDialogSeesIt) {
  dlg->m_currentChannel = 0;
  W(9).WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(dlg->m_currentChannel, 9);
  ASSERT_TRUE(PumpUntil([&] { return dlg->Saw(UM_REFRESH_PANELS, 9); }, 3000));
  EXPECT_TRUE(dlg->Saw(WM_LBUTTONDOWN, MK_LBUTTON));
  // The main dialog's selection frames the pane and presses its button, and only those.
  EXPECT_TRUE(PumpUntil([&] { return W(9).m_selected == 1; }, 3000));
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(W(c).m_selected.load(), c == 9 ? 1 : 0) << c;
    EXPECT_EQ(dlg->m_channelButtons[size_t(c)].IsPressed(), c == 9 ? TRUE : FALSE) << c;
  }
}

TEST_F(ChannelWnd, IdlePaneShowsBackgroundFrameAndLogo) {
  CMPEG4Wnd& w = W(0);
  dlg->m_currentChannel = 0;
  dlg->SendMessage(WM_LBUTTONDOWN);
  dlg->Widget()->show();
  PumpUntil([] { return false; }, 300);
  QImage pane = w.Widget()->grab().toImage();
  ASSERT_EQ(pane.size(), QSize(273, 220));
  auto rgb = [&](int x, int y) { return pane.pixelColor(x, y).rgb() & 0xFFFFFF; };
  EXPECT_EQ(rgb(0, 0), 0xFF0000u) << "selection frame";
  EXPECT_EQ(rgb(272, 219), 0xFF0000u) << "selection frame";
  EXPECT_EQ(rgb(3, 3), 0x404141u) << "background";
  QImage logo = LoadResourceBitmap(IDB_CHANNEL_LOGO);
  ASSERT_FALSE(logo.isNull());
  int lx = (273 - logo.width()) / 2, ly = (220 - logo.height()) / 2;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {logo.width() / 2, logo.height() / 2},
                                                       {logo.width() - 1, logo.height() - 1}})
    EXPECT_EQ(rgb(lx + x, ly + y), logo.pixelColor(x, y).rgb() & 0xFFFFFF) << x << "," << y;
  // Another pane, not selected: no frame.
  QImage other = W(1).Widget()->grab().toImage();
  EXPECT_EQ(other.pixelColor(0, 0).rgb() & 0xFFFFFF, 0x404141u);
}

}  // namespace
