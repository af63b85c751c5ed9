// Windows given to the desktop window: placed in screen coordinates over everything else, and
// their input still seen by the pre-translation of the window they came from, and by no other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "tests/tools/window_layer.h"

namespace {

// A top-level window that notes the Esc presses and right-button presses it pre-translates.
class Filtering : public CWnd {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if ((msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) || msg->message == WM_RBUTTONDOWN)
      seen.push_back(msg->message);
    return FALSE;
  }
  std::vector<UINT> seen;
};

void RightPress(CWnd& w) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w.Widget(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w.Widget(), &release);
}

void Escape(CWnd& w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w.Widget(), &press);
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
  }
};

TEST_F(Desktop, AChildOnTheDesktopIsPlacedOnTheScreenAndStillReachesItsWindowsFilter) {
  Filtering main, other;
  ASSERT_TRUE(main.Create(nullptr, "main", 0, CRect(100, 100, 500, 400), nullptr, 0));
  ASSERT_TRUE(other.Create(nullptr, "other", 0, CRect(600, 100, 700, 200), nullptr, 0));
  main.ShowWindow(SW_SHOW);
  CWnd pane, inner;
  ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 90), &main, 0));
  ASSERT_TRUE(inner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &pane, 0));

  CWnd* desktop = CWnd::GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(CWnd::GetDesktopWindow(), desktop);
  EXPECT_FALSE(desktop->IsWindowVisible()) << "an empty desktop window is not on the screen";

  pane.SetCapture();
  EXPECT_EQ(pane.SetParent(desktop), &main);
  EXPECT_EQ(CWnd::GetCapture(), nullptr) << "the capture ends with the move";
  EXPECT_EQ(pane.GetParent(), desktop);
  EXPECT_TRUE(pane.IsWindowVisible());
  EXPECT_TRUE(desktop->IsWindowVisible());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  CRect r;
  desktop->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1));
  EXPECT_TRUE(desktop->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);

  // Screen coordinates, whatever the window it came from.
  pane.SetWindowPos(nullptr, screen.left() + 640, screen.top() + 512, 320, 256, SWP_SHOWWINDOW);
  pane.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(screen.left() + 640, screen.top() + 512, screen.left() + 960, screen.top() + 768));

  // Its input, and its children's, and the desktop's own keys go to the filter of the window it
  // belongs to; another top-level window's input does not.
  RightPress(pane);
  RightPress(inner);
  Escape(pane);
  Escape(*desktop);
  EXPECT_EQ(main.seen, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONDOWN, WM_KEYDOWN, WM_KEYDOWN}));
  main.seen.clear();
  RightPress(other);
  Escape(other);
  EXPECT_TRUE(main.seen.empty());
  EXPECT_EQ(other.seen.size(), 2u);

  // Given back: in the window's client coordinates again, and the desktop window goes.
  EXPECT_EQ(pane.SetParent(&main), desktop);
  EXPECT_FALSE(desktop->IsWindowVisible());
  pane.SetWindowPos(nullptr, 19, 32, 50, 40, SWP_NOZORDER);
  pane.GetWindowRect(&r);
  CRect m;
  main.GetWindowRect(&m);
  EXPECT_EQ(r, CRect(m.left + 19, m.top + 32, m.left + 69, m.top + 72));
  RightPress(inner);
  EXPECT_EQ(main.seen, std::vector<UINT>{WM_RBUTTONDOWN});
}

TEST_F(Desktop, ADesktopChildThatGoesTakesTheDesktopWindowWithIt) {
  Filtering main;
  ASSERT_TRUE(main.Create(nullptr, "main", 0, CRect(100, 100, 500, 400), nullptr, 0));
  auto* pane = new CWnd();
  ASSERT_TRUE(pane->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 90), &main, 0));
  CWnd* desktop = CWnd::GetDesktopWindow();
  pane->SetParent(desktop);
  ASSERT_TRUE(desktop->IsWindowVisible());
  HWND h = pane->GetSafeHwnd();
  delete pane;
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(desktop->IsWindowVisible());
  // The owner gone first: the desktop's own input reaches nobody, and nothing breaks.
  CWnd other;
  ASSERT_TRUE(other.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &main, 0));
  other.SetParent(desktop);
  main.DestroyWindow();
  Escape(other);
  Escape(*desktop);
  other.DestroyWindow();
  EXPECT_FALSE(desktop->IsWindowVisible());
}

TEST_F(Desktop, AModalOwnerDoesNotBlockItsWindowsOnTheDesktop) {
  // The main window runs as a modal dialog; its panes on the desktop still take the mouse and keys.
  Filtering main;
  ASSERT_TRUE(main.Create(nullptr, "modal", 0, CRect(100, 100, 500, 400), nullptr, 0));
  main.Widget()->setWindowModality(Qt::ApplicationModal);
  main.ShowWindow(SW_SHOW);
  CWnd pane;
  ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 90), &main, 0));
  CWnd* desktop = CWnd::GetDesktopWindow();
  pane.SetParent(desktop);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  pane.SetWindowPos(nullptr, screen.left() + 200, screen.top() + 100, 300, 200, SWP_SHOWWINDOW);
  QWindow* win = desktop->Widget()->windowHandle();
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win, 3000));
  // Through the window system's input path, where modality applies.
  QTest::mouseClick(win, Qt::RightButton, Qt::NoModifier, QPoint(250, 150));
  QTest::keyClick(win, Qt::Key_Escape);
  EXPECT_EQ(main.seen, (std::vector<UINT>{WM_RBUTTONDOWN, WM_KEYDOWN}));
  pane.SetParent(&main);
  main.Widget()->setWindowModality(Qt::NonModal);
}

}  // namespace
