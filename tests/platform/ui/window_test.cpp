// A top-level window as the window manager and the user move it: what the window is told of a move,
// the system menu's Move (the window follows the pointer and the keys until a click), its window
// size commands, and the keys that open the system menu from any window inside it. Run with and
// without a window manager; the outside moves and the input come from xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "tests/tools/window_layer.h"

namespace {

// A top-level window that keeps the moves it is told of, in order.
class Moved : public CWnd {
 public:
  struct Seen {
    UINT message;
    CRect rect;  // WM_MOVING: the rectangle it was given; WM_MOVE: the client origin, as a point
  };
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MOVING) seen.push_back({message, *reinterpret_cast<RECT*>(lParam)});
    if (message == WM_MOVE) {
      const int x = int16_t(LOWORD(uintptr_t(lParam))), y = int16_t(HIWORD(uintptr_t(lParam)));
      seen.push_back({message, CRect(x, y, x, y)});
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int Count(UINT message) const {
    int n = 0;
    for (const Seen& s : seen) n += s.message == message;
    return n;
  }
  std::vector<Seen> seen;
};

void Pump(int ms) { PumpUntil([] { return false; }, ms); }

int Xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

std::string XId(CWnd& w) { return std::to_string(qulonglong(w.Widget()->winId())); }

CPoint Place(CWnd& w) {
  RECT r;
  w.GetWindowRect(&r);
  return CPoint(r.left, r.top);
}

bool PlacedAt(CWnd& w, CPoint p, int ms = 3000) {
  return PumpUntil([&] { return Place(w) == p; }, ms);
}

class TopLevel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartWindowLayerForTest(); }
  void SetUp() override {
    ASSERT_TRUE(w.Create(nullptr, "moved", 0, CRect(200, 150, 600, 450), nullptr, 0));
    w.ShowWindow(SW_SHOW);
    w.UpdateWindow();
    ASSERT_TRUE(PumpUntil([&] { return w.Widget()->isVisible(); }, 3000));
    w.MoveWindow(200, 150, 400, 300);
    ASSERT_TRUE(PlacedAt(w, CPoint(200, 150)));
    Pump(200);
    w.seen.clear();
  }
  void TearDown() override { w.DestroyWindow(); }
  Moved w;
};

TEST_F(TopLevel, AMoveFromOutsideIsToldAsMovingThenMovedAndTheProgramsOwnAsMovedOnly) {
  w.MoveWindow(250, 180, 400, 300);
  ASSERT_TRUE(PlacedAt(w, CPoint(250, 180)));
  Pump(300);
  EXPECT_EQ(w.Count(WM_MOVING), 0) << "the program's own move is no move in progress";
  EXPECT_GE(w.Count(WM_MOVE), 1);

  w.seen.clear();
  ASSERT_EQ(Xdotool("windowmove " + XId(w) + " 420 330"), 0);
  ASSERT_TRUE(PlacedAt(w, CPoint(420, 330)));
  Pump(300);
  ASSERT_GE(w.Count(WM_MOVING), 1);
  ASSERT_GE(w.Count(WM_MOVE), 1);
  EXPECT_EQ(w.seen.front().message, UINT(WM_MOVING)) << "told that it is being moved before that it has moved";
  const CRect& moving = w.seen.front().rect;
  EXPECT_EQ(moving, CRect(420, 330, 820, 630)) << "the rectangle of a move is where the window goes";
  EXPECT_EQ(w.seen.back().message, UINT(WM_MOVE));
}

// The system menu's Move: the window follows the pointer and the arrow keys until a click, Enter
// or Esc (which puts it back); each step is told as a move in progress.
TEST_F(TopLevel, MoveFromTheSystemMenuFollowsThePointerAndTheKeysUntilItEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // xdotool commands, in order
    CPoint offset;                   // where the window ends, from where it started
    CPoint afterEnd;                 // a pointer move after the end no longer moves it
  } cases[] = {
      {"a click ends it", {"mousemove_relative 40 30", "click 1"}, CPoint(40, 30), CPoint(40, 30)},
      {"Enter ends it", {"mousemove_relative -- -25 15", "key Return"}, CPoint(-25, 15), CPoint(-25, 15)},
      {"Esc puts it back", {"mousemove_relative 60 50", "key Escape"}, CPoint(0, 0), CPoint(0, 0)},
      {"the arrow keys step it by 8", {"key Right", "key Right", "key Down", "key Return"}, CPoint(16, 8),
       CPoint(16, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.MoveWindow(200, 150, 400, 300);
    ASSERT_TRUE(PlacedAt(w, CPoint(200, 150)));
    ASSERT_EQ(Xdotool("mousemove 400 300"), 0);
    Pump(200);
    w.seen.clear();
    w.SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
    Pump(200);
    for (const std::string& step : c.steps) {
      ASSERT_EQ(Xdotool(step), 0) << step;
      Pump(200);
    }
    const CPoint end(200 + c.offset.x, 150 + c.offset.y);
    EXPECT_TRUE(PlacedAt(w, end)) << "at " << Place(w).x << "," << Place(w).y;
    if (c.offset != CPoint(0, 0)) {
      EXPECT_GE(w.Count(WM_MOVING), 1);
    }
    ASSERT_EQ(Xdotool("mousemove_relative 30 30"), 0);
    Pump(300);
    EXPECT_EQ(Place(w), CPoint(200 + c.afterEnd.x, 150 + c.afterEnd.y)) << "still moving after the end";
  }
}

TEST_F(TopLevel, TheSystemMenusWindowSizeCommandsKeepAFixedSize) {
  w.Widget()->setFixedSize(400, 300);
  w.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump(300);
  EXPECT_TRUE(w.Widget()->isMinimized());
  w.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump(300);
  EXPECT_FALSE(w.Widget()->isMinimized());
  // A window that cannot grow to the work area is shown in its middle, from a minimise too.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const CRect middle(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 300) / 2,
                     area.x() + (area.width() - 400) / 2 + 400, area.y() + (area.height() - 300) / 2 + 300);
  for (WPARAM before : {SC_RESTORE, SC_MINIMIZE}) {
    SCOPED_TRACE(before == SC_MINIMIZE ? "minimised" : "restored");
    w.MoveWindow(200, 150, 400, 300);
    w.SendMessage(WM_SYSCOMMAND, before, 0);
    Pump(300);
    w.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(PumpUntil([&] {
      RECT r;
      w.GetWindowRect(&r);
      return CRect(r) == middle && !w.Widget()->isMinimized();
    }, 3000)) << "at " << Place(w).x << "," << Place(w).y;
  }
}

// A window that goes into or comes back from a minimise is painted whole: the paints while it was
// minimised (or before its state was known) were not its face.
TEST_F(TopLevel, AWindowIsPaintedWholeWhenItsMinimiseBeginsOrEnds) {
  for (WPARAM command : {SC_MINIMIZE, SC_RESTORE}) {
    SCOPED_TRACE(command == SC_MINIMIZE ? "minimise" : "restore");
    Pump(200);
    w.ValidateRect(nullptr);
    w.SendMessage(WM_SYSCOMMAND, command, 0);
    RECT r{};
    EXPECT_TRUE(w.GetUpdateRect(&r));
    EXPECT_EQ(CRect(r), CRect(0, 0, 400, 300));
  }
  Pump(200);
}

// Alt+Space, or Alt+Shift+Space where the desktop keeps Alt+Space for its own window menu, opens
// the system menu of the top-level window, also from a window inside it.
TEST_F(TopLevel, TheSystemMenuKeysOpenTheTopLevelWindowsMenuFromAnyWindowInIt) {
  CWnd inner;
  ASSERT_TRUE(inner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 90), &w, 0));
  w.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x0010, "About...");
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    CWnd* target;
  } cases[] = {
      {"Alt+Space in the window", Qt::Key_Space, Qt::AltModifier, &w},
      {"Alt+Shift+Space in the window", Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier, &w},
      {"Alt+Space in a window inside it", Qt::Key_Space, Qt::AltModifier, &inner},
      {"Alt+Shift+Space in a window inside it", Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier, &inner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) shown.push_back(a->text().toStdString());
        menu->close();
      }
    });
    poll.start();
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(c.target->Widget(), &press);
    Pump(100);
    poll.stop();
    EXPECT_EQ(shown, (std::vector<std::string>{"Move", "Minimize", "Maximize", "Close", "About..."}));
  }
}

}  // namespace
