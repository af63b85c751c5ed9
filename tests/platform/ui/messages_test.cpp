#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/sync.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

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
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    InitWindowLayer(1, argv);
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

}  // namespace
