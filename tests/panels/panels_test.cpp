// The panels as the main dialog finds them after creating them, and what their operations show:
// place and face, the looks of disabled and enabled keys, the I/O panel's squares and labels, and
// the states that the looks must not disturb.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "common/messages.h"
#include "panels/audio_panel.h"
#include "panels/general_panel.h"
#include "panels/image_panel.h"
#include "panels/io_panel.h"
#include "panels/motion_detection_panel.h"
#include "panels/motion_tracking_panel.h"
#include "panels/ptz_panel.h"
#include "panels/record_panel.h"
#include "res/bitmaps.h"
#include "tests/panels/panel_support.h"

using namespace paneltest;

namespace {

class Panels : public ::testing::Test {
 public:
  static void SetUpTestSuite() { InitPanels(); }
  void SetUp() override { PointerAway(); }
  void TearDown() override { PointerAway(); }

  template <class P>
  std::unique_ptr<P> Make() {
    auto p = MakePanel<P>(host);
    EXPECT_TRUE(p);
    return p;
  }
  // How many pixels of a rectangle of the panel are the label grey, or near it (the text's edges).
  static int LabelPixels(const QImage& g, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        QRgb p = g.pixel(x, y);
        if (qRed(p) > 110 && std::abs(qRed(p) - qBlue(p)) < 30 && std::abs(qRed(p) - qGreen(p)) < 30) ++n;
      }
    return n;
  }

  Host host{1280, 1024};
};

// Each panel lies at (5, 920) with the console picture's size and shows that picture from five
// pixels in: the face of the main window's console strip.
TEST_F(Panels, SitAtTheirPlaceWithTheConsolePicture) {
  std::vector<std::unique_ptr<CPanelDlg>> all;
  all.push_back(Make<CTabGeneralDlg>());
  all.push_back(Make<CTabRecordDlg>());
  all.push_back(Make<CTabAudioDlg>());
  all.push_back(Make<CTabImageDlg>());
  all.push_back(Make<CTabIODlg>());
  all.push_back(Make<CTabMotionDetectionDlg>());
  all.push_back(Make<CTabMotionTrackingDlg>());
  all.push_back(Make<CTabPTZDlg>());
  const QImage face = LoadResourceBitmap(489);
  for (auto& p : all) {
    SCOPED_TRACE(p->TemplateId());
    RECT r;
    p->GetWindowRect(&r);
    POINT tl{r.left, r.top};
    host.ScreenToClient(&tl);
    EXPECT_EQ(tl.x, 5);
    EXPECT_EQ(tl.y, 920);
    EXPECT_EQ(r.right - r.left, face.width());
    EXPECT_EQ(r.bottom - r.top, face.height());
    QImage g = skintest::Grab(p.get());
    for (QPoint at : {QPoint(5, 2), QPoint(970, 3), QPoint(960, 66), QPoint(600, 68)})
      EXPECT_EQ(g.pixel(at), face.pixel(at.x() - 5, at.y())) << at.x() << "," << at.y();
    p->ShowWindow(SW_HIDE);
  }
}

TEST_F(Panels, RecordPanelStartsWithOnlyTheScheduleKey) {
  auto rec = Make<CTabRecordDlg>();
  const UINT disabled[5] = {265, 253, 254, 0, 262};
  for (int k = 0; k < 5; ++k) {
    CTabRecordButtons& b = rec->m_buttons[k];
    if (k == CTabRecordButtons::kSchedule) {
      EXPECT_TRUE(b.IsWindowEnabled());
      EXPECT_TRUE(WaitShows(&b, 271));
    } else {
      EXPECT_FALSE(b.IsWindowEnabled()) << k;
      EXPECT_TRUE(WaitShows(&b, disabled[k])) << k;
    }
  }
  rec->EnableAllChannelButtons();
  EXPECT_TRUE(WaitShows(&rec->m_buttons[1], 256));
  EXPECT_TRUE(WaitShows(&rec->m_buttons[2], 259));
  EXPECT_TRUE(WaitShows(&rec->m_buttons[0], 265));
  EXPECT_TRUE(WaitShows(&rec->m_buttons[4], 262));
  EXPECT_FALSE(rec->m_buttons[0].IsWindowEnabled());
  // Enabling shows the recording toggle released, whatever it showed.
  rec->m_buttons[0].ShowPressed();
  rec->EnableButtons();
  EXPECT_TRUE(rec->m_buttons[0].IsResting());
  for (int k : {0, 1, 2, 4}) EXPECT_TRUE(rec->m_buttons[k].IsWindowEnabled()) << k;
  EXPECT_TRUE(WaitShows(&rec->m_buttons[0], 266));
}

TEST_F(Panels, GeneralReleasedPictures) {
  auto gen = Make<CTabGeneralDlg>();
  // The exit key keeps its picture; the others show the table's released picture.
  CTabGeneralButtons& exit = gen->Key(CTabGeneralButtons::kExit);
  exit.ShowPicture(160);
  exit.ShowReleased();
  EXPECT_TRUE(WaitShows(&exit, 160));
  CTabGeneralButtons& all = gen->Key(CTabGeneralButtons::kDisconnectAll);
  all.ShowPressed();
  EXPECT_TRUE(WaitShows(&all, 157));
  all.ShowReleased();
  EXPECT_TRUE(WaitShows(&all, 156)) << "the darkened picture";
  CTabGeneralButtons& connect = gen->Key(CTabGeneralButtons::kConnect);
  connect.ShowPressed();
  EXPECT_FALSE(connect.IsResting());
  connect.ShowReleased();
  EXPECT_TRUE(connect.IsResting());
  EXPECT_TRUE(WaitShows(&connect, 149));
}

TEST_F(Panels, MotionDetectionLooksAndStates) {
  auto md = Make<CTabMotionDetectionDlg>();
  CTabMotionDetectionButtons& det = md->m_buttons[0];
  CTabMotionDetectionButtons& area = md->m_buttons[1];
  // After creation: both keys and the slider disabled and grey, the slider at 4.
  EXPECT_TRUE(WaitShows(&det, 536));
  EXPECT_TRUE(WaitShows(&area, 573));
  EXPECT_FALSE(det.IsWindowEnabled());
  EXPECT_FALSE(md->m_sensitivity.IsWindowEnabled());
  EXPECT_EQ(md->m_sensitivity.GetPos(), 4);
  // Enabled again, the keys keep their grey pictures until they are shown on or off.
  md->EnableControls();
  EXPECT_TRUE(det.IsWindowEnabled());
  EXPECT_TRUE(md->m_sensitivity.IsWindowEnabled());
  Pump(50);
  EXPECT_TRUE(Shows(&det, 536));
  md->ShowButtonOn(0);
  md->ShowButtonOff(1);
  EXPECT_TRUE(WaitShows(&det, 535));
  EXPECT_TRUE(WaitShows(&area, 574));
  // Shown on, the key is on: its next press switches detection off.
  host.Take();
  ClickCentre(&det);
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_MOTION_DETECTION_OFF, 0, 0})});
  EXPECT_TRUE(WaitShows(&det, 537));
  ClickCentre(&area);
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_MOTION_AREA_EDIT_ON, 0, 0})});
}

TEST_F(Panels, MotionTrackingKey) {
  CTabMotionTrackingDlg unmade;
  unmade.EnableButton();  // before its window exists: nothing
  EXPECT_EQ(unmade.m_button.GetSafeHwnd(), nullptr);
  auto mt = Make<CTabMotionTrackingDlg>();
  EXPECT_TRUE(WaitShows(&mt->m_button, 580));
  EXPECT_FALSE(mt->m_button.IsWindowEnabled());
  mt->EnableButton();
  EXPECT_TRUE(mt->m_button.IsWindowEnabled());
  Pump(50);
  EXPECT_TRUE(Shows(&mt->m_button, 580)) << "enabling keeps the picture";
  mt->m_button.ShowPressed();
  EXPECT_TRUE(WaitShows(&mt->m_button, 582));
  mt->DisableButton();
  EXPECT_TRUE(WaitShows(&mt->m_button, 580));
  mt->m_button.ShowReleased();
  mt->ResetButton();
  EXPECT_FALSE(mt->m_button.IsWindowEnabled());
}

TEST_F(Panels, AudioKeysKeepTheirStateWhenDisabled) {
  auto audio = Make<CTabAudioDlg>();
  audio->EnableAudioButtons();
  EXPECT_FALSE(audio->m_speakerVolume.IsWindowEnabled()) << "the volumes wait for their connections";
  CTabAudioButtons& listen = audio->m_buttons[0];
  listen.ShowPressed();
  EXPECT_TRUE(WaitShows(&listen, 553));
  audio->DisableAudioButtons();
  EXPECT_TRUE(WaitShows(&listen, 554));
  EXPECT_FALSE(listen.IsResting()) << "the main dialog resets it with ShowReleased";
  listen.ShowReleased();
  EXPECT_TRUE(listen.IsResting());
  audio->EnableSpeakerVolume();
  EXPECT_TRUE(audio->m_speakerVolume.IsWindowEnabled());
  EXPECT_FALSE(audio->m_micVolume.IsWindowEnabled());
}

TEST_F(Panels, PtzEnablingShowsRelaysReleasedUntilTold) {
  auto ptz = Make<CTabPTZDlg>();
  for (auto& b : ptz->m_buttons) EXPECT_TRUE(b.IsWindowEnabled());
  ptz->DisableButtons();
  for (int k = 0; k < CTabPTZButtons::kKinds; ++k) {
    EXPECT_FALSE(ptz->m_buttons[k].IsWindowEnabled()) << k;
    EXPECT_TRUE(WaitShows(&ptz->m_buttons[k], ptz->m_buttons[k].Spec().disabled)) << k;
  }
  CTabPTZButtons& relay2 = ptz->m_buttons[CTabPTZButtons::kOutput2];
  relay2.ShowPressed();
  EXPECT_TRUE(Shows(&relay2, 472) || WaitShows(&relay2, 471));
  ptz->EnableButtons();
  EXPECT_TRUE(WaitShows(&relay2, 473)) << "released look";
  EXPECT_FALSE(relay2.IsResting()) << "still on";
  relay2.ShowPressed();
  EXPECT_TRUE(WaitShows(&relay2, 471));
  relay2.ShowReleased();
  EXPECT_TRUE(WaitShows(&relay2, 473));
  // The other keys' looks are not the replies' business: ShowPressed changes the state only.
  ptz->m_buttons[CTabPTZButtons::kMove].ShowPressed();
  Pump(50);
  EXPECT_TRUE(Shows(&ptz->m_buttons[CTabPTZButtons::kMove], 288));
}

// A zoom held while the keys are disabled (or the panel hidden) stops the zoom.
TEST_F(Panels, AHeldZoomStopsWhenItsKeyGoes) {
  auto ptz = Make<CTabPTZDlg>();
  CTabPTZButtons& zoom = ptz->m_buttons[CTabPTZButtons::kZoomIn];
  RECT r;
  zoom.GetClientRect(&r);
  DownAt(&zoom, r.right / 2, r.bottom / 2);
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_PTZ_BUTTON, 6, 1})});
  ptz->DisableButtons();
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_PTZ_BUTTON, 6, 0})});
  Up();
  EXPECT_TRUE(TakeMessages(host, 1, 200).empty());
  EXPECT_TRUE(WaitShows(&zoom, 315));
  ptz->EnableButtons();
  DownAt(&zoom, r.right / 2, r.bottom / 2);
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_PTZ_BUTTON, 6, 1})});
  ptz->ShowWindow(SW_HIDE);
  EXPECT_EQ(TakeMessages(host, 1), std::vector<Msg>{(Msg{UM_PTZ_BUTTON, 6, 0})});
  Up();
}

TEST_F(Panels, ImageSettingsStartDisabledAtTheirLowEnds) {
  auto image = Make<CTabImageDlg>();
  const int want[6] = {0, 0, 0, 0, 1, 1};
  for (int i = 0; i < kImageSettings; ++i) {
    CBitmapSlider* s = image->Setting(IDC_RESOLUTION + UINT(i));
    EXPECT_EQ(s->GetPos(), want[i]) << i;
    EXPECT_FALSE(s->IsWindowEnabled()) << i;
  }
  EXPECT_EQ(image->Setting(1012), nullptr);
  image->SetSetting(IDC_BIT_RATE, 500);
  EXPECT_EQ(image->Setting(IDC_BIT_RATE)->GetPos(), 170);
  image->DisableSettings();
  EXPECT_EQ(image->Setting(IDC_BIT_RATE)->GetPos(), 1);
  // The labels are drawn: every one of them has text in its place.
  QImage g = skintest::Grab(image.get());
  for (RECT r : {RECT{23, 15, 83, 35}, RECT{23, 45, 43, 65}, RECT{104, 45, 124, 65}, RECT{404, 15, 494, 35},
                 RECT{740, 45, 780, 65}})
    EXPECT_GT(LabelPixels(g, r), 8) << r.left << "," << r.top;
}

TEST_F(Panels, IoSquaresAndLabels) {
  auto io = Make<CTabIODlg>();
  auto centre = [](const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  QImage g = skintest::Grab(io.get());
  for (int ch = 0; ch < kIoChannels; ++ch) {
    for (int j = 0; j < kIndicatorsPerChannel; ++j) {
      RECT r = CTabIODlg::IndicatorRect(ch, j);
      ASSERT_EQ(g.pixel(centre(r)), qRgb(150, 150, 150)) << ch << "/" << j;
      ASSERT_EQ(g.pixel(r.left, r.top), qRgb(0, 0, 0)) << "frame " << ch << "/" << j;
      ASSERT_TRUE(io->GetDlgItem(CTabIODlg::IndicatorId(ch, j))) << ch << "/" << j;
    }
    EXPECT_GT(LabelPixels(g, CTabIODlg::LabelRect(ch)), 10) << "label CH-" << ch + 1;
  }
  // The outputs sit centred under the inputs.
  EXPECT_EQ(CTabIODlg::IndicatorRect(9, 8).left, 30 + 120 + 20);
  EXPECT_EQ(CTabIODlg::IndicatorRect(9, 8).top, 59);
  EXPECT_EQ(CTabIODlg::IndicatorId(15, 11), 1227u);
  io->SetIndicatorColor(3, 9, RGB(0, 255, 0));
  io->SetIndicatorColor(12, 2, RGB(255, 0, 0));
  io->SetIndicatorColor(16, 0, RGB(255, 0, 0));  // no such channel
  io->SetIndicatorColor(0, 12, RGB(255, 0, 0));  // no such indicator
  io->SetIndicatorColor(-1, 3, RGB(255, 0, 0));
  Pump(60);
  g = skintest::Grab(io.get());
  EXPECT_EQ(g.pixel(centre(CTabIODlg::IndicatorRect(3, 9))), qRgb(0, 255, 0));
  EXPECT_EQ(g.pixel(centre(CTabIODlg::IndicatorRect(12, 2))), qRgb(255, 0, 0));
  EXPECT_EQ(g.pixel(centre(CTabIODlg::IndicatorRect(0, 0))), qRgb(150, 150, 150));
  EXPECT_EQ(io->IndicatorColor(0, 0), RGB(150, 150, 150));
  EXPECT_EQ(io->IndicatorColor(3, 9), RGB(0, 255, 0));
}

// The row labels carry the window texts "Ch-0" to "Ch-15"; what shows in their places is the
// panel's own "CH-1" to "CH-16", never the labels' texts over it.
TEST_F(Panels, IoLabelsCarryTheirWindowTextsUnderTheDrawnOnes) {
  auto io = Make<CTabIODlg>();
  QImage shown = skintest::Grab(io.get());
  for (int ch = 0; ch < kIoChannels; ++ch) {
    CWnd* label = io->GetDlgItem(CTabIODlg::LabelId(ch));
    ASSERT_TRUE(label) << ch;
    CString want;
    want.Format("Ch-%d", ch);
    EXPECT_EQ(label->GetWindowText(), want);
    RECT r;
    label->GetWindowRect(&r);
    POINT tl{r.left, r.top};
    io->ScreenToClient(&tl);
    const RECT place = CTabIODlg::LabelRect(ch);
    EXPECT_EQ(tl.x, place.left) << ch;
    EXPECT_EQ(tl.y, place.top) << ch;
    label->ShowWindow(SW_HIDE);
  }
  Pump(60);
  // With every label out of the way the face is the same: the labels added nothing to it.
  QImage bare = skintest::Grab(io.get());
  for (int ch = 0; ch < kIoChannels; ++ch) {
    const RECT r = CTabIODlg::LabelRect(ch);
    const QRect q(r.left, r.top, r.right - r.left, r.bottom - r.top);
    EXPECT_EQ(shown.copy(q), bare.copy(q)) << "label " << ch;
  }
}

}  // namespace
