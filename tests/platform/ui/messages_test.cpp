#include <gtest/gtest.h>

#include <QWidget>

#include <QApplication>
#include <QKeyEvent>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/sync.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"
#include "tests/tools/window_layer.h"

namespace {

constexpr UINT kMsg = WM_USER + 500;

class Recorder : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kMsg) {
      got.push_back({int(wParam), int(lParam)});
      if (busyMs) Sleep(DWORD(busyMs));
      return 7;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<int, int>> got;
  int busyMs = 0;
};

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartWindowLayerForTest();
  }
};

TEST_F(WindowLayer, PostsFromSeveralThreadsArriveInOrderPerSender) {
  Recorder w;
  ASSERT_TRUE(w.Create(nullptr, "r", 0, CRect(0, 0, 10, 10), nullptr, 0));
  HWND h = w.GetSafeHwnd();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([h, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(h, kMsg, WPARAM(t), i));
    });
  for (auto& t : ts) t.join();
  ASSERT_TRUE(PumpUntil([&] { return w.got.size() == size_t(kThreads * kEach); }, 10000));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : w.got) {
    EXPECT_EQ(i, next[size_t(t)]);
    next[size_t(t)] = i + 1;
  }
}

TEST_F(WindowLayer, MessageToDestroyedWindowIsDropped) {
  auto* w = new Recorder();
  ASSERT_TRUE(w->Create(nullptr, "r", 0, CRect(0, 0, 10, 10), nullptr, 0));
  HWND h = w->GetSafeHwnd();
  ASSERT_TRUE(PostMessage(h, kMsg, 1, 1));  // queued while the window lives
  delete w;                                  // destroyed before delivery
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, kMsg, 2, 2));
  // Delivering the queued message must not touch the freed window (ASan would report it).
  PumpUntil([] { return false; }, 100);
  uintptr_t r = 99;
  EXPECT_EQ(SendMessageTimeout(h, kMsg, 0, 0, SMTO_NORMAL, 100, &r), 0);
  EXPECT_EQ(r, 99u);
}

TEST_F(WindowLayer, SendMessageTimeoutFromWorker) {
  Recorder w;
  ASSERT_TRUE(w.Create(nullptr, "r", 0, CRect(0, 0, 10, 10), nullptr, 0));
  HWND h = w.GetSafeHwnd();

  // Delivered while the UI thread pumps: the result comes back.
  std::atomic<LRESULT> ok{-1};
  std::atomic<uintptr_t> result{0};
  std::thread t1([&] {
    uintptr_t r = 0;
    ok = SendMessageTimeout(h, kMsg, 1, 0, SMTO_NORMAL, 2000, &r);
    result = r;
  });
  PumpUntil([&] { return ok.load() != -1; }, 5000);
  t1.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(result.load(), 7u);

  // A busy UI thread: the worker gives up after its time-out and the message is lost.
  std::atomic<bool> done{false};
  std::atomic<LRESULT> late{-1};
  std::thread t2([&] {
    uintptr_t r = 0;
    late = SendMessageTimeout(h, kMsg, 2, 0, SMTO_NORMAL, 100, &r);
    done = true;
  });
  auto start = GetTickCount();
  while (!done) Sleep(5);  // the UI thread is busy here: nothing is pumped
  auto waited = GetTickCount() - start;
  t2.join();
  EXPECT_EQ(late.load(), 0);
  EXPECT_GE(waited, 90u);
  size_t before = w.got.size();
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(w.got.size(), before) << "a timed-out message is not handled late";
}

// What a key press makes of a real key event: the key-down message and its pre-translation.
class KeyRecorder : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN) keys.push_back(int(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN) translated.push_back(int(msg->wParam));
    return FALSE;
  }
  std::vector<int> keys, translated;
};

TEST_F(WindowLayer, KeysArriveAsTheirOwnVirtualKeysOrNotAtAll) {
  constexpr int kNone = -1;
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    int vk;
  } rows[] = {
      // Modifiers and locks: never a navigation key or a blank.
      {Qt::Key_Alt, Qt::AltModifier, VK_MENU},
      {Qt::Key_AltGr, {}, VK_MENU},
      {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
      {Qt::Key_Shift, Qt::ShiftModifier, VK_SHIFT},
      {Qt::Key_CapsLock, {}, VK_CAPITAL},
      {Qt::Key_NumLock, {}, VK_NUMLOCK},
      {Qt::Key_ScrollLock, {}, VK_SCROLL},
      {Qt::Key_Super_L, {}, VK_LWIN},
      {Qt::Key_Meta, {}, VK_LWIN},
      {Qt::Key_Super_R, {}, VK_RWIN},
      {Qt::Key_Menu, {}, VK_APPS},
      // Function keys: never digits.
      {Qt::Key_F1, {}, VK_F1},
      {Qt::Key_F10, {}, VK_F1 + 9},
      {Qt::Key_F12, {}, VK_F1 + 11},
      {Qt::Key_F24, {}, VK_F1 + 23},
      // Navigation and editing.
      {Qt::Key_Escape, {}, VK_ESCAPE},
      {Qt::Key_Return, {}, VK_RETURN},
      {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
      {Qt::Key_Tab, {}, VK_TAB},
      {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
      {Qt::Key_Backspace, {}, VK_BACK},
      {Qt::Key_Space, {}, VK_SPACE},
      {Qt::Key_Insert, {}, VK_INSERT},
      {Qt::Key_Delete, {}, VK_DELETE},
      {Qt::Key_Home, {}, VK_HOME},
      {Qt::Key_End, {}, VK_END},
      {Qt::Key_PageUp, {}, VK_PRIOR},
      {Qt::Key_PageDown, {}, VK_NEXT},
      {Qt::Key_Left, {}, VK_LEFT},
      {Qt::Key_Up, {}, VK_UP},
      {Qt::Key_Right, {}, VK_RIGHT},
      {Qt::Key_Down, {}, VK_DOWN},
      {Qt::Key_Pause, {}, VK_PAUSE},
      {Qt::Key_Print, {}, VK_SNAPSHOT},
      {Qt::Key_Help, {}, VK_HELP},
      {Qt::Key_Clear, Qt::KeypadModifier, VK_CLEAR},
      // Letters and digits, the keypad's digits and operators; the keypad's navigation is navigation.
      {Qt::Key_A, {}, 'A'},
      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_0, {}, '0'},
      {Qt::Key_9, {}, '9'},
      {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
      {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
      {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
      {Qt::Key_Asterisk, Qt::KeypadModifier, VK_MULTIPLY},
      {Qt::Key_Slash, Qt::KeypadModifier, VK_DIVIDE},
      {Qt::Key_Period, Qt::KeypadModifier, VK_DECIMAL},
      {Qt::Key_Home, Qt::KeypadModifier, VK_HOME},
      // Keys without a virtual key of their own reach nobody.
      {Qt::Key_Exclam, Qt::ShiftModifier, kNone},
      {Qt::Key_Eacute, {}, kNone},
      {Qt::Key_VolumeUp, {}, kNone},
      {Qt::Key_unknown, {}, kNone},
  };
  KeyRecorder w;
  ASSERT_TRUE(w.Create(nullptr, "keys", 0, CRect(0, 0, 40, 40), nullptr, 0));
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "Qt key 0x" << std::hex << r.key);
    w.keys.clear();
    w.translated.clear();
    QKeyEvent press(QEvent::KeyPress, r.key, r.mods);
    QApplication::sendEvent(w.Widget(), &press);
    const std::vector<int> want = r.vk == kNone ? std::vector<int>{} : std::vector<int>{r.vk};
    EXPECT_EQ(w.keys, want);
    EXPECT_EQ(w.translated, want);
  }
}

}  // namespace

namespace {

// An owned pop-up is centred on its owner where the owner is on the screen, not at the owner's
// size from the screen's corner.
TEST_F(WindowLayer, CenterWindowCentresAnOwnedPopUpOnItsOwner) {
  CWnd owner, popup;
  ASSERT_TRUE(owner.Create(nullptr, "owner", WS_VISIBLE, CRect(300, 200, 700, 500), nullptr, 0));
  ASSERT_TRUE(popup.Create(nullptr, "popup", 0, CRect(0, 0, 100, 60), nullptr, 0));
  popup.Widget()->setParent(owner.Widget(), popup.Widget()->windowFlags() | Qt::Window);
  PumpUntil([&] { return owner.Widget()->isVisible(); }, 2000);
  const QPoint o = owner.Widget()->mapToGlobal(QPoint(0, 0));
  popup.CenterWindow();
  popup.Widget()->show();
  PumpUntil([] { return false; }, 50);
  RECT r;
  popup.GetWindowRect(&r);
  EXPECT_EQ(r.left, o.x() + (400 - 100) / 2);
  EXPECT_EQ(r.top, o.y() + (300 - 60) / 2);
}

}  // namespace
