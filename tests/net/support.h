// What the connection tests stand in for: the window layer's message delivery (posted messages are
// recorded), the main dialog (its reply queues) and the channel window (its channel index), and
// shortened time constants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "common/messages.h"

namespace nettest {

inline HWND const kWindow = reinterpret_cast<HWND>(uintptr_t(0x5150));
constexpr BYTE kChannel = 5;

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageLog {
 public:
  static MessageLog& Get() {
    static MessageLog log;
    return log;
  }
  void Install() {
    MessageDelivery d;
    d.post = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> BOOL {
      Get().Add({w, m, wp, lp});
      return TRUE;
    };
    InstallMessageDelivery(d);
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    all_.clear();
  }
  void Add(const Posted& p) {
    {
      std::lock_guard<std::mutex> g(m_);
      all_.push_back(p);
    }
    cv_.notify_all();
  }
  std::vector<Posted> All() {
    std::lock_guard<std::mutex> g(m_);
    return all_;
  }
  // The states posted with this message, in order.
  std::vector<DWORD> States(UINT message = UM_CONTROL_STATE, HWND window = nullptr) {
    std::vector<DWORD> s;
    for (const Posted& p : All())
      if (p.message == message && (!window || p.window == window)) s.push_back(DWORD(p.wParam));
    return s;
  }
  int Count(UINT message, WPARAM wParam) {
    int n = 0;
    for (const Posted& p : All())
      if (p.message == message && p.wParam == wParam) ++n;
    return n;
  }
  // Waits until pred holds over the messages so far; false after the time-out.
  bool WaitFor(const std::function<bool(const std::vector<Posted>&)>& pred, int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return pred(all_); });
  }
  bool WaitState(DWORD state, int timeoutMs, UINT message = UM_CONTROL_STATE, HWND window = nullptr) {
    return WaitFor(
        [&](const std::vector<Posted>& all) {
          for (const Posted& p : all)
            if (p.message == message && p.wParam == state && (!window || p.window == window)) return true;
          return false;
        },
        timeoutMs);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Posted> all_;
};

class FakeHost : public ConnectionHost {
 public:
  CLockedReplyList& ReplyQueue(ConnectionKind kind) override { return queues[kind & 3]; }
  HWND MainWindow() override { return kWindow; }
  ~FakeHost() override {
    for (auto& q : queues) {
      ReplyMessage m;
      while (q.GetAt(0, &m)) {
        FreeReplyMessage(&m);
        q.RemoveAt(0);
      }
    }
  }
  CLockedReplyList queues[4];
};

class FakeOwner : public ConnectionOwner {
 public:
  BYTE ChannelIndex() const override { return kChannel; }
};

// Short time constants for the duration of a test; the real ones come back afterwards.
class ShortTiming {
 public:
  ShortTiming() : saved_(NetTiming()) {
    ConnectionTiming& t = NetTiming();
    t.connectPollMs = 50;
    t.connectStartPauseMs = 20;
    t.closeStartStepMs = 20;
    t.ownerWaitMs = 20;
    t.idleLimitSeconds = 2;
    t.idlePauseMs = 20;
  }
  ~ShortTiming() { NetTiming() = saved_; }

 private:
  ConnectionTiming saved_;
};

inline auto Now() { return std::chrono::steady_clock::now(); }
inline double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(Now() - t).count();
}

// Polls cond every 10 ms; false after the time-out.
inline bool Eventually(const std::function<bool()>& cond, int timeoutMs) {
  auto end = Now() + std::chrono::milliseconds(timeoutMs);
  while (Now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace nettest
