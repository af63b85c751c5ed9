// The main dialog's commands for the current channel's server, against two simulated servers: the
// frames each message makes the server read (its frame log is the oracle), the refusals and their
// messages, the relay state kept, and the commands of a channel without a connection lost on the way.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>

#include "common/globals.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "shell/camera_commands.h"
#include "tests/shell/dispatch/support.h"

namespace {

using namespace dispatchtest;

constexpr int C = 2;      // the current channel: the simulator's channel 0
constexpr int Other = 5;  // logged in too, never current: the simulator's channel 1

struct Sent {
  std::string code;
  Bytes body;
  bool operator==(const Sent&) const = default;
};

std::string Show(const std::vector<Sent>& frames) {
  std::string s;
  for (const Sent& f : frames) {
    s += f.code + "[";
    for (BYTE b : f.body) s += std::to_string(b) + " ";
    s += "] ";
  }
  return s.empty() ? "nothing" : s;
}

class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitUi();
    std::string pw = ScratchPath("commands-pw");
    std::ofstream(pw) << "pw-commands\n";
    std::string opts = "ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=0,user=op,password-file=" + pw;
    log = new std::string(ScratchPath("commands-sim.log"));
    sim = new SimProcess({opts, opts}, *log);
    ASSERT_TRUE(sim->Ready());
    dlg = new CViewerDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    int simChannel = 0;
    for (int c : {C, Other}) ConnectToSim(*dlg, c, sim->PortsOf(simChannel++), "op", "pw-commands");
    dlg->m_currentChannel = C;
    // Logged in, with the first reports read.
    ASSERT_TRUE(PumpUntil(
        [] {
          for (int c : {C, Other})
            if (!dlg->ChannelAt(c).IsLoggedIn(KIND_CONTROL) || W(c).m_config.loginLevel != 1 || W(c).m_config.quality == 0)
              return false;
          return true;
        },
        20000));
    Sentinel();
  }
  static void TearDownTestSuite() {
    g_UiReady = 0;
    dlg->DestroyWindow();
    delete dlg;
    delete sim;
    delete log;
  }
  void SetUp() override { g_UiReady = 0; }

  static CMPEG4Wnd& W(int c) { return dlg->m_channelWnds[size_t(c)]; }
  static ChannelConfig& Cfg() { return W(C).m_config; }

  // A frame of no effect ("SDC" item 16, stored as the server answers it) that marks a point in the
  // server's log: once its answer is back, everything sent before it has arrived and every answer
  // to it has been acted on.
  static void Sentinel() {
    static int k = 0;
    k = k % 200 + 1;
    const BYTE b[2] = {16, BYTE(k)};
    W(C).m_controlConnection.SendCommand("SDC", b, 2);
    ASSERT_TRUE(PumpUntil([&] { return Cfg().item16 == k; }, 5000)) << "no answer to the marker";
  }
  // What the current channel's server read between the last two markers.
  static std::vector<Sent> Marked() {
    std::vector<Sent> between;
    for (const LogLine& l : ReadSimLog(*log)) {
      if (l.channel != 0 || l.port != "ctrl" || l.dir != "<") continue;
      Bytes body = LoggedBody(l);
      if (l.code == "SDC" && body.size() == 2 && body[0] == 16) {
        last = between;
        between.clear();
        continue;
      }
      between.push_back({l.code, body});
    }
    return last;
  }
  // What the other channel's server read after its login.
  static std::vector<Sent> OtherServerCommands() {
    std::vector<Sent> got;
    for (const LogLine& l : ReadSimLog(*log))
      if (l.channel == 1 && l.port == "ctrl" && l.dir == "<" && l.code != "LGN") got.push_back({l.code, LoggedBody(l)});
    return got;
  }
  // Runs a message through the dialog's window procedure and returns what its server read.
  static std::vector<Sent> Run(UINT message, WPARAM wParam, LPARAM lParam) {
    dlg->WindowProc(message, wParam, lParam);
    Sentinel();
    return Marked();
  }

  static inline std::vector<Sent> last;
  static CViewerDlg* dlg;
  static SimProcess* sim;
  static std::string* log;
};
CViewerDlg* Commands::dlg = nullptr;
SimProcess* Commands::sim = nullptr;
std::string* Commands::log = nullptr;

struct Case {
  const char* name;
  std::function<void()> setup;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<Sent> want;
  const char* box = nullptr;  // the refusal's message box, "caption: text"
};

void RunCases(const std::vector<Case>& cases, std::function<std::vector<Sent>(UINT, WPARAM, LPARAM)> run) {
  for (const Case& c : cases) {
    if (c.setup) c.setup();
    g_UiReady = c.box ? 1 : 0;
    BoxWatcher boxes;
    std::vector<Sent> got = run(c.message, c.wParam, c.lParam);
    g_UiReady = 0;
    EXPECT_EQ(Show(got), Show(c.want)) << c.name;
    if (c.box) {
      ASSERT_EQ(boxes.seen.size(), 1u) << c.name;
      EXPECT_EQ(boxes.seen[0], std::string("Dorurur Idodu Dorave Vivozi: ") + c.box) << c.name;
    } else {
      EXPECT_TRUE(boxes.seen.empty()) << c.name << ": " << (boxes.seen.empty() ? "" : boxes.seen[0]);
    }
  }
}

Sent Ptz(Bytes b) { return {"PTZ", std::move(b)}; }
Sent Sdc(Bytes b) { return {"SDC", std::move(b)}; }
Sent Sdm(Bytes b) { return {"SDM", std::move(b)}; }

TEST_F(Commands, PtzPadDirectionsAndTheirStop) {
  std::vector<Case> cases;
  const int directions[] = {20, 33, 23, 34, 21, 35, 22, 36, 41};
  for (int code : directions) cases.push_back({"pad code", nullptr, UM_PTZ_PAD, WPARAM(code), 0, {Ptz({BYTE(code)})}});
  for (int code : {0, 19, 24, 32, 37, 40, 42, 256 + 22})
    cases.push_back({"not a pad code", nullptr, UM_PTZ_PAD, WPARAM(code), 0, {}});
  RunCases(cases, Run);
}

// The pad's own buttons: a press sends the direction, the release the stop.
TEST_F(Commands, PressingAndReleasingThePadsLeftButton) {
  CPTZPadButton& left = dlg->m_padButtons[6];
  dlg->EnablePtzPad();
  left.OnLButtonDown(MK_LBUTTON, CPoint(5, 5));
  left.OnLButtonUp(0, CPoint(5, 5));
  PumpUntil([] { return false; }, 200);  // the posted messages
  Sentinel();
  EXPECT_EQ(Show(Marked()), Show({Ptz({22}), Ptz({41})}));
}

TEST_F(Commands, PtzPanelButtons) {
  auto relays = [](BYTE v) { return [v] { dlg->m_relayOutputs[C] = v; }; };
  std::vector<Case> cases = {
      // Preset and tour functions: the chosen preset and number (none chosen: 0), pressed or not.
      {"Move", nullptr, UM_PTZ_BUTTON, 0, 0, {Ptz({'K', 0, 0})}},
      {"Del", nullptr, UM_PTZ_BUTTON, 1, 1, {Ptz({'h', 0, 0})}},
      {"Save", nullptr, UM_PTZ_BUTTON, 2, 0, {Ptz({'J', 0, 0})}},
      {"Pattern", nullptr, UM_PTZ_BUTTON, 3, 0, {Ptz({'k', 0, 0})}},
      {"Swing", nullptr, UM_PTZ_BUTTON, 4, 1, {Ptz({'O', 0, 0})}},
      {"Group", nullptr, UM_PTZ_BUTTON, 5, 0, {Ptz({'P', 0, 0})}},
      {"zoom + pressed", nullptr, UM_PTZ_BUTTON, 6, 1, {Ptz({24})}},
      {"zoom + released", nullptr, UM_PTZ_BUTTON, 6, 0, {Ptz({45})}},
      {"zoom - pressed", nullptr, UM_PTZ_BUTTON, 7, 1, {Ptz({25})}},
      {"zoom - released", nullptr, UM_PTZ_BUTTON, 7, 0, {Ptz({45})}},
      {"focus + pressed", nullptr, UM_PTZ_BUTTON, 8, 1, {Ptz({26})}},
      {"focus - pressed", nullptr, UM_PTZ_BUTTON, 9, 1, {Ptz({27})}},
      {"focus released", nullptr, UM_PTZ_BUTTON, 9, 0, {Ptz({47})}},
      {"iris + pressed", nullptr, UM_PTZ_BUTTON, 10, 1, {Ptz({28})}},
      {"iris - pressed", nullptr, UM_PTZ_BUTTON, 11, 1, {Ptz({29})}},
      {"iris released", nullptr, UM_PTZ_BUTTON, 10, 0, {Ptz({49})}},
      // Relay outputs 1-4 are bits 0-3 of the channel's relay byte.
      {"output 3 on", relays(0x01), UM_PTZ_BUTTON, 14, 1, {Ptz({'j', 0x05})}},
      {"output 3 off", relays(0x05), UM_PTZ_BUTTON, 14, 0, {Ptz({'j', 0x01})}},
      {"output 1 on", relays(0x00), UM_PTZ_BUTTON, 12, 1, {Ptz({'j', 0x01})}},
      {"output 4 on", relays(0x03), UM_PTZ_BUTTON, 15, 1, {Ptz({'j', 0x0B})}},
      {"output 2 off when off", relays(0x09), UM_PTZ_BUTTON, 13, 0, {Ptz({'j', 0x09})}},
      {"the pick-list keys", nullptr, UM_PTZ_BUTTON, 16, 1, {}},
      {"a kind above 15", nullptr, UM_PTZ_BUTTON, 18, 1, {}},
  };
  RunCases(cases, Run);
}

TEST_F(Commands, TheRelayStateIsStoredAsItIsSent) {
  dlg->m_relayOutputs[C] = 0x01;
  dlg->WindowProc(UM_PTZ_BUTTON, 14, 1);
  EXPECT_EQ(dlg->m_relayOutputs[C], 0x05);  // before the server's report
  Sentinel();
  EXPECT_EQ(dlg->m_relayOutputs[C], 0x05);  // and after it
  dlg->WindowProc(UM_PTZ_BUTTON, 14, 0);
  EXPECT_EQ(dlg->m_relayOutputs[C], 0x01);
  Sentinel();
  EXPECT_EQ(Show(OtherServerCommands()), "nothing") << "only the current channel's server gets commands";
}

TEST_F(Commands, PresetsAndNumbersAreLittleEndian) {
  BYTE b[kPtzBodyMax];
  ASSERT_EQ(PtzButtonBody(PTZ_MOVE, false, 128, 8, 0, b), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{'K', 128, 0}));
  ASSERT_EQ(PtzButtonBody(PTZ_SAVE, true, 0x0102, 8, 0, b), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{'J', 2, 1}));
  ASSERT_EQ(PtzButtonBody(PTZ_GROUP, false, 128, 8, 0, b), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{'P', 8, 0}));
  ASSERT_EQ(PtzButtonBody(PTZ_PATTERN, false, 17, 3, 0, b), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{'k', 3, 0}));
}

TEST_F(Commands, SpeedSlider) {
  std::vector<Case> cases = {
      {"750", nullptr, UM_SLIDER_CHANGED, IDC_SPEED_SLIDER, 750, {Ptz({'i', 0xEE, 0x02})}},
      {"0", nullptr, UM_SLIDER_CHANGED, IDC_SPEED_SLIDER, 0, {Ptz({'i', 0, 0})}},
      {"1000", nullptr, UM_SLIDER_CHANGED, IDC_SPEED_SLIDER, 1000, {Ptz({'i', 0xE8, 0x03})}},
      {"another slider", nullptr, UM_SLIDER_CHANGED, 1017, 20, {}},
  };
  RunCases(cases, Run);
  dlg->WindowProc(UM_SLIDER_CHANGED, IDC_SPEED_SLIDER, 750);
  EXPECT_EQ(dlg->m_speedSliderTip, CString("750"));
  CString shown;
  dlg->m_speedTip.GetText(shown, &dlg->m_speedSlider);
  EXPECT_EQ(shown, CString("750")) << "the slider's own tip shows the position";
  dlg->WindowProc(UM_SLIDER_CHANGED, 1017, 20);
  EXPECT_EQ(dlg->m_speedSliderTip, CString("750"));
  Sentinel();
}

TEST_F(Commands, ImageSettings) {
  // The channel as its server reported it, set before each case.
  auto reported = [](int level, int format, int flip, int direction, int mode, int quality, int bitRate) {
    return [=] {
      Cfg().loginLevel = level;
      Cfg().videoFormat = format;
      Cfg().cameraFlip = flip;
      Cfg().ptDirection = direction;
      Cfg().rateControlMode = mode;
      Cfg().quality = BYTE(quality);
      Cfg().bitRate = WORD(bitRate);
    };
  };
  auto vbr = reported(1, 0, 0, 0, 0, 10, 100);
  auto cbr = reported(1, 1, 1, 1, 1, 10, 100);
  std::vector<Case> cases = {
      {"resolution to D1", vbr, UM_IMAGE_SETTING, 1013, 1, {Sdc({19, 1})}},
      {"resolution as reported", vbr, UM_IMAGE_SETTING, 1013, 0, {}},
      {"resolution back to CIF", cbr, UM_IMAGE_SETTING, 1013, 0, {Sdc({19, 0})}},
      {"camera flip on", vbr, UM_IMAGE_SETTING, 1014, 1, {Sdc({26, 1})}},
      {"camera flip off", cbr, UM_IMAGE_SETTING, 1014, 0, {Sdc({26, 0})}},
      {"camera flip 256 goes as its low byte", vbr, UM_IMAGE_SETTING, 1014, 256, {Sdc({26, 0})}},
      {"pan/tilt reverse", vbr, UM_IMAGE_SETTING, 1015, 1, {Sdc({27, 1})}},
      {"rate control to CBR", vbr, UM_IMAGE_SETTING, 1016, 1, {Sdc({21, 1})}},
      {"rate control as reported", cbr, UM_IMAGE_SETTING, 1016, 1, {}},
      {"quality 5 in VBR", vbr, UM_IMAGE_SETTING, 1017, 5, {Sdc({20, 5})}},
      {"quality as reported", vbr, UM_IMAGE_SETTING, 1017, 10, {}},
      {"quality: the low byte", vbr, UM_IMAGE_SETTING, 1017, 0x105, {Sdc({20, 5})}},
      {"quality 0", vbr, UM_IMAGE_SETTING, 1017, 0, {}, "Invalid image quality configuration."},
      {"quality 32", vbr, UM_IMAGE_SETTING, 1017, 32, {}, "Invalid image quality configuration."},
      {"quality in CBR", cbr, UM_IMAGE_SETTING, 1017, 5, {}, "You can set up the image quality only in a VBR mode."},
      {"bit rate 170 in CBR", cbr, UM_IMAGE_SETTING, 1018, 170, {Sdc({18, 0, 170})}},
      {"bit rate as reported", cbr, UM_IMAGE_SETTING, 1018, 100, {}},
      {"bit rate 171", cbr, UM_IMAGE_SETTING, 1018, 171, {}, "Invalid image bit rate configuration."},
      {"bit rate in VBR", vbr, UM_IMAGE_SETTING, 1018, 50, {}, "You can set up the image bit rate only in a CBR mode."},
      {"resolution 2", vbr, UM_IMAGE_SETTING, 1013, 2, {}, "Invalid video format configuration"},
      {"rate control 2", vbr, UM_IMAGE_SETTING, 1016, 2, {}, "Invalid image rate control mode configuration."},
      {"a guest: before any range", reported(2, 0, 0, 0, 0, 10, 100), UM_IMAGE_SETTING, 1017, 0, {}, "Can't authorized"},
      {"a guest: camera flip", reported(2, 0, 0, 0, 0, 10, 100), UM_IMAGE_SETTING, 1014, 1, {}, "Can't authorized"},
      {"another control id", vbr, UM_IMAGE_SETTING, 1019, 1, {}},
      // Switches are compared as slider positions: a flip the server reports as 2 shows Normal, a
      // direction reported as -1 shows Reverse; choosing what the slider showed sends nothing.
      {"flip reported 2, Normal chosen", reported(1, 0, 2, 0, 0, 10, 100), UM_IMAGE_SETTING, 1014, 0, {}},
      {"flip reported 2, Flip chosen", reported(1, 0, 2, 0, 0, 10, 100), UM_IMAGE_SETTING, 1014, 1, {Sdc({26, 1})}},
      {"direction reported -1, Reverse chosen", reported(1, 0, 0, -1, 0, 10, 100), UM_IMAGE_SETTING, 1015, 1, {}},
      {"direction reported -1, Normal chosen", reported(1, 0, 0, -1, 0, 10, 100), UM_IMAGE_SETTING, 1015, 0,
       {Sdc({27, 0})}},
      {"resolution reported 3, D1 chosen", reported(1, 3, 0, 0, 0, 10, 100), UM_IMAGE_SETTING, 1013, 1, {}},
  };
  RunCases(cases, Run);
  vbr();
}

TEST_F(Commands, ARefusalWithoutTheWindowsUpIsSilent) {
  Cfg().loginLevel = 2;
  g_UiReady = 0;
  BoxWatcher boxes;
  EXPECT_EQ(W(C).SetVideoFormat(1), 0);
  EXPECT_TRUE(boxes.seen.empty());
  Cfg().loginLevel = 1;
  EXPECT_EQ(W(C).SetVideoFormat(1), 1);
  Sentinel();
}

TEST_F(Commands, MotionSwitchesAndSensitivity) {
  std::vector<Case> cases = {
      {"detection on", nullptr, UM_MOTION_DETECTION_ON, 0, 0, {Sdm({0x40, 1})}},
      {"detection off", nullptr, UM_MOTION_DETECTION_OFF, 0, 0, {Sdm({0x40, 0})}},
      {"tracking on", nullptr, UM_MOTION_TRACKING_ON, 0, 0, {Sdm({0x40, 2})}},
      {"tracking off", nullptr, UM_MOTION_TRACKING_OFF, 0, 0, {Sdm({0x40, 0})}},
      {"sensitivity 0", nullptr, UM_MOTION_SENSITIVITY, 0, 0, {{"SMI", {7, 40, 80, 10}}}},
      {"sensitivity 3", nullptr, UM_MOTION_SENSITIVITY, 3, 0, {{"SMI", {4, 24, 36, 4}}}},
      {"sensitivity 7", nullptr, UM_MOTION_SENSITIVITY, 7, 0, {{"SMI", {0, 8, 4, 1}}}},
      {"sensitivity 8", nullptr, UM_MOTION_SENSITIVITY, 8, 0, {}},
  };
  RunCases(cases, Run);
  EXPECT_EQ(Cfg().motionMode.load(), 0);  // the server's answer to the last switch
}

TEST_F(Commands, EditingTheMotionAreaWithoutAChangeSendsTheSameMask) {
  MotionMask mask;
  for (int i = 0; i < 54; ++i) mask.bytes[i] = BYTE(i * 37 + 5) & ~(i % 3 == 1 ? 1 : 0);
  mask.bytes[3 * 6 + 1] = 0x01;  // the bit beside cell 14: cell 14 once sent back
  Cfg().motionMask = mask;
  Cfg().cameraFlip = 1;
  EXPECT_EQ(Show(Run(UM_MOTION_AREA_EDIT_ON, 0, 0)), "nothing");
  EXPECT_EQ(dlg->m_motionAreaEditing[C], 1);
  EXPECT_EQ(W(C).m_motionEditState.load(), 0);
  EXPECT_EQ(Cfg().cameraFlip.load(), 0) << "shown unflipped while editing";
  MotionMask during = Cfg().motionMask.Get();
  EXPECT_EQ(Bytes(during.bytes, during.bytes + 54), Bytes(54, 0)) << "no motion outlines while editing";
  // A second begin must not take the emptied mask for the one to restore.
  EXPECT_EQ(Show(Run(UM_MOTION_AREA_EDIT_ON, 0, 0)), "nothing");

  Bytes want(1, 'A');
  want.insert(want.end(), mask.bytes, mask.bytes + 54);
  want[1 + 3 * 6 + 1] = 0x02;
  EXPECT_EQ(Show(Run(UM_MOTION_AREA_EDIT_OFF, 0, 0)), Show({Sdm(want)}));
  EXPECT_EQ(dlg->m_motionAreaEditing[C], 0);
  EXPECT_EQ(Cfg().cameraFlip.load(), 1);
  MotionMask after = Cfg().motionMask.Get();  // the server's answer
  EXPECT_EQ(Bytes(after.bytes, after.bytes + 54), Bytes(want.begin() + 1, want.end()));
  // No edit under way: nothing to apply.
  EXPECT_EQ(Show(Run(UM_MOTION_AREA_EDIT_OFF, 0, 0)), "nothing");
  EXPECT_EQ(Cfg().cameraFlip.load(), 1);
}

// A mode report from the server cancels an edit: the mask and the flip come back. A report outside
// an edit leaves them as the server last gave them.
TEST_F(Commands, AModeReportCancelsAnEditAndOnlyAnEdit) {
  MotionMask mask;
  mask.bytes[10] = 0xF0;
  Cfg().motionMask = mask;
  Cfg().cameraFlip = 1;
  dlg->WindowProc(UM_MOTION_AREA_EDIT_ON, 0, 0);
  Reply(*dlg, C, "RSM", {64, 1});
  EXPECT_EQ(dlg->m_motionAreaEditing[C], 0);
  EXPECT_EQ(W(C).m_motionEditState.load(), 2);
  EXPECT_EQ(Cfg().motionMask.Get().bytes[10], 0xF0);
  EXPECT_EQ(Cfg().cameraFlip.load(), 1);
  MotionMask other;
  other.bytes[20] = 0x0F;
  Cfg().motionMask = other;
  Cfg().cameraFlip = 0;
  Reply(*dlg, C, "RSM", {64, 1});
  EXPECT_EQ(Cfg().motionMask.Get().bytes[20], 0x0F);
  EXPECT_EQ(Cfg().motionMask.Get().bytes[10], 0);
  EXPECT_EQ(Cfg().cameraFlip.load(), 0);
  Reply(*dlg, C, "RSM", {64, 0});
}

// The motion area drawn with the mouse on the pane is the mask the server gets, also when the pane
// changes size half way (a layout or full-screen change).
TEST_F(Commands, TheMotionAreaDrawnWithTheMouseIsSent) {
  CMPEG4Wnd& w = W(C);
  Cfg().motionMask = MotionMask{};
  w.m_pictureWidth = 720;  // as after the first picture
  w.m_pictureHeight = 576;
  CRect pane = PaneRect(C);
  w.SetWindowPos(nullptr, pane.left, pane.top, pane.Width(), pane.Height(), SWP_NOZORDER);
  dlg->WindowProc(UM_MOTION_AREA_EDIT_ON, 0, 0);
  auto at = [&](int column, int row) {
    CRect r;
    w.GetClientRect(&r);
    return MAKELPARAM(unsigned((column * 32 + 16) * r.Width() / 720), unsigned((row * 32 + 16) * r.Height() / 576));
  };
  // A left drag along row 5 from cell 2 to cell 8.
  w.WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, at(2, 5));
  for (int c = 2; c <= 8; ++c) w.WindowProc(WM_MOUSEMOVE, MK_LBUTTON, at(c, 5));
  w.WindowProc(WM_LBUTTONUP, 0, at(8, 5));
  // Row 9 whole, by a drag from the first cell to the last.
  w.WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, at(0, 9));
  for (int c = 0; c <= 22; ++c) w.WindowProc(WM_MOUSEMOVE, MK_LBUTTON, at(c, 9));
  // The pane grows to twice its size.
  w.SetWindowPos(nullptr, 0, 0, pane.Width() * 2, pane.Height() * 2, SWP_NOZORDER | SWP_NOMOVE);
  // A click on cell 4 of row 5 takes it out again; a right drag takes cells 10-12 of row 9 out.
  w.WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, at(4, 5));
  w.WindowProc(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 9));
  for (int c = 10; c <= 12; ++c) w.WindowProc(WM_MOUSEMOVE, MK_RBUTTON, at(c, 9));
  w.WindowProc(WM_RBUTTONUP, 0, at(12, 9));
  PumpUntil([] { return false; }, 50);
  std::vector<Sent> got = Run(UM_MOTION_AREA_EDIT_OFF, 0, 0);
  w.SetWindowPos(nullptr, pane.left, pane.top, pane.Width(), pane.Height(), SWP_NOZORDER);

  Bytes want(55, 0);
  want[0] = 'A';
  auto put = [&](int column, int row) {
    int byte = column < 8 ? 0 : column < 15 ? 1 : 2;
    int bit = column < 8 ? 7 - column : column < 15 ? 15 - column : 22 - column;
    want[size_t(1 + 3 * row + byte)] |= BYTE(1u << bit);
  };
  for (int c = 2; c <= 8; ++c)
    if (c != 4) put(c, 5);
  for (int c = 0; c <= 22; ++c)
    if (c < 10 || c > 12) put(c, 9);
  EXPECT_EQ(Show(got), Show({Sdm(want)}));
}

// The commands of a current channel whose control connection is closed are lost on the way, and
// only that: the relay state takes the switch as it is sent, and the motion area is begun and
// applied as on any channel. No other server gets them.
TEST_F(Commands, TheCommandsOfAChannelWithoutAConnectionAreLost) {
  constexpr int N = 9;  // never connected
  CMPEG4Wnd& w = W(N);
  ASSERT_FALSE(dlg->ChannelAt(N).IsActive(KIND_CONTROL));
  w.m_config.loginLevel = 1;  // as a channel keeps it from its last login
  w.m_config.rateControlMode = 0;
  dlg->m_relayOutputs[N] = 0x01;
  dlg->m_currentChannel = N;
  struct Msg {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } messages[] = {{UM_PTZ_PAD, 22, 0},
                  {UM_PTZ_PAD, 41, 0},
                  {UM_PTZ_BUTTON, 0, 0},
                  {UM_PTZ_BUTTON, 6, 1},
                  {UM_PTZ_BUTTON, 14, 1},
                  {UM_SLIDER_CHANGED, IDC_SPEED_SLIDER, 300},
                  {UM_IMAGE_SETTING, 1013, 1},
                  {UM_MOTION_DETECTION_ON, 0, 0},
                  {UM_MOTION_TRACKING_OFF, 0, 0},
                  {UM_MOTION_SENSITIVITY, 2, 0},
                  {UM_MOTION_AREA_EDIT_ON, 0, 0}};
  g_UiReady = 1;
  BoxWatcher boxes;
  for (const Msg& m : messages) dlg->WindowProc(m.message, m.wParam, m.lParam);
  EXPECT_EQ(dlg->m_relayOutputs[N], 0x05) << "output 3 switched on, stored first";
  EXPECT_EQ(dlg->m_motionAreaEditing[N], 1);
  EXPECT_EQ(w.m_motionEditState.load(), 0);
  dlg->WindowProc(UM_MOTION_AREA_EDIT_OFF, 0, 0);
  EXPECT_EQ(dlg->m_motionAreaEditing[N], 0);
  EXPECT_EQ(w.m_motionEditState.load(), 1);
  g_UiReady = 0;
  EXPECT_TRUE(boxes.seen.empty());
  dlg->m_currentChannel = C;
  w.m_config.loginLevel = 0;
  Sentinel();
  EXPECT_EQ(Show(Marked()), "nothing");
}

// An edit ends by applying the area, whatever the login says: the area goes out on the control
// connection as it stands, and is the channel's mask from then on.
TEST_F(Commands, AnEditEndedAfterTheLoginFlagWasClearedIsApplied) {
  MotionMask mask;
  mask.bytes[30] = 0x81;
  Cfg().motionMask = mask;
  Cfg().cameraFlip = 1;
  W(C).m_pictureWidth = 720;
  W(C).m_pictureHeight = 576;
  CRect pane = PaneRect(C);
  W(C).SetWindowPos(nullptr, pane.left, pane.top, pane.Width(), pane.Height(), SWP_NOZORDER);
  dlg->WindowProc(UM_MOTION_AREA_EDIT_ON, 0, 0);
  W(C).WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));  // cell 0 of row 0 into the area
  dlg->OnLoginResult(C, KIND_CONTROL, LoginResult::kEnded);
  std::vector<Sent> got = Run(UM_MOTION_AREA_EDIT_OFF, 0, 0);
  dlg->OnLoginResult(C, KIND_CONTROL, LoginResult::kAcceptedWithBody);
  Bytes want(55, 0);
  want[0] = 'A';
  want[1] = 0x80;
  want[1 + 30] = 0x81;
  EXPECT_EQ(Show(got), Show({Sdm(want)}));
  EXPECT_EQ(dlg->m_motionAreaEditing[C], 0);
  EXPECT_EQ(W(C).m_motionEditState.load(), 1);
  EXPECT_EQ(Cfg().cameraFlip.load(), 1);
  EXPECT_EQ(Cfg().motionMask.Get().bytes[0], 0x80);
}

// The on-screen-text switches: on, all sixteen panes take the five options from the settings (a
// fresh settings file gets their defaults written); off clears every pane's master switch.
TEST_F(Commands, OnScreenTextSwitches) {
  // The dialog's initialisation switched them on, with the defaults written.
  PumpUntil([] { return false; }, 100);
  std::ifstream ini(SettingsFilePath());
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  for (const char* line : {"DateTime=dword:1", "Function=dword:1", "FrameRate=dword:0", "CameraName=dword:1",
                           "ConnectUser=dword:1"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  ASSERT_TRUE(WriteNumberSetting("DateTime", 0));
  ASSERT_TRUE(WriteNumberSetting("FrameRate", 1));
  dlg->WindowProc(UM_OSD_OFF, 0, 0);
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(W(c).m_osdOn.load(), 0) << c;
  dlg->WindowProc(UM_OSD_ON, 0, 0);
  for (int c = 0; c < kChannels; ++c) {
    CMPEG4Wnd& w = W(c);
    EXPECT_EQ(w.m_osdOn.load(), 1) << c;
    EXPECT_EQ(w.m_osdDateTime.load(), 0) << c;
    EXPECT_EQ(w.m_osdFrameRate.load(), 1) << c;
    EXPECT_EQ(w.m_osdStatus.load(), 1) << c;
    EXPECT_EQ(w.m_osdCameraName.load(), 1) << c;
    EXPECT_EQ(w.m_osdConnectUser.load(), 1) << c;
  }
}

}  // namespace
