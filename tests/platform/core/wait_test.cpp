// The shared pause and the wait for a worker thread's end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/core/wait.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

TEST(Wait, PausesTheGivenTimeAndNeverWithoutEnd) {
  auto t = std::chrono::steady_clock::now();
  EXPECT_NE(WaitMilliseconds(0), 0);
  // Converted to a DWORD, -1 is 0xFFFFFFFF, which is the value of INFINITE.
  EXPECT_NE(WaitMilliseconds(-1), 0) << "a negative time must not become INFINITE";
  EXPECT_LT(MsSince(t), 40.0);
  t = std::chrono::steady_clock::now();
  WaitMilliseconds(50);
  EXPECT_GE(MsSince(t), 49.0);
}

TEST(Wait, ThreadExitWaitsForTheHandleVariable) {
  ThreadHandleVar var{INVALID_HANDLE_VALUE};
  EXPECT_EQ(WaitForThreadExit(&var), 1);
  var = nullptr;
  EXPECT_EQ(WaitForThreadExit(&var), 1);

  // A made-up value, neither null nor INVALID_HANDLE_VALUE, so the call has to wait until the
  // thread below changes var.
  var = reinterpret_cast<HANDLE>(uintptr_t(0x1234));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    var = INVALID_HANDLE_VALUE;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForThreadExit(&var), 1);
  // The thread may start its 120 ms before the clock is read, hence the lower bound of 100.
  EXPECT_GE(MsSince(start), 100.0);
  t.join();
}

TEST(Wait, AllocationsAreZeroFilled) {
  unsigned char* p = AllocateRetrying(4096);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  delete[] p;
  // A size of zero must still give a real pointer, which the caller frees with delete[] like any
  // other.
  p = AllocateRetrying(0);
  ASSERT_NE(p, nullptr);
  delete[] p;
}

}  // namespace
