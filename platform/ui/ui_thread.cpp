#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/ui/wnd.h"

namespace {

// Qt's event queue orders a posted call after what the posting thread did before it, with the
// receiving thread's queue lock, which ThreadSanitizer cannot see: under the tool every hand-over
// is announced on one address, as that one lock would order it.
#if defined(__SANITIZE_THREAD__)
#define VURO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VURO_TSAN 1
#endif
#endif
#ifdef VURO_TSAN
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_acquire(void* addr);
char g_uiQueue;
void Released() { __tsan_release(&g_uiQueue); }
void Acquired() { __tsan_acquire(&g_uiQueue); }
#else
void Released() {}
void Acquired() {}
#endif

// A call on its way to the UI thread. What the posting thread did before the queue took it (the
// queue's own copy included) comes before the call, and the call before the call's end, on
// whichever thread the queue lets go of it.
class PostedCall {
 public:
  explicit PostedCall(std::function<void()> fn) : fn_(std::move(fn)) {}
  PostedCall(PostedCall&& other) noexcept : fn_(std::move(other.fn_)) { Released(); }
  PostedCall(const PostedCall&) = delete;
  PostedCall& operator=(const PostedCall&) = delete;
  ~PostedCall() { Acquired(); }
  void operator()() {
    Acquired();
    if (fn_) fn_();
    Released();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void PostToUiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, PostedCall(std::move(fn)), Qt::QueuedConnection);
}

void PostToUiThreadAfter(int ms, std::function<void()> fn) {
  PostToUiThread([ms, fn = std::move(fn)]() mutable {
    if (QCoreApplication* app = QCoreApplication::instance()) QTimer::singleShot(ms, app, std::move(fn));
  });
}

void InvalidateWindowAsync(HWND window) {
  PostToUiThread([window] {
    if (CWnd* w = CWnd::FromHandle(window)) w->Invalidate();
  });
}
