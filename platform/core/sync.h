// Critical sections, events, named mutexes and threads in the Windows style the program is written
// against. Critical sections and mutexes are re-entrant by their owner thread, as on Windows.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/core/types.h"

struct CRITICAL_SECTION {
  std::recursive_mutex m;
};

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

class CCriticalSection {
 public:
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  bool TryLock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// Scoped hold of a critical section.
class CSectionLock {
 public:
  explicit CSectionLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CSectionLock() { LeaveCriticalSection(cs_); }
  CSectionLock(const CSectionLock&) = delete;
  CSectionLock& operator=(const CSectionLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// Kernel-style objects. A name makes the object process-wide: a second create with the same name
// returns the same object and sets the last error to ERROR_ALREADY_EXISTS.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
HANDLE CreateMutex(void* security, BOOL initialOwner, const char* name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
BOOL ReleaseMutex(HANDLE h);
BOOL CloseHandle(HANDLE h);
// Events, mutexes (re-entrant, counted) and threads (signalled once ended).
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD GetLastError();
void SetLastError(DWORD code);

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Starts a worker thread running body. The returned handle is signalled when body returns and is
// released with CloseHandle. Priorities are advisory: raising them needs privileges a desktop user lacks.
HANDLE CreateWorkerThread(std::function<void()> body, int priority = THREAD_PRIORITY_NORMAL);

// The variable through which a running thread is known: INVALID_HANDLE_VALUE while none runs.
// The thread itself sets it to INVALID_HANDLE_VALUE as its very last step.
using ThreadHandleVar = std::atomic<HANDLE>;

// Held in a handle variable between claiming it and storing the started thread's handle.
inline HANDLE const kStartingThreadHandle = reinterpret_cast<HANDLE>(intptr_t(-2));

// Starts body as a worker known through var. The variable holds kStartingThreadHandle until the
// handle is stored, so a thread that ends at once still has the last word (EndOfThread). False,
// with the variable cleared, when no thread could be made.
bool StartThreadInto(ThreadHandleVar& var, std::function<void()> body, int priority);

// A thread's very last step: clears its handle variable and releases the handle stored there.
void EndOfThread(ThreadHandleVar& var);
// Waits at most the given time for the variable to hold INVALID_HANDLE_VALUE or null, woken as
// soon as a thread makes its last step.
void WaitForEndOfThread(const ThreadHandleVar& var, int milliseconds);

// Names the calling thread for the system's tools (at most 15 characters are kept), so a profile
// or a benchmark can tell the workers apart.
void SetCurrentThreadName(const char* name);

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
