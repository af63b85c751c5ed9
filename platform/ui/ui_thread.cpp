#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/ui/wnd.h"

void PostToUiThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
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
