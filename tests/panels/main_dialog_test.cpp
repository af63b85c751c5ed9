// The panels in the real main dialog: made at initialisation, one shown at a time as the tab
// headers are clicked, brought up to date for a channel by UM_REFRESH_PANELS, driven by the
// replies, and their messages reaching the main dialog's window procedure.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>

#include "common/globals.h"
#include "common/messages.h"
#include "tests/panels/panel_support.h"
#include "tests/shell/dispatch/fake_channel.h"

using namespace paneltest;

namespace {

// The main dialog on fake channels, with the private messages its window procedure saw.
class RecordingDlg : public CViewerDlg {
 public:
  RecordingDlg() : CViewerDlg(nullptr, dispatchtest::FakeChannels()) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) seen.push_back({message, wParam, lParam});
    return CViewerDlg::WindowProc(message, wParam, lParam);
  }
  bool Saw(UINT message, WPARAM wParam = 0) const {
    for (const Msg& m : seen)
      if (m.message == message && m.wParam == wParam) return true;
    return false;
  }
  std::vector<Msg> seen;
};

// One dialog for the suite: sixteen channel windows take a while to come and go.
class MainDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitPanels();
    PointerAway();
    dlg = new RecordingDlg();
    dlg->m_firstPaint = FALSE;  // no start-up password here
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    dlg->ShowWindow(SW_SHOW);
    ASSERT_TRUE(WaitFor([] { return dlg->IsWindowVisible(); }, 3000));
    Pump(300);
  }
  static void TearDownTestSuite() {
    dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
  }
  void TearDown() override { PointerAway(); }

  static CPanelDlg* PanelOfTab(int tab) {
    CPanelDlg* p[TAB_HEADER_COUNT] = {&dlg->m_generalPanel, &dlg->m_recordPanel, &dlg->m_imagePanel,
                                      &dlg->m_ptzPanel,     &dlg->m_ioPanel,     &dlg->m_audioPanel,
                                      &dlg->m_motionDetectionPanel, &dlg->m_motionTrackingPanel};
    return p[tab];
  }
  static bool OnlyShown(int tab) {
    for (int i = 0; i < TAB_HEADER_COUNT; ++i)
      if (bool(PanelOfTab(i)->IsWindowVisible()) != (i == tab)) return false;
    return true;
  }

  // The channel logged in to its fake server; and disconnected again.
  static ::testing::AssertionResult ConnectControl(int c) {
    if (!dispatchtest::LogInThroughFake(*dlg, c))
      return ::testing::AssertionFailure() << "channel " << c << " did not log in";
    return ::testing::AssertionSuccess();
  }
  static bool CloseControl(int c) { return dispatchtest::DisconnectThroughFake(*dlg, c); }

  static RecordingDlg* dlg;
};
RecordingDlg* MainDialog::dlg = nullptr;

TEST_F(MainDialog, MakesEveryPanelAndShowsTheGeneralOneFirst) {
  for (int i = 0; i < TAB_HEADER_COUNT; ++i) ASSERT_TRUE(PanelOfTab(i)->GetSafeHwnd()) << i;
  dlg->SendMessage(UM_SHOW_GENERAL_PANEL);
  EXPECT_TRUE(OnlyShown(TAB_GENERAL));
  // As initialisation leaves them: on-screen texts on, the PTZ, Audio, Record and motion keys off.
  EXPECT_TRUE(WaitShows(&dlg->m_generalPanel.Key(CTabGeneralButtons::kOsd), 172));
  EXPECT_FALSE(dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kMove].IsWindowEnabled());
  EXPECT_FALSE(dlg->m_audioPanel.m_buttons[0].IsWindowEnabled());
  EXPECT_FALSE(dlg->m_recordPanel.m_buttons[0].IsWindowEnabled());
  EXPECT_FALSE(dlg->m_motionTrackingPanel.m_button.IsWindowEnabled());
}

// A click on a header shows its panel alone; the other headers show their normal pictures.
TEST_F(MainDialog, TabHeadersShowOnePanelAtATime) {
  for (int tab : {TAB_RECORD, TAB_IMAGE, TAB_PTZ, TAB_IO, TAB_AUDIO, TAB_MOTION_DETECTION, TAB_MOTION_TRACKING,
                  TAB_GENERAL, TAB_AUDIO, TAB_IO}) {
    SCOPED_TRACE(tab);
    ClickCentre(dlg->m_tabHeaders[tab]);
    EXPECT_TRUE(WaitFor([&] { return OnlyShown(tab); }));
    for (int i = 0; i < TAB_HEADER_COUNT; ++i)
      EXPECT_EQ(bool(dlg->m_tabHeaders[i]->IsSelected()), i == tab) << "header " << i;
    EXPECT_TRUE(dlg->Saw(kTabHeaderSpecs[tab].message));
  }
}

// The panels post to the main dialog; the pick-list requests come back to the PTZ panel.
TEST_F(MainDialog, PanelMessagesReachTheWindowProcedure) {
  dlg->SendMessage(UM_SHOW_GENERAL_PANEL);
  dlg->seen.clear();
  ClickCentre(&dlg->m_generalPanel.Key(CTabGeneralButtons::kDisconnectAll));
  EXPECT_TRUE(WaitFor([] { return dlg->Saw(UM_DISCONNECT_ALL); }));

  dlg->SendMessage(UM_SHOW_PTZ_PANEL);
  dlg->EnablePtzPanelButtons();
  ClickCentre(&dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kPresetList]);
  EXPECT_TRUE(WaitFor([] { return dlg->Saw(UM_SHOW_PRESET_LIST); }));
  EXPECT_TRUE(WaitFor([] { return dlg->m_ptzPanel.m_presetList.IsWindowVisible(); }));
  ClickAt(&dlg->m_ptzPanel, 640, 60);
  EXPECT_TRUE(WaitFor([] { return !dlg->m_ptzPanel.m_presetList.IsWindowVisible(); }));
  dlg->m_ptzPanel.DisableButtons();
}

// A key or slider does not ask whether the current channel is connected: what it posts reaches the
// main dialog, which decides (the main dialog keeps them disabled while the channel is not
// connected; here they are enabled by hand). A slider let go where it already stood posts too.
TEST_F(MainDialog, KeysAndSlidersPostWhateverTheChannel) {
  const int c = 11;
  dlg->m_currentChannel = c;
  ASSERT_FALSE(dlg->ChannelAt(c).IsLoggedIn(KIND_CONTROL));
  struct Row {
    const char* name;
    UINT showPanel;
    std::function<CPanelButton*()> key;  // made usable first
    UINT message;
  };
  const Row rows[] = {
      {"manual recording", UM_SHOW_RECORD_PANEL,
       [] {
         dlg->RecordPanelEnableButtons();
         return &dlg->m_recordPanel.m_buttons[CTabRecordButtons::kRecord];
       },
       UM_MANUAL_RECORD_ON},
      {"listen", UM_SHOW_AUDIO_PANEL,
       [] {
         dlg->m_audioPanel.EnableAudioButtons();
         return &dlg->m_audioPanel.m_buttons[0];
       },
       UM_VOICE_RECV_ON},
      {"motion detection", UM_SHOW_MOTION_DETECTION_PANEL,
       [] {
         dlg->m_motionDetectionPanel.ShowButtonOff(CTabMotionDetectionButtons::kDetection);
         return &dlg->m_motionDetectionPanel.m_buttons[CTabMotionDetectionButtons::kDetection];
       },
       UM_MOTION_DETECTION_ON},
      {"motion tracking", UM_SHOW_MOTION_TRACKING_PANEL,
       [] {
         dlg->m_motionTrackingPanel.m_button.ShowReleased();
         dlg->m_motionTrackingPanel.EnableButton();
         return &dlg->m_motionTrackingPanel.m_button;
       },
       UM_MOTION_TRACKING_ON},
  };
  // The voice request goes nowhere: the channel has no address.
  dlg->m_slots.address[c] = "";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dlg->SendMessage(r.showPanel);
    CPanelButton* key = r.key();
    Pump(50);
    dlg->seen.clear();
    ClickCentre(key);
    PointerAway();
    EXPECT_TRUE(WaitFor([&] { return dlg->Saw(r.message); })) << Describe(dlg->seen);
  }
  // The main dialog refused the recording of a channel without video: the key is disabled again.
  EXPECT_TRUE(WaitFor([] { return !dlg->m_recordPanel.m_buttons[CTabRecordButtons::kRecord].IsWindowEnabled(); }));
  EXPECT_FALSE(dlg->m_channelWnds[c].m_recording);

  // Sliders: the quality slider let go at the position it had, the sensitivity slider moved.
  dlg->SendMessage(UM_SHOW_IMAGE_PANEL);
  CBitmapSlider* quality = dlg->m_imagePanel.Setting(IDC_QUALITY);
  dlg->m_imagePanel.SetSetting(IDC_QUALITY, 12);
  dlg->m_imagePanel.EnableSetting(IDC_QUALITY, TRUE);
  Pump(50);
  dlg->seen.clear();
  RECT q;
  quality->GetClientRect(&q);
  DownAt(quality, quality->ValueToPixel(12), q.bottom / 2);
  Up();
  PointerAway();
  EXPECT_TRUE(WaitFor([] { return dlg->Saw(UM_IMAGE_SETTING, IDC_QUALITY); })) << Describe(dlg->seen);
  EXPECT_EQ(quality->GetPos(), 12);
  EXPECT_EQ(dlg->m_imagePanel.TipText(IDC_QUALITY), CString("12"));

  dlg->SendMessage(UM_SHOW_MOTION_DETECTION_PANEL);
  CBitmapSlider& sensitivity = dlg->m_motionDetectionPanel.m_sensitivity;
  dlg->m_motionDetectionPanel.EnableControls();
  Pump(50);
  dlg->seen.clear();
  RECT s;
  sensitivity.GetClientRect(&s);
  DownAt(&sensitivity, sensitivity.ValueToPixel(sensitivity.GetPos()), s.bottom / 2);
  MoveStraightTo(&sensitivity, sensitivity.ValueToPixel(6), s.bottom / 2);
  Up();
  PointerAway();
  EXPECT_TRUE(WaitFor([] { return dlg->Saw(UM_MOTION_SENSITIVITY, 6); })) << Describe(dlg->seen);
  EXPECT_EQ(sensitivity.GetPos(), 6);

  // Put things back for the other tests.
  dlg->SendMessage(UM_REFRESH_PANELS, c);
  dlg->RecordPanelDisableButtons();
  dlg->AudioPanelDisableAudioButtons();
  dlg->m_currentChannel = 0;
  dlg->SendMessage(UM_SHOW_GENERAL_PANEL);
  Pump(200);
}

// ---- UM_REFRESH_PANELS ----

struct Looks {
  UINT connect;                 // General connect key
  UINT detection, area;         // Motion Detection keys
  bool detectionOn;             // its toggle state follows the look
  bool sensitivityEnabled;
  UINT tracking;                // Motion Tracking key
  bool trackingEnabled;
  int image[6];                 // positions 1013 to 1018
  bool imageEnabled[6];
  int speed;
  bool speedEnabled;
};

struct RefreshRow {
  const char* name;
  std::function<void(CViewerDlg&, int)> setup;
  Looks want;
};

void FullRights(CViewerDlg& d, int c) {
  d.OnLoginResult(c, KIND_VIDEO, LoginResult::kAccepted);
  d.m_channelWnds[size_t(c)].m_config.loginLevel = 1;
}

class Refresh : public MainDialog {
 protected:
  void SetUp() override {
    for (int c = 0; c < kChannels; ++c) {
      ChannelConfig& cfg = dlg->m_channelWnds[size_t(c)].m_config;
      cfg.loginLevel = 0;
      cfg.motionMode = 0;
      dlg->OnLoginResult(c, KIND_VIDEO, LoginResult::kEnded);
      dlg->m_motionAreaEditing[c] = 0;
    }
  }
  void Expect(const Looks& w) {
    EXPECT_TRUE(WaitShows(&dlg->m_generalPanel.Key(CTabGeneralButtons::kConnect), w.connect)) << "connect";
    CTabMotionDetectionDlg& md = dlg->m_motionDetectionPanel;
    EXPECT_TRUE(WaitShows(&md.m_buttons[0], w.detection)) << "detection shows " << ShownOf(&md.m_buttons[0], {535, 536, 537});
    EXPECT_TRUE(WaitShows(&md.m_buttons[1], w.area)) << "area editing";
    EXPECT_EQ(!md.m_buttons[0].IsResting(), w.detectionOn);
    EXPECT_EQ(bool(md.m_sensitivity.IsWindowEnabled()), w.sensitivityEnabled);
    EXPECT_TRUE(WaitShows(&dlg->m_motionTrackingPanel.m_button, w.tracking)) << "tracking";
    EXPECT_EQ(bool(dlg->m_motionTrackingPanel.m_button.IsWindowEnabled()), w.trackingEnabled);
    for (int i = 0; i < 6; ++i) {
      CBitmapSlider* s = dlg->m_imagePanel.Setting(IDC_RESOLUTION + UINT(i));
      EXPECT_EQ(s->GetPos(), w.image[i]) << "image slider " << 1013 + i;
      EXPECT_EQ(bool(s->IsWindowEnabled()), w.imageEnabled[i]) << "image slider " << 1013 + i;
    }
    EXPECT_EQ(dlg->m_speedSlider.GetPos(), w.speed);
    EXPECT_EQ(bool(dlg->m_speedSlider.IsWindowEnabled()), w.speedEnabled);
  }
};

TEST_F(Refresh, EveryPanelShowsTheChannel) {
  const RefreshRow rows[] = {
      {"video logged in at full rights, VBR, motion detection",
       [](CViewerDlg& d, int c) {
         FullRights(d, c);
         ChannelConfig& cfg = d.m_channelWnds[size_t(c)].m_config;
         cfg.videoFormat = 1;
         cfg.cameraFlip = 1;
         cfg.ptDirection = 0;
         cfg.rateControlMode = 0;
         cfg.quality = 17;
         cfg.bitRate = 90;
         cfg.rssItems[0].item38 = 640;
         cfg.motionMode = 1;
       },
       {149, 535, 574, true, true, 581, true, {1, 1, 0, 0, 17, 1}, {true, true, true, true, true, false}, 640, true}},
      {"CBR, motion tracking, area being edited",
       [](CViewerDlg& d, int c) {
         FullRights(d, c);
         ChannelConfig& cfg = d.m_channelWnds[size_t(c)].m_config;
         cfg.videoFormat = 0;
         cfg.cameraFlip = 3;  // only 1 is flipped
         cfg.ptDirection = 2;
         cfg.rateControlMode = 1;
         cfg.quality = 9;
         cfg.bitRate = 150;
         cfg.rssItems[0].item38 = 20;
         cfg.motionMode = 2;
         d.m_motionAreaEditing[c] = 1;
       },
       // The quality slider, off in CBR, keeps the position it had.
       {149, 537, 575, false, true, 582, true, {0, 0, 1, 1, 17, 150}, {true, true, true, true, false, true}, 20, true}},
      {"video not logged in",
       [](CViewerDlg& d, int c) { d.m_channelWnds[size_t(c)].m_config.loginLevel = 1; },
       {149, 536, 573, false, false, 580, false, {0, 0, 0, 0, 1, 1}, {false, false, false, false, false, false}, 0, false}},
      {"logged in without full rights",
       [](CViewerDlg& d, int c) {
         FullRights(d, c);
         d.m_channelWnds[size_t(c)].m_config.loginLevel = 2;
         d.m_channelWnds[size_t(c)].m_config.motionMode = 1;
       },
       {149, 536, 573, true, false, 580, false, {0, 0, 0, 0, 1, 1}, {false, false, false, false, false, false}, 0, false}},
  };
  int channel = 3;
  for (const RefreshRow& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    r.setup(*dlg, channel);
    dlg->SendMessage(UM_REFRESH_PANELS, WPARAM(channel));
    Expect(r.want);
    channel = (channel + 5) % kChannels;  // a channel switch every row
  }
}

// The channel shown before had motion detection on; the next one tracks: detection shows off.
TEST_F(Refresh, TheModeOfTheChannelBeforeDoesNotStay) {
  FullRights(*dlg, 1);
  FullRights(*dlg, 2);
  dlg->m_channelWnds[1].m_config.motionMode = 1;
  dlg->m_channelWnds[2].m_config.motionMode = 2;
  dlg->SendMessage(UM_REFRESH_PANELS, 1);
  EXPECT_TRUE(WaitShows(&dlg->m_motionDetectionPanel.m_buttons[0], 535));
  EXPECT_TRUE(WaitShows(&dlg->m_motionTrackingPanel.m_button, 581));
  dlg->SendMessage(UM_REFRESH_PANELS, 2);
  EXPECT_TRUE(WaitShows(&dlg->m_motionDetectionPanel.m_buttons[0], 537));
  EXPECT_TRUE(dlg->m_motionDetectionPanel.m_buttons[0].IsResting());
  EXPECT_TRUE(WaitShows(&dlg->m_motionTrackingPanel.m_button, 582));
  dlg->SendMessage(UM_REFRESH_PANELS, 1);
  EXPECT_TRUE(WaitShows(&dlg->m_motionTrackingPanel.m_button, 581));
  EXPECT_TRUE(dlg->m_motionTrackingPanel.m_button.IsResting());
}

// A channel whose control connection is in use shows the connect key pressed; one that records,
// the record key pressed.
TEST_F(Refresh, ConnectedAndRecordingChannels) {
  const int c = 6;
  ASSERT_TRUE(ConnectControl(c));
  dlg->m_channelWnds[c].m_recording = 1;
  dlg->RecordPanelEnableButtons();
  dlg->SendMessage(UM_REFRESH_PANELS, c);
  CTabGeneralButtons& connect = dlg->m_generalPanel.Key(CTabGeneralButtons::kConnect);
  EXPECT_TRUE(WaitShows(&connect, 148));
  EXPECT_FALSE(connect.IsResting()) << "a click disconnects";
  EXPECT_TRUE(WaitShows(&dlg->m_recordPanel.m_buttons[0], 264));
  dlg->m_channelWnds[c].m_recording = 0;
  EXPECT_TRUE(CloseControl(c));
  dlg->SendMessage(UM_REFRESH_PANELS, 5);
  EXPECT_TRUE(WaitShows(&connect, 149));
  dlg->RecordPanelDisableButtons();
  Pump(200);
}

// ---- The replies, through the real dispatcher ----

// The motion keys show the mode the server last reported, whichever key switched it: once the
// server reports tracking on, the detection key shows off and a click on it sends detection on;
// once it reports detection on, the tracking key shows off and a click on it sends tracking on.
TEST_F(MainDialog, TheMotionKeysShowTheModeTheServerReported) {
  const int c = 4;
  ASSERT_TRUE(ConnectControl(c));
  dispatchtest::FakeChannel& server = dispatchtest::FakeAt(*dlg, c);
  dlg->m_currentChannel = c;
  dlg->m_channelWnds[c].m_config.loginLevel = 1;
  CTabMotionDetectionButtons& detection = dlg->m_motionDetectionPanel.m_buttons[CTabMotionDetectionButtons::kDetection];
  CTabMotionTrackingButtons& tracking = dlg->m_motionTrackingPanel.m_button;
  // What the server reads on the control connection after a click on the key, its panel shown.
  auto click = [&](UINT showPanel, CPanelButton& key) {
    const size_t before = server.Codes(KIND_CONTROL).size();
    dlg->SendMessage(showPanel);
    ClickCentre(&key);
    PointerAway();
    WaitFor([&] { return server.Codes(KIND_CONTROL).size() > before; }, 3000);
    std::string got;
    size_t n = 0;
    for (const dispatchtest::FakeChannel::Sent& f : server.sent) {
      if (f.kind != KIND_CONTROL || n++ < before) continue;
      got += f.code + "[";
      for (BYTE b : f.body) got += std::to_string(b) + " ";
      got += "] ";
    }
    return got;
  };

  dispatchtest::Reply(*dlg, c, "RSM", {64, 1});
  EXPECT_TRUE(WaitShows(&detection, 535));
  dispatchtest::Reply(*dlg, c, "RSM", {64, 2});
  EXPECT_TRUE(WaitShows(&detection, 537)) << "detection shows " << ShownOf(&detection, {535, 536, 537});
  EXPECT_TRUE(detection.IsResting());
  EXPECT_TRUE(WaitShows(&tracking, 582));
  EXPECT_EQ(click(UM_SHOW_MOTION_DETECTION_PANEL, detection), "SDM[64 1 ] ");

  dispatchtest::Reply(*dlg, c, "RSM", {64, 1});
  EXPECT_TRUE(WaitShows(&tracking, 581)) << "tracking shows " << ShownOf(&tracking, {579, 580, 581, 582});
  EXPECT_TRUE(tracking.IsResting());
  EXPECT_TRUE(WaitShows(&detection, 535));
  EXPECT_EQ(click(UM_SHOW_MOTION_TRACKING_PANEL, tracking), "SDM[64 2 ] ");

  // Put things back for the other tests.
  dispatchtest::Reply(*dlg, c, "RSM", {64, 0});
  dlg->m_channelWnds[c].m_config.loginLevel = 0;
  EXPECT_TRUE(CloseControl(c));
  dlg->SendMessage(UM_REFRESH_PANELS, c);
  dlg->SendMessage(UM_SHOW_GENERAL_PANEL);
  Pump(200);
}

TEST_F(MainDialog, RepliesShowOnThePanels) {
  const int c = 0;
  dlg->m_currentChannel = c;
  // Relay outputs 1 and 3 on: green on the I/O panel, pressed on the PTZ panel.
  dispatchtest::Reply(*dlg, c, "SCF", {'g', 0x05, 0});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dlg->m_ioPanel.IndicatorColor(c, 8 + i), (i == 0 || i == 2) ? RGB(0, 255, 0) : RGB(150, 150, 150)) << i;
  EXPECT_FALSE(dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kOutput1].IsResting());
  EXPECT_TRUE(dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kOutput2].IsResting());
  // Sensor inputs 2 and 8 of another channel: red there.
  dispatchtest::Reply(*dlg, 9, "SCF", {'f', 0x82, 0});
  EXPECT_EQ(dlg->m_ioPanel.IndicatorColor(9, 1), RGB(255, 0, 0));
  EXPECT_EQ(dlg->m_ioPanel.IndicatorColor(9, 7), RGB(255, 0, 0));
  EXPECT_EQ(dlg->m_ioPanel.IndicatorColor(9, 0), RGB(150, 150, 150));
  // Full rights bring the PTZ keys up.
  dispatchtest::Reply(*dlg, c, "RSU", {1});
  EXPECT_TRUE(dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kMove].IsWindowEnabled());
  EXPECT_TRUE(WaitShows(&dlg->m_ptzPanel.m_buttons[CTabPTZButtons::kMove], 288));
  // CBR: the bit rate slider at the channel's rate, the quality slider off.
  dispatchtest::Reply(*dlg, c, "RSC", {18, 0, 77});
  dispatchtest::Reply(*dlg, c, "RSC", {21, 1});
  EXPECT_EQ(dlg->m_imagePanel.Setting(IDC_RATE_CONTROL)->GetPos(), 1);
  EXPECT_EQ(dlg->m_imagePanel.Setting(IDC_BIT_RATE)->GetPos(), 77);
  EXPECT_TRUE(dlg->m_imagePanel.Setting(IDC_BIT_RATE)->IsWindowEnabled());
  EXPECT_FALSE(dlg->m_imagePanel.Setting(IDC_QUALITY)->IsWindowEnabled());
  // Motion detection on for the current channel.
  dispatchtest::Reply(*dlg, c, "RSM", {64, 1});
  EXPECT_TRUE(WaitShows(&dlg->m_motionDetectionPanel.m_buttons[0], 535));
  EXPECT_TRUE(dlg->m_motionDetectionPanel.m_sensitivity.IsWindowEnabled());
  // The channel's control connection failing turns its squares grey.
  dlg->OnControlState(CONN_FAILED, 9);
  EXPECT_EQ(dlg->m_ioPanel.IndicatorColor(9, 1), RGB(150, 150, 150));
  // Put things back for the other tests.
  dispatchtest::Reply(*dlg, c, "SCF", {'g', 0, 0});
  dlg->m_ptzPanel.DisableButtons();
  dlg->m_channelWnds[c].m_config.loginLevel = 0;
  dlg->m_channelWnds[c].m_config.motionMode = 0;
  dlg->SendMessage(UM_REFRESH_PANELS, c);
}

}  // namespace
