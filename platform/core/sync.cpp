/*
 * Builds events, mutexes and threads on a shared base with one lock, one condition variable and a
 * reference count; a HANDLE is a pointer to that base. Creating gives a reference and CloseHandle
 * drops it, with named objects also listed in a map so that later creates find them.
 * WaitForSingleObject picks its condition by the object's kind. A second scheme follows a worker
 * through an atomic handle variable: StartThreadInto fills it, EndOfThread clears it, and
 * WaitForEndOfThread sleeps until it is clear.
 */
#include "platform/core/sync.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

// One value per thread, so a failure on one thread does not disturb what another reads.
thread_local DWORD t_lastError = 0;

using Clock = std::chrono::steady_clock;

// The kind must be checked before a cast to a derived type, since a handle carries no type of its
// own. m guards the state in the derived types. An empty name means the object is not in the map.
struct KernelObject {
  enum Kind { kEvent, kMutex, kThread } kind;
  explicit KernelObject(Kind k) : kind(k) {}
  virtual ~KernelObject() = default;

  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> refs{1};
  std::string name;
};

// A signal is a flag and not a count: two SetEvent calls before a wait on an auto-reset event let
// one waiter through.
struct EventObject : KernelObject {
  EventObject(bool manual, bool initial) : KernelObject(kEvent), manualReset(manual), signalled(initial) {}
  bool manualReset;
  bool signalled;
};

// The mutex is free when count is 0, and owner matters only above that. An owner that waits twice
// has count 2 and must call ReleaseMutex twice.
struct MutexObject : KernelObject {
  MutexObject() : KernelObject(kMutex) {}
  std::thread::id owner{};
  int count = 0;
};

struct ThreadObject : KernelObject {
  ThreadObject() : KernelObject(kThread) {}
  // Goes from false to true once and stays there, so later waits on the thread succeed at once.
  bool ended = false;
};

// Guards the map and also the dropping of references to named objects; see Release.
std::mutex g_namesLock;
std::map<std::string, KernelObject*>& Names() {
  // Never destroyed, so threads still running at program exit can go on using it.
  static auto* names = new std::map<std::string, KernelObject*>();
  return *names;
}

KernelObject* FromHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<KernelObject*>(h);
}

void Release(KernelObject* o) {
  if (!o->name.empty()) {
    std::lock_guard<std::mutex> g(g_namesLock);
    // The count of a named object falls under the names lock. Otherwise CreateNamed could find the
    // object in the map and hand it out just as its last reference went and it was deleted.
    if (o->refs.fetch_sub(1) != 1) return;
    Names().erase(o->name);
  } else if (o->refs.fetch_sub(1) != 1) {
    return;
  }
  delete o;
}

template <class T, class Make>
HANDLE CreateNamed(const char* name, KernelObject::Kind kind, Make make) {
  if (name && *name) {
    std::lock_guard<std::mutex> g(g_namesLock);
    auto it = Names().find(name);
    if (it != Names().end()) {
      // Names are shared by all kinds, so a mutex cannot be created under the name of a live
      // event.
      if (it->second->kind != kind) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
      }
      // The existing object is returned as it is: make is not run, and the settings passed to this
      // create have no effect.
      it->second->refs.fetch_add(1);
      t_lastError = ERROR_ALREADY_EXISTS;
      return it->second;
    }
    T* o = make();
    o->name = name;
    Names()[name] = o;
    t_lastError = ERROR_SUCCESS;
    return o;
  }
  t_lastError = ERROR_SUCCESS;
  return make();
}

// Waits on cv until ready() or the time-out; returns whether ready() held.
template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD ms, Pred ready) {
  if (ms == INFINITE) {
    cv.wait(lk, ready);
    return true;
  }
  // The deadline is fixed once, so a wake-up with nothing ready does not lengthen the wait. With
  // ms at 0 this just tests ready().
  return cv.wait_until(lk, Clock::now() + std::chrono::milliseconds(ms), ready);
}

}  // namespace

// Nothing to do, as the recursive mutex is built and destroyed along with the struct that holds
// it.
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->m.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->m.unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->m.try_lock() ? TRUE : FALSE; }

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char* name) {
  return CreateNamed<EventObject>(name, KernelObject::kEvent,
                                  [&] { return new EventObject(manualReset != 0, initialState != 0); });
}

HANDLE CreateMutex(void*, BOOL initialOwner, const char* name) {
  HANDLE h = CreateNamed<MutexObject>(name, KernelObject::kMutex, [] { return new MutexObject(); });
  DWORD err = t_lastError;
  if (h && initialOwner) {
    WaitForSingleObject(h, INFINITE);
    t_lastError = err;
  }
  return h;
}

BOOL SetEvent(HANDLE h) {
  auto* o = FromHandle(h);
  if (!o || o->kind != KernelObject::kEvent) return FALSE;
  auto* e = static_cast<EventObject*>(o);
  {
    std::lock_guard<std::mutex> g(e->m);
    e->signalled = true;
  }
  // A manual-reset event stays set and frees all its waiters. An auto-reset one is used up by the
  // first to pass, so waking one is enough.
  if (e->manualReset)
    e->cv.notify_all();
  else
    e->cv.notify_one();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto* o = FromHandle(h);
  if (!o || o->kind != KernelObject::kEvent) return FALSE;
  auto* e = static_cast<EventObject*>(o);
  std::lock_guard<std::mutex> g(e->m);
  e->signalled = false;
  return TRUE;
}

BOOL ReleaseMutex(HANDLE h) {
  auto* o = FromHandle(h);
  if (!o || o->kind != KernelObject::kMutex) return FALSE;
  auto* mx = static_cast<MutexObject*>(o);
  std::lock_guard<std::mutex> g(mx->m);
  // Only the owner may release; another thread, or a release too many, gets FALSE and changes
  // nothing.
  if (mx->count == 0 || mx->owner != std::this_thread::get_id()) return FALSE;
  if (--mx->count == 0) {
    mx->owner = std::thread::id();
    mx->cv.notify_one();
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  auto* o = FromHandle(h);
  if (!o) return FALSE;
  Release(o);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  auto* o = FromHandle(h);
  if (!o) return WAIT_FAILED;
  std::unique_lock<std::mutex> lk(o->m);
  switch (o->kind) {
    case KernelObject::kEvent: {
      auto* e = static_cast<EventObject*>(o);
      if (!WaitUntil(lk, e->cv, ms, [e] { return e->signalled; })) return WAIT_TIMEOUT;
      // Cleared under the lock that saw it set, so two waiters cannot both take one signal.
      if (!e->manualReset) e->signalled = false;
      return WAIT_OBJECT_0;
    }
    case KernelObject::kMutex: {
      auto* mx = static_cast<MutexObject*>(o);
      auto self = std::this_thread::get_id();
      // The owner must be let through before the wait below, which would have it waiting for
      // itself.
      if (mx->count > 0 && mx->owner == self) {
        ++mx->count;
        return WAIT_OBJECT_0;
      }
      if (!WaitUntil(lk, mx->cv, ms, [mx] { return mx->count == 0; })) return WAIT_TIMEOUT;
      mx->owner = self;
      mx->count = 1;
      return WAIT_OBJECT_0;
    }
    case KernelObject::kThread: {
      auto* t = static_cast<ThreadObject*>(o);
      if (!WaitUntil(lk, t->cv, ms, [t] { return t->ended; })) return WAIT_TIMEOUT;
      return WAIT_OBJECT_0;
    }
  }
  return WAIT_FAILED;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// The thread is detached, so waiting on the handle is how to learn that it ended. The priority is
// not used. An exception that escapes body ends the program.
HANDLE CreateWorkerThread(std::function<void()> body, int) {
  auto* t = new ThreadObject();
  // Two references let the caller close its handle while the thread still runs, and let the thread
  // finish its last lines after the handle is closed.
  t->refs.store(2);  // the caller's handle and the running thread
  try {
    std::thread([t, body = std::move(body)]() mutable {
      body();
      {
        std::lock_guard<std::mutex> g(t->m);
        t->ended = true;
      }
      t->cv.notify_all();
      Release(t);
    }).detach();
  } catch (...) {
    // No thread was started to drop the second reference, so the object is deleted directly.
    delete t;
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  return t;
}

bool StartThreadInto(ThreadHandleVar& var, std::function<void()> body, int priority) {
  // Overwrites the old value without closing it, so var should hold no live handle on entry.
  var.store(kStartingThreadHandle);
  HANDLE h = CreateWorkerThread(std::move(body), priority);
  if (!h) {
    var.store(INVALID_HANDLE_VALUE);
    return false;
  }
  HANDLE expected = kStartingThreadHandle;
  // If the thread has already run EndOfThread, var holds INVALID_HANDLE_VALUE and the exchange
  // fails. The handle was then never stored, so it is closed here and var stays clear.
  if (!var.compare_exchange_strong(expected, h)) CloseHandle(h);
  return true;
}

namespace {

// Told of every thread's last step, so that a waiter for one need not wait out its step. Never
// destroyed: a thread left running at the program's end may still make its last step.
std::mutex& ThreadEndLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& ThreadEnded() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

bool Ended(const ThreadHandleVar& var) {
  HANDLE h = var.load();
  return h == INVALID_HANDLE_VALUE || h == nullptr;
}

}  // namespace

void EndOfThread(ThreadHandleVar& var) {
  HANDLE h = var.exchange(INVALID_HANDLE_VALUE);
  // The starting marker is no object and must not be closed; in that case StartThreadInto closes
  // the real handle.
  if (h != INVALID_HANDLE_VALUE && h != nullptr && h != kStartingThreadHandle) CloseHandle(h);
  // Taken after the change, so a waiter that has just found the variable set is waiting by now.
  { std::lock_guard<std::mutex> g(ThreadEndLock()); }
  // All workers share one condition variable, so everyone is woken and each waiter tests its own
  // variable again.
  ThreadEnded().notify_all();
}

void WaitForEndOfThread(const ThreadHandleVar& var, int milliseconds) {
  std::unique_lock<std::mutex> lk(ThreadEndLock());
  // A variable still holding the starting marker counts as running. No result is returned, so a
  // caller that must know whether time ran out reads var again.
  ThreadEnded().wait_for(lk, std::chrono::milliseconds(std::max(milliseconds, 0)), [&] { return Ended(var); });
}

void SetCurrentThreadName(const char* name) {
  char shortName[16] = {};
  // Copies at most 15 bytes into a zeroed array, so the last byte stays zero. Linux refuses names
  // longer than that outright.
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}

DWORD GetTickCount() {
  static const auto start = Clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Time runs from the first call, which returns about 1000. The cut to 32 bits makes the value
  // wrap, so compare ticks by unsigned subtraction and not by size.
  return DWORD(uint64_t(ms) + 1000);
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
