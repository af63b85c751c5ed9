// Every key of the General, Record, Audio, motion and PTZ panels as a table: its pictures, what a
// press at rest and a press again post, the 500 ms flash, the hover look and the disabled look. The
// keys are driven by the real pointer (xdotool) and what they show is compared with the artwork.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "common/messages.h"
#include "panels/audio_panel.h"
#include "panels/general_panel.h"
#include "panels/motion_detection_panel.h"
#include "panels/motion_tracking_panel.h"
#include "panels/ptz_panel.h"
#include "panels/record_panel.h"
#include "tests/panels/panel_support.h"

using namespace paneltest;

namespace {

enum class Panel { General, Record, Audio, MotionDetection, MotionTracking, Ptz };
enum class Press { Toggle, Flash, Repeat, Held, Opener };

struct KeyCase {
  std::string name;
  Panel panel;
  int kind;
  UINT normal, pressed, hover, disabled;  // hover 0: none; disabled 0: no disabled look
  Press press;
  Msg on;
  Msg off;  // message 0: none
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

Msg M(UINT m, WPARAM w = 0, LPARAM l = 0) { return Msg{m, w, l}; }
const Msg kNone{0, 0, 0};

std::vector<KeyCase> Cases() {
  using P = Panel;
  using X = Press;
  std::vector<KeyCase> v = {
      // General panel.
      {"GeneralConnect", P::General, 0, 150, 148, 147, 0, X::Toggle, M(UM_SERVER_MANAGER_CONNECT), M(UM_DISCONNECT_CHANNEL)},
      {"GeneralConnectAll", P::General, 1, 153, 152, 154, 0, X::Flash, M(UM_CONNECT_ALL), kNone},
      {"GeneralDisconnectAll", P::General, 2, 158, 157, 155, 0, X::Flash, M(UM_DISCONNECT_ALL), kNone},
      {"GeneralOsd", P::General, 3, 174, 172, 171, 0, X::Toggle, M(UM_OSD_ON), M(UM_OSD_OFF)},
      {"GeneralSensorAlarmList", P::General, 4, 513, 512, 511, 0, X::Flash, M(UM_OPEN_SENSOR_ALARM_LIST), kNone},
      {"GeneralMotionDetectionList", P::General, 5, 510, 509, 508, 0, X::Flash, M(UM_OPEN_MOTION_DETECTION_LIST), kNone},
      {"GeneralSetup", P::General, 6, 186, 183, 182, 185, X::Flash, M(UM_OPEN_SETUP), M(UM_SETUP_BUTTON_OFF)},
      {"GeneralExit", P::General, 7, 162, 160, 159, 0, X::Flash, M(UM_EXIT_REQUEST), kNone},
      {"GeneralRecordList", P::General, 8, 563, 564, 562, 0, X::Flash, M(UM_OPEN_RECORD_LIST), M(UM_RECORD_LIST_BUTTON_OFF)},
      {"GeneralMotionTrackingList", P::General, 9, 570, 569, 571, 0, X::Flash, M(UM_OPEN_MOTION_TRACKING_LIST),
       M(UM_MOTION_TRACKING_LIST_BUTTON_OFF)},
      // Record panel.
      {"RecordManual", P::Record, 0, 266, 264, 252, 265, X::Toggle, M(UM_MANUAL_RECORD_ON), M(UM_MANUAL_RECORD_OFF)},
      {"RecordAll", P::Record, 1, 256, 255, 257, 253, X::Flash, M(UM_RECORD_ALL), kNone},
      {"RecordStopAll", P::Record, 2, 259, 258, 260, 254, X::Flash, M(UM_STOP_ALL_RECORDING), kNone},
      {"RecordSchedule", P::Record, 3, 271, 270, 268, 269, X::Flash, M(UM_OPEN_SCHEDULE_RECORD), kNone},
      {"RecordSnapshot", P::Record, 4, 263, 261, 272, 262, X::Flash, M(UM_SNAPSHOT), kNone},
      // Audio panel.
      {"AudioListen", P::Audio, 0, 555, 553, 549, 554, X::Toggle, M(UM_VOICE_RECV_ON), M(UM_VOICE_RECV_OFF)},
      {"AudioTalk", P::Audio, 1, 551, 556, 552, 550, X::Toggle, M(UM_VOICE_SEND_ON), M(UM_VOICE_SEND_OFF)},
      // Motion panels.
      {"MotionDetection", P::MotionDetection, 0, 537, 535, 534, 536, X::Toggle, M(UM_MOTION_DETECTION_ON),
       M(UM_MOTION_DETECTION_OFF)},
      {"MotionAreaEditing", P::MotionDetection, 1, 574, 575, 572, 573, X::Toggle, M(UM_MOTION_AREA_EDIT_ON),
       M(UM_MOTION_AREA_EDIT_OFF)},
      {"MotionTracking", P::MotionTracking, 0, 581, 582, 579, 580, X::Toggle, M(UM_MOTION_TRACKING_ON),
       M(UM_MOTION_TRACKING_OFF)},
  };
  // PTZ panel: preset and tour functions, zoom/focus/iris held, relay outputs, the two lists.
  const char* functions[6] = {"Move", "Del", "Save", "Pattern", "Swing", "Group"};
  const UINT fn[6][4] = {{288, 286, 285, 287}, {292, 290, 289, 291}, {296, 294, 293, 295},
                         {299, 297, 300, 298}, {303, 301, 304, 302}, {308, 306, 305, 307}};
  for (int k = 0; k < 6; ++k)
    v.push_back({std::string("Ptz") + functions[k], P::Ptz, k, fn[k][0], fn[k][1], fn[k][2], fn[k][3], X::Repeat,
                 M(UM_PTZ_BUTTON, WPARAM(k), 0), kNone});
  const char* lens[6] = {"ZoomIn", "ZoomOut", "FocusIn", "FocusOut", "IrisIn", "IrisOut"};
  for (int k = 6; k < 12; ++k) {
    bool plus = k % 2 == 0;
    v.push_back({std::string("Ptz") + lens[k - 6], P::Ptz, k, plus ? 316u : 312u, plus ? 314u : 310u,
                 plus ? 309u : 313u, plus ? 315u : 311u, X::Held, M(UM_PTZ_BUTTON, WPARAM(k), 1),
                 M(UM_PTZ_BUTTON, WPARAM(k), 0)});
  }
  const UINT out[4][4] = {{469, 467, 470, 468}, {473, 471, 466, 472}, {477, 475, 478, 476}, {481, 479, 474, 480}};
  for (int k = 12; k < 16; ++k)
    v.push_back({"PtzOutput" + std::to_string(k - 11), P::Ptz, k, out[k - 12][0], out[k - 12][1], out[k - 12][2],
                 out[k - 12][3], X::Toggle, M(UM_PTZ_BUTTON, WPARAM(k), 1), M(UM_PTZ_BUTTON, WPARAM(k), 0)});
  v.push_back({"PtzPresetList", P::Ptz, 16, 283, 281, 0, 282, X::Opener, M(UM_SHOW_PRESET_LIST), kNone});
  v.push_back({"PtzNumberList", P::Ptz, 17, 283, 281, 0, 282, X::Opener, M(UM_SHOW_NUMBER_LIST), kNone});
  return v;
}

// One panel of a kind on a host that plays the main window, and its key of the case's kind.
struct PanelUnderTest {
  explicit PanelUnderTest(Panel kind) : which(kind) {
    switch (kind) {
      case Panel::General: dlg = std::make_unique<CTabGeneralDlg>(); break;
      case Panel::Record: dlg = std::make_unique<CTabRecordDlg>(); break;
      case Panel::Audio: dlg = std::make_unique<CTabAudioDlg>(); break;
      case Panel::MotionDetection: dlg = std::make_unique<CTabMotionDetectionDlg>(); break;
      case Panel::MotionTracking: dlg = std::make_unique<CTabMotionTrackingDlg>(); break;
      case Panel::Ptz: dlg = std::make_unique<CTabPTZDlg>(); break;
    }
    dlg->SetNotifyWindow(host.GetSafeHwnd());
    created = dlg->CreatePanel(&host);
    dlg->ShowWindow(SW_SHOW);
  }
  CPanelButton* Key(int kind) {
    switch (which) {
      case Panel::General: return &static_cast<CTabGeneralDlg&>(*dlg).Key(kind);
      case Panel::Record: return &static_cast<CTabRecordDlg&>(*dlg).m_buttons[kind];
      case Panel::Audio: return &static_cast<CTabAudioDlg&>(*dlg).m_buttons[kind];
      case Panel::MotionDetection: return &static_cast<CTabMotionDetectionDlg&>(*dlg).m_buttons[kind];
      case Panel::MotionTracking: return &static_cast<CTabMotionTrackingDlg&>(*dlg).m_button;
      case Panel::Ptz: return &static_cast<CTabPTZDlg&>(*dlg).m_buttons[kind];
    }
    return nullptr;
  }
  // The panel's own operations that bring its keys to their normal looks, enabled.
  void EnableKeys() {
    switch (which) {
      case Panel::General: break;
      case Panel::Record: static_cast<CTabRecordDlg&>(*dlg).EnableButtons(); break;
      case Panel::Audio: static_cast<CTabAudioDlg&>(*dlg).EnableAudioButtons(); break;
      case Panel::MotionDetection: {
        auto& md = static_cast<CTabMotionDetectionDlg&>(*dlg);
        md.EnableControls();
        md.ShowButtonOff(0);
        md.ShowButtonOff(1);
        break;
      }
      case Panel::MotionTracking: {
        auto& mt = static_cast<CTabMotionTrackingDlg&>(*dlg);
        mt.m_button.ShowReleased();
        mt.EnableButton();
        break;
      }
      case Panel::Ptz: static_cast<CTabPTZDlg&>(*dlg).EnableButtons(); break;
    }
  }
  // The disabled look as the panel (or, for the General and schedule keys, the main dialog) gives it.
  void DisableKey(int kind) {
    switch (which) {
      case Panel::Record:
        if (kind != CTabRecordButtons::kSchedule) {
          static_cast<CTabRecordDlg&>(*dlg).DisableButtons();
          return;
        }
        break;
      case Panel::Audio: static_cast<CTabAudioDlg&>(*dlg).DisableAudioButtons(); return;
      case Panel::MotionDetection: static_cast<CTabMotionDetectionDlg&>(*dlg).DisableControls(); return;
      case Panel::MotionTracking: static_cast<CTabMotionTrackingDlg&>(*dlg).DisableButton(); return;
      case Panel::Ptz: static_cast<CTabPTZDlg&>(*dlg).DisableButtons(); return;
      default: break;
    }
    Key(kind)->ShowPicture(Key(kind)->Spec().disabled);
    Key(kind)->EnableWindow(FALSE);
  }

  Host host{1280, 1024};
  Panel which;
  std::unique_ptr<CPanelDlg> dlg;
  BOOL created = FALSE;
};

std::vector<Msg> Expect(const Msg& m) { return m.message ? std::vector<Msg>{m} : std::vector<Msg>{}; }

class PanelKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  static void SetUpTestSuite() { InitPanels(); }

  void SetUp() override {
    PointerAway();
    panel = std::make_unique<PanelUnderTest>(GetParam().panel);
    ASSERT_TRUE(panel->created);
    key = panel->Key(GetParam().kind);
    ASSERT_TRUE(key && key->GetSafeHwnd());
    panel->EnableKeys();
    ASSERT_TRUE(WaitShows(key, GetParam().normal)) << "at rest, enabled";
    panel->host.Take();
  }
  void TearDown() override {
    PointerAway();
    panel.reset();
  }

  // What the host got, against what was wanted; waits for as many messages as wanted (a short
  // while longer when none is wanted, so a late one would be seen).
  void ExpectPosted(const std::vector<Msg>& want) {
    std::vector<Msg> got = TakeMessages(panel->host, want.empty() ? 1 : want.size(), want.empty() ? 150 : 2000);
    EXPECT_EQ(got, want) << "got " << Describe(got) << " expected " << Describe(want);
  }
  void ExpectShows(UINT id, const char* when) {
    EXPECT_TRUE(WaitShows(key, id)) << when << ": shows " << ShownOf(key, Looks()) << ", expected " << id;
  }
  std::vector<UINT> Looks() const {
    const KeyCase& c = GetParam();
    return {c.normal, c.pressed, c.hover, c.disabled};
  }

  std::unique_ptr<PanelUnderTest> panel;
  CPanelButton* key = nullptr;
};

constexpr int kHoverSettle = 350;

TEST_P(PanelKeys, HoverShowsTheHoverLookUntilThePointerLeaves) {
  const KeyCase& c = GetParam();
  PointerToCentre(key);
  ExpectShows(c.hover ? c.hover : c.normal, "hovered");
  PointerAt(key, 3, 4);  // elsewhere on the key: the look stays
  Pump(kHoverSettle);
  ExpectShows(c.hover ? c.hover : c.normal, "hovered elsewhere");
  QElapsedTimer t;
  t.start();
  PointerAway();
  ExpectShows(c.normal, "left");
  EXPECT_LT(t.elapsed(), 1000) << "the normal look comes back one or two hover ticks after leaving";
  ExpectPosted({});
}

TEST_P(PanelKeys, PressesPostTheirMessagesAndShowTheirLooks) {
  const KeyCase& c = GetParam();
  switch (c.press) {
    case Press::Toggle:
      ClickCentre(key);
      ExpectShows(c.pressed, "switched on");
      ExpectPosted(Expect(c.on));
      PointerAt(key, 4, 4);  // a toggle that is on shows no hover look
      Pump(kHoverSettle);
      ExpectShows(c.pressed, "on, hovered");
      ClickCentre(key);
      ExpectShows(c.normal, "switched off");
      ExpectPosted(Expect(c.off));
      break;
    case Press::Flash:
      ClickCentre(key);
      ExpectShows(c.pressed, "pressed");
      ExpectPosted(Expect(c.on));
      // Pressed again within the flash: back at once, and only its press-again message.
      ClickHere();
      ExpectShows(c.normal, "pressed again");
      ExpectPosted(Expect(c.off));
      Pump(700);
      ExpectShows(c.normal, "after the flash");
      ExpectPosted({});
      break;
    case Press::Repeat:
      ClickCentre(key);
      ExpectShows(c.pressed, "pressed");
      ExpectPosted(Expect(c.on));
      // Every press counts, also within the flash.
      ClickHere();
      ExpectShows(c.pressed, "pressed again");
      ExpectPosted(Expect(c.on));
      break;
    case Press::Held: {
      RECT r;
      key->GetClientRect(&r);
      DownAt(key, r.right / 2, r.bottom / 2);
      ExpectShows(c.pressed, "held");
      ExpectPosted(Expect(c.on));
      Pump(300);
      ExpectShows(c.pressed, "still held");
      ExpectPosted({});
      Up();
      ExpectShows(c.normal, "let go");
      ExpectPosted(Expect(c.off));
      // Let go away from the key: the hold ends all the same.
      DownAt(key, r.right / 2, r.bottom / 2);
      ExpectPosted(Expect(c.on));
      PointerAway();
      Up();
      ExpectShows(c.normal, "let go elsewhere");
      ExpectPosted(Expect(c.off));
      break;
    }
    case Press::Opener:
      ClickCentre(key);
      ExpectPosted(Expect(c.on));
      ExpectShows(c.normal, "after the press");
      ClickCentre(key);
      ExpectPosted(Expect(c.on));
      break;
  }
}

// A flash key is back at rest 500 ms after its press, whoever is watching.
TEST_P(PanelKeys, FlashLastsHalfASecond) {
  const KeyCase& c = GetParam();
  if (c.press != Press::Flash && c.press != Press::Repeat) GTEST_SKIP() << "not a flash key";
  ClickCentre(key);
  ASSERT_TRUE(WaitShows(key, c.pressed));
  QElapsedTimer t;
  t.start();
  Pump(200);
  EXPECT_TRUE(Shows(key, c.pressed)) << "still pressed 200 ms in";
  ASSERT_TRUE(WaitShows(key, c.normal, 2000));
  EXPECT_GE(t.elapsed(), 300);
  EXPECT_LE(t.elapsed(), 1000);
  ExpectPosted(Expect(c.on));
  // At rest again: the next press posts its message anew.
  ClickCentre(key);
  ExpectShows(c.pressed, "pressed after the flash");
  ExpectPosted(Expect(c.on));
}

TEST_P(PanelKeys, DisabledLookIgnoresThePointer) {
  const KeyCase& c = GetParam();
  if (!c.disabled) GTEST_SKIP() << "no disabled look";
  panel->DisableKey(c.kind);
  ExpectShows(c.disabled, "disabled");
  PointerToCentre(key);
  Pump(kHoverSettle);
  ExpectShows(c.disabled, "disabled, hovered");
  ClickCentre(key);
  Pump(100);
  ExpectShows(c.disabled, "disabled, clicked");
  PointerAway();
  Pump(kHoverSettle);
  ExpectShows(c.disabled, "disabled, left");
  ExpectPosted({});
}

// Disabled while hovered or within its flash, a key keeps its disabled picture: neither the hover
// tick nor the flash's end brings the normal one back.
TEST_P(PanelKeys, DisabledMidwayKeepsTheDisabledLook) {
  const KeyCase& c = GetParam();
  if (!c.disabled) GTEST_SKIP() << "no disabled look";
  PointerToCentre(key);
  if (c.press == Press::Flash || c.press == Press::Repeat) ClickCentre(key);
  panel->DisableKey(c.kind);
  PointerAway();
  Pump(800);
  ExpectShows(c.disabled, "disabled while hovered or flashing");
  panel->host.Take();
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelKeys, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return i.param.name; });

}  // namespace
