// The main dialog's layouts on its real windows: which panes are shown where, the layout and
// channel buttons, what the servers are told, full screen in and out by
// real key and mouse events, the page buttons, the auto-scan timer and the current channel.
// The channels are fakes: what the servers are told is what they recorded.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "common/globals.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "tests/shell/dispatch/fake_channel.h"

namespace {

using namespace dispatchtest;

// The main dialog on fake channels, with the messages its window procedure saw.
class RecordingDlg : public CViewerDlg {
 public:
  RecordingDlg() : CViewerDlg(nullptr, FakeChannels()) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) seen.push_back({message, wParam});
    return CViewerDlg::WindowProc(message, wParam, lParam);
  }
  struct Seen {
    UINT message;
    WPARAM wParam;
  };
  void OnPaint() override {
    ++paints;
    CViewerDlg::OnPaint();
  }
  int paints = 0;
  std::vector<Seen> seen;
  int Count(UINT message, WPARAM wParam) const {
    int n = 0;
    for (const Seen& s : seen) n += s.message == message && s.wParam == wParam;
    return n;
  }
};

void Pump(int ms) { PumpUntil([] { return false; }, ms); }

QRect Rect(const PanePlace& p) { return QRect(p.left, p.top, p.width, p.height); }

class LayoutDlg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitUi();
    dlg = new RecordingDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    dlg->m_firstPaint = FALSE;  // no start-up password here
    dlg->Widget()->move(0, 0);
    dlg->Widget()->show();
    Pump(200);
  }
  static void TearDownTestSuite() {
    dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
  }
  void SetUp() override {
    // Every test starts from the 4x4 layout in the main window, channel 0 current.
    dlg->SendMessage(UM_LEAVE_FULL_SCREEN);
    dlg->SendMessage(UM_LAYOUT_4X4);
    dlg->m_currentChannel = 0;
    dlg->SendMessage(WM_LBUTTONDOWN);
    Pump(100);
    dlg->seen.clear();
  }
  CMPEG4Wnd& W(int c) { return dlg->m_channelWnds[size_t(c)]; }
  bool Shown(int c) { return !W(c).Widget()->isHidden(); }
  // The channels shown, by the pane they are in (the panes of the layout in reading order).
  void ExpectPage(int layout, const std::vector<int>& page, bool fullScreen) {
    std::vector<bool> onPage(16);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    PanePlace sp{screen.left(), screen.top(), screen.width(), screen.height()};
    for (size_t i = 0; i < page.size(); ++i) {
      CMPEG4Wnd& w = W(page[i]);
      onPage[size_t(page[i])] = true;
      EXPECT_TRUE(Shown(page[i])) << "channel " << page[i];
      if (fullScreen) {
        EXPECT_EQ(w.GetParent(), CWnd::GetDesktopWindow()) << "channel " << page[i];
        CRect r;
        w.GetWindowRect(&r);
        EXPECT_EQ(QRect(r.left, r.top, r.Width(), r.Height()), Rect(ScreenPane(layout, int(i), sp)))
            << "channel " << page[i] << " in pane " << i;
      } else {
        EXPECT_EQ(w.GetParent(), dlg) << "channel " << page[i];
        EXPECT_EQ(w.Widget()->geometry(), Rect(WindowPane(layout, int(i)))) << "channel " << page[i] << " in pane " << i;
      }
    }
    for (int c = 0; c < 16; ++c) {
      if (onPage[size_t(c)]) continue;
      EXPECT_FALSE(Shown(c)) << "channel " << c << " is off the page";
      EXPECT_EQ(W(c).GetParent(), dlg) << "channel " << c << " is hidden in the main window";
    }
  }
  // One current channel: its pane alone selected, its button alone pressed.
  void ExpectCurrent(int channel) {
    EXPECT_EQ(dlg->m_currentChannel, channel);
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(W(c).m_selected.load(), c == channel ? 1 : 0) << "pane " << c;
      EXPECT_EQ(dlg->m_channelButtons[size_t(c)].IsPressed(), c == channel ? TRUE : FALSE) << "button " << c;
    }
  }
  static RecordingDlg* dlg;
};
RecordingDlg* LayoutDlg::dlg = nullptr;

TEST_F(LayoutDlg, EachLayoutShowsItsPageInItsPanesWithItsButtonPressed) {
  struct Row {
    UINT message;
    int layout, current;
    std::vector<int> page;
  } rows[] = {
      {UM_LAYOUT_1X1, LAYOUT_1X1, 5, {5}},
      {UM_LAYOUT_2X2, LAYOUT_2X2, 6, {4, 5, 6, 7}},
      {UM_LAYOUT_3X3, LAYOUT_3X3, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {UM_LAYOUT_3X3, LAYOUT_3X3, 9, {7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {UM_LAYOUT_4X4, LAYOUT_4X4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "layout " << r.layout << " current " << r.current);
    dlg->SendMessage(UM_LAYOUT_4X4);  // 3x3 from another layout
    dlg->m_currentChannel = BYTE(r.current);
    dlg->SendMessage(r.message);
    EXPECT_EQ(dlg->m_layout, r.layout);
    ExpectPage(r.layout, r.page, false);
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(dlg->m_layoutButtons[size_t(k)].IsPressed(), k == r.layout ? TRUE : FALSE) << k;
    for (int k = 5; k <= 7; ++k)
      EXPECT_EQ(dlg->m_layoutButtons[size_t(k)].IsWindowEnabled(), r.layout != LAYOUT_4X4 ? TRUE : FALSE) << k;
    for (int c = 0; c < 16; ++c)
      EXPECT_EQ(W(c).m_videoShown.load(), r.layout != LAYOUT_1X1 || c == r.current ? 1 : 0) << c;
  }
  Pump(100);
}

TEST_F(LayoutDlg, ServersAreToldWhetherTheirChannelIsOnScreenUnlessHiddenWhileRecording) {
  // Channels 2 and 5 logged in (5 records), 10 connected but not logged in.
  const int channels[3] = {2, 5, 10};
  ASSERT_TRUE(LogInThroughFake(*dlg, 2));
  ASSERT_TRUE(LogInThroughFake(*dlg, 5));
  FakeAt(*dlg, 10).loginAnswer[KIND_CONTROL] = FakeChannel::Login::Ignore;
  ASSERT_TRUE(ConnectThroughFake(*dlg, 10));
  W(5).m_recording = 1;
  // The IMC bodies a server received since the last look.
  size_t taken[3] = {};
  auto imc = [&](int i) {
    std::vector<int> all;
    for (const FakeChannel::Sent& f : FakeAt(*dlg, channels[i]).sent)
      if (f.kind == KIND_CONTROL && f.code == "IMC" && f.body.size() == 1) all.push_back(f.body[0]);
    std::vector<int> out(all.begin() + std::ptrdiff_t(std::min(taken[i], all.size())), all.end());
    taken[i] = all.size();
    return out;
  };
  for (int i = 0; i < 3; ++i) imc(i);  // what went before (the setup's 4x4)

  dlg->m_currentChannel = 9;
  dlg->SendMessage(UM_LAYOUT_2X2);  // 8-11: 2 hidden, 5 hidden but recording
  EXPECT_EQ(imc(0), std::vector<int>{0});
  EXPECT_EQ(imc(1), std::vector<int>{});
  EXPECT_EQ(imc(2), std::vector<int>{});
  dlg->m_currentChannel = 5;
  dlg->SendMessage(UM_LAYOUT_1X1);
  EXPECT_EQ(imc(0), std::vector<int>{0});
  EXPECT_EQ(imc(1), std::vector<int>{1});
  W(5).m_recording = 0;  // its recording ends: told at the next layout change only
  EXPECT_EQ(imc(1), std::vector<int>{});
  dlg->m_currentChannel = 2;
  dlg->SendMessage(UM_LAYOUT_1X1);
  EXPECT_EQ(imc(0), std::vector<int>{1});
  EXPECT_EQ(imc(1), std::vector<int>{0});
  dlg->SendMessage(UM_FULL_SCREEN);
  EXPECT_EQ(imc(0), std::vector<int>{1});
  EXPECT_EQ(imc(1), std::vector<int>{0});
  dlg->SendMessage(UM_LEAVE_FULL_SCREEN);
  dlg->SendMessage(UM_LAYOUT_4X4);
  EXPECT_EQ(imc(0), std::vector<int>{1});
  EXPECT_EQ(imc(1), std::vector<int>{1});
  EXPECT_EQ(imc(2), std::vector<int>{}) << "not logged in: never told";

  dlg->SendMessage(UM_DISCONNECT_ALL);
  for (int c : channels) dlg->m_slots.address[c].Empty();
  EXPECT_TRUE(PumpUntil([&] {
    for (int c : channels)
      if (dlg->ChannelAt(c).IsActive(KIND_CONTROL) || dlg->ChannelAt(c).IsLoggedIn(KIND_CONTROL)) return false;
    return true;
  }, 5000));
}

TEST_F(LayoutDlg, FullScreenSpreadsThePageOverTheScreenAndEscOrTheRightButtonBringsItBack) {
  dlg->m_currentChannel = 6;
  dlg->SendMessage(UM_LAYOUT_2X2);
  struct Way {
    const char* what;
    void (*leave)(CWnd& pane);
  } ways[] = {
      {"Esc on a pane", [](CWnd& pane) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(pane.Widget(), &press);
       }},
      {"Esc with the full-screen window focused", [](CWnd&) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(CWnd::GetDesktopWindow()->Widget(), &press);
       }},
      {"right button on a pane", [](CWnd& pane) {
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 30), QPointF(30, 30), Qt::RightButton,
                           Qt::RightButton, Qt::NoModifier);
         QApplication::sendEvent(pane.Widget(), &press);
         QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 30), QPointF(30, 30), Qt::RightButton,
                             Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(pane.Widget(), &release);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    dlg->PostMessage(UM_FULL_SCREEN);  // as the full-screen button does
    Pump(100);
    EXPECT_TRUE(dlg->m_fullScreen);
    ExpectPage(LAYOUT_2X2, {4, 5, 6, 7}, true);
    EXPECT_TRUE(CWnd::GetDesktopWindow()->IsWindowVisible());
    for (int k = 0; k <= 3; ++k) EXPECT_FALSE(dlg->m_layoutButtons[size_t(k)].IsPressed()) << k;
    for (int c = 0; c < 16; ++c) EXPECT_EQ(W(c).m_videoShown.load(), 1) << c;
    dlg->seen.clear();
    way.leave(W(5));
    Pump(150);
    EXPECT_EQ(dlg->Count(UM_LEAVE_FULL_SCREEN, 0), 1);
    EXPECT_EQ(dlg->Count(UM_LAYOUT_2X2, 0), 1);
    EXPECT_FALSE(dlg->m_fullScreen);
    EXPECT_FALSE(CWnd::GetDesktopWindow()->IsWindowVisible());
    ExpectPage(LAYOUT_2X2, {4, 5, 6, 7}, false);
    EXPECT_TRUE(dlg->m_layoutButtons[LAYOUT_2X2].IsPressed());
    EXPECT_EQ(CWnd::GetCapture(), nullptr) << "the right button's capture does not outlive full screen";
  }
  // Esc outside full screen: the layout again, and the whole window repainted.
  dlg->seen.clear();
  Pump(50);
  const int paints = dlg->paints;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg->m_layoutButtons[0].Widget(), &press);
  Pump(150);
  EXPECT_EQ(dlg->Count(UM_LAYOUT_2X2, 0), 1);
  EXPECT_TRUE(dlg->m_fullRepaint) << "no paint since";
  EXPECT_GT(dlg->paints, paints) << "the main window was not painted again";
  ExpectPage(LAYOUT_2X2, {4, 5, 6, 7}, false);
}

// A layout button reached while the panes are spread over the screen (a window manager may bring
// the main window over them) spreads the new layout's page over the screen: the panes are not put
// at the main window's places while they are the full-screen window's.
TEST_F(LayoutDlg, ALayoutChosenInFullScreenIsSpreadOverTheScreen) {
  dlg->m_currentChannel = 6;
  dlg->SendMessage(UM_LAYOUT_2X2);
  dlg->SendMessage(UM_FULL_SCREEN);
  ExpectPage(LAYOUT_2X2, {4, 5, 6, 7}, true);
  dlg->PostMessage(UM_LAYOUT_1X1);  // as the 1x1 button does
  Pump(150);
  EXPECT_TRUE(dlg->m_fullScreen);
  ExpectPage(LAYOUT_1X1, {6}, true);
  dlg->PostMessage(UM_LEAVE_FULL_SCREEN);
  Pump(150);
  ExpectPage(LAYOUT_1X1, {6}, false);
}

TEST_F(LayoutDlg, TheSecondThreeByThreePageStaysWhenTheLayoutIsShownAgain) {
  dlg->m_currentChannel = 2;
  dlg->SendMessage(UM_LAYOUT_3X3);
  ExpectPage(LAYOUT_3X3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false);
  dlg->PostMessage(UM_NEXT_PAGE, 0);
  Pump(150);
  const std::vector<int> second{7, 8, 9, 10, 11, 12, 13, 14, 15};
  ExpectPage(LAYOUT_3X3, second, false);
  ExpectCurrent(7);
  dlg->PostMessage(UM_LEAVE_FULL_SCREEN);  // Esc or the right button
  Pump(150);
  ExpectPage(LAYOUT_3X3, second, false);
  dlg->PostMessage(UM_FULL_SCREEN);
  Pump(100);
  ExpectPage(LAYOUT_3X3, second, true);
  dlg->PostMessage(UM_LEAVE_FULL_SCREEN);
  Pump(150);
  ExpectPage(LAYOUT_3X3, second, false);
  // A channel button shows its channel's own page: 8 the first, 9 the second; 3 stays on the first.
  const std::vector<int> first{0, 1, 2, 3, 4, 5, 6, 7, 8};
  dlg->PostMessage(UM_SELECT_CHANNEL, 8);
  Pump(150);
  ExpectPage(LAYOUT_3X3, first, false);
  ExpectCurrent(8);
  dlg->PostMessage(UM_SELECT_CHANNEL, 9);
  Pump(150);
  ExpectPage(LAYOUT_3X3, second, false);
  ExpectCurrent(9);
  dlg->PostMessage(UM_SELECT_CHANNEL, 3);
  Pump(150);
  ExpectPage(LAYOUT_3X3, first, false);
  ExpectCurrent(3);
  dlg->PostMessage(UM_PREVIOUS_PAGE);
  Pump(150);
  ExpectPage(LAYOUT_3X3, second, false);
  ExpectCurrent(7);
}

TEST_F(LayoutDlg, PageButtonsMoveTheCurrentChannelAndItsPage) {
  dlg->m_currentChannel = 15;
  dlg->SendMessage(UM_LAYOUT_1X1);
  dlg->PostMessage(UM_NEXT_PAGE, 0);
  Pump(150);
  ExpectPage(LAYOUT_1X1, {0}, false);
  ExpectCurrent(0);
  dlg->PostMessage(UM_PREVIOUS_PAGE);
  Pump(150);
  ExpectPage(LAYOUT_1X1, {15}, false);
  ExpectCurrent(15);
  dlg->SendMessage(UM_LAYOUT_2X2);
  dlg->PostMessage(UM_NEXT_PAGE, 0);
  Pump(150);
  ExpectPage(LAYOUT_2X2, {0, 1, 2, 3}, false);
  ExpectCurrent(0);
}

TEST_F(LayoutDlg, AutoScanStepsAtItsIntervalAndTheFourByFourLayoutStopsIt) {
  ASSERT_TRUE(WriteNumberSetting("ScanInterval", 1));
  dlg->SendMessage(UM_LAYOUT_2X2);
  dlg->m_layoutButtons[6].SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);  // the auto-scan button
  Pump(50);
  EXPECT_EQ(dlg->Count(UM_AUTO_SCAN, 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return dlg->Count(UM_NEXT_PAGE, 1) >= 1; }, 1600));
  // Nobody has video: the step leaves the page and the current channel.
  ExpectPage(LAYOUT_2X2, {0, 1, 2, 3}, false);
  ExpectCurrent(0);
  dlg->PostMessage(UM_LAYOUT_4X4);
  Pump(100);
  EXPECT_EQ(dlg->Count(UM_AUTO_SCAN, 0), 1);
  EXPECT_TRUE(dlg->m_layoutButtons[6].IsResting());
  EXPECT_FALSE(dlg->m_layoutButtons[6].IsWindowEnabled());
  int steps = dlg->Count(UM_NEXT_PAGE, 1);
  Pump(1500);
  EXPECT_EQ(dlg->Count(UM_NEXT_PAGE, 1), steps) << "the scan timer still runs";
}

TEST_F(LayoutDlg, AScanIntervalOutOfRangeNeitherFloodsNorWraps) {
  // 0 s would step without a pause; 4294968 s is 704 ms once the milliseconds wrap.
  for (DWORD seconds : {0u, 4294968u}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(WriteNumberSetting("ScanInterval", seconds));
    dlg->SendMessage(UM_LAYOUT_2X2);
    dlg->seen.clear();
    dlg->SendMessage(UM_AUTO_SCAN, 1);
    Pump(900);
    EXPECT_EQ(dlg->Count(UM_NEXT_PAGE, 1), 0);
    dlg->SendMessage(UM_AUTO_SCAN, 0);
  }
  EXPECT_EQ(ReadNumberSetting("ScanInterval", 1), 4294968u) << "the stored value is left as it is";
}

TEST_F(LayoutDlg, OneCurrentChannelAfterAnySequenceOfButtonAndPaneClicks) {
  dlg->SendMessage(UM_LAYOUT_4X4);
  std::mt19937 rng(20240611);
  auto click = [](CWnd& w, int x, int y) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.Widget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.Widget(), &release);
  };
  std::vector<int> burst;
  for (int i = 0; i < 60; ++i) {
    int c = int(rng() % 16);
    bool pane = rng() % 2;
    if (pane)
      click(W(c), 50, 50);
    else
      click(dlg->m_channelButtons[size_t(c)], 5, 5);
    burst.push_back(c);
    // Now and then several clicks before the main dialog has seen the first: one of them wins.
    if (rng() % 3 == 0) continue;
    Pump(60);
    SCOPED_TRACE(testing::Message() << "click " << i << (pane ? " on pane " : " on button ") << c);
    if (burst.size() == 1) {
      EXPECT_EQ(dlg->m_currentChannel, c);
    }
    EXPECT_NE(std::find(burst.begin(), burst.end(), int(dlg->m_currentChannel)), burst.end());
    ExpectCurrent(dlg->m_currentChannel);
    burst.clear();
  }
  Pump(100);
  ExpectCurrent(dlg->m_currentChannel);
  const int want = dlg->m_currentChannel;
  // The idle pane shows the frame; the one before it does not.
  int before = (want + 1) % 16;
  click(W(before), 50, 50);
  Pump(60);
  click(W(want), 50, 50);
  Pump(150);
  ExpectCurrent(want);
  QImage now = W(want).Widget()->grab().toImage(), then = W(before).Widget()->grab().toImage();
  EXPECT_EQ(now.pixelColor(0, 0).rgb() & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(now.pixelColor(272, 219).rgb() & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(then.pixelColor(0, 0).rgb() & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
