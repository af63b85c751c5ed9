/*
 * Pins down the Win32-style events, mutexes, worker threads, critical sections and tick counter of
 * the platform layer. Many checks wait with a time of 0, which makes WaitForSingleObject a poll,
 * but one that changes the object: success consumes an auto-reset event and takes a mutex. Results
 * of other threads are read only after a join or a wait on the thread's handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/sync.h"

namespace {

TEST(Events, AutoResetReleasesOneWaitAndResets) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Events, NamedEventIsSharedAndReportsExisting) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, "TEST_EVENT_X");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, "TEST_EVENT_X");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The second create gives back the same handle value, so that one value is closed twice below,
  // once per create, before the name is expected to be free.
  EXPECT_EQ(a, b);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
  // Once every handle is closed the name is free again.
  HANDLE c = CreateEvent(nullptr, FALSE, FALSE, "TEST_EVENT_X");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

TEST(Mutex, ReentrantByOwnerAndTimesOutForOthers) {
  HANDLE m = CreateMutex(nullptr, FALSE, "TEST_MUTEX");
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // re-entry by the owner
  std::atomic<DWORD> other{0};
  std::thread t([&] { other = WaitForSingleObject(m, 50); });
  t.join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  // Still held once more by this thread.
  std::thread t2([&] { other = WaitForSingleObject(m, 20); });
  t2.join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));  // not owned any more
  // The thread releases what it took itself, because a mutex belongs to the thread that acquired
  // it.
  std::thread t3([&] {
    other = WaitForSingleObject(m, 1000);
    ReleaseMutex(m);
  });
  t3.join();
  EXPECT_EQ(other.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Threads, HandleSignalsAtEndAndVariableConvention) {
  ThreadHandleVar var{INVALID_HANDLE_VALUE};
  std::atomic<bool> ran{false};
  HANDLE h = CreateWorkerThread([&] {
    // The creator stores the handle first; a thread that ran at once would clear it before then.
    while (var.load() == INVALID_HANDLE_VALUE) std::this_thread::yield();
    ran = true;
    var = INVALID_HANDLE_VALUE;
  });
  var = h;
  ASSERT_NE(h, nullptr);
  // The wait uses h, not var: the thread puts INVALID_HANDLE_VALUE into var before it ends.
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(var.load(), INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(CriticalSection, IsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The same thread enters a second time, so two leaves are needed before the delete.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(Ticks, AdvanceWithSleep) {
  DWORD a = GetTickCount();
  Sleep(30);
  DWORD b = GetTickCount();
  // Unsigned subtraction stays right even if the tick counter wraps between the two readings.
  EXPECT_GE(b - a, 25u);
}

}  // namespace
