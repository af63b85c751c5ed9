#include "platform/ui/end_requests.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/ui/app.h"

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kDisplayLostExitCode = 1;

// The handler only writes a byte here; the UI thread reads it.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signalsTaken{0};
std::atomic<int> g_endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "taken in a signal handler");

EndRequestHandlers g_handlers;
bool g_leaveAsked = false;
QSocketNotifier* g_notifier = nullptr;
QObject* g_sessionFilter = nullptr;
struct sigaction g_previous[std::size(kEndSignals)];
bool g_caught[std::size(kEndSignals)] = {};

void OnEndSignal(int sig) {
  // A second one means now: the ordered end is not waited for.
  if (g_signalsTaken.fetch_add(1) > 0) _exit(128 + sig);
  g_endingSignal.store(sig);
  const int saved = errno;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

void Leave(int sig) {
  if (g_leaveAsked || !g_handlers.leave) return;
  g_leaveAsked = true;
  g_handlers.leave(sig);
}

// The window system's request to quit is the session manager's "die" at the end of the session.
// Taken here, before the toolkit's own handling would ask every window to close (and the main
// window answers a close with the exit prompt).
class SessionEndFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != QCoreApplication::instance() || e->type() != QEvent::Quit || !e->spontaneous()) return false;
    e->accept();
    Leave(0);
    return true;
  }
};

// The display is gone: the program's end runs here, on the UI thread, and the process ends at once,
// without the rest of exit().
void EndWithoutDisplay() {
  if (!IsUiThread() || !g_handlers.displayLost) return;
  const auto lost = std::move(g_handlers.displayLost);
  g_handlers.displayLost = nullptr;
  if (!lost()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kDisplayLostExitCode);
}

bool DisplayConnectionBroken() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  return connection && xcb_connection_has_error(connection) != 0;
}

// The toolkit tells of a broken display connection, then ends the process with exit(), whose
// destruction of static objects would run before the program's end (everything made after the
// watch began goes first: the sound devices and their threads among it). So the end runs at the
// toolkit's word, while every object is still in place.
QtMessageHandler g_previousMessageHandler = nullptr;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_previousMessageHandler)
    g_previousMessageHandler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  if (type != QtDebugMsg && type != QtInfoMsg && IsUiThread() && DisplayConnectionBroken()) EndWithoutDisplay();
}

// Should the display go without that word, the end still runs inside exit(), before the static
// objects made before the watch began.
void OnExit() { EndWithoutDisplay(); }

}  // namespace

void WatchEndRequests(EndRequestHandlers handlers) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  g_handlers = std::move(handlers);
  g_leaveAsked = false;
  static bool exitHooked = false;
  if (!exitHooked) {
    exitHooked = true;
    std::atexit(OnExit);
    g_previousMessageHandler = qInstallMessageHandler(OnToolkitMessage);
  }
  if (!g_sessionFilter) {
    g_sessionFilter = new SessionEndFilter();
    app->installEventFilter(g_sessionFilter);
  }
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("vuro: the end signals cannot be watched");
    return;
  }
  if (!g_notifier) {
    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] {
      char buf[16];
      while (read(g_pipe[0], buf, sizeof buf) > 0) {
      }
      Leave(g_endingSignal.load());
    });
  }
  g_notifier->setEnabled(true);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (g_caught[i]) continue;
    struct sigaction now;
    if (sigaction(kEndSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction take = {};
    take.sa_handler = OnEndSignal;
    // One handler at a time: a second signal of another kind waits for the first to be counted.
    sigemptyset(&take.sa_mask);
    for (int s : kEndSignals) sigaddset(&take.sa_mask, s);
    take.sa_flags = SA_RESTART;
    g_caught[i] = sigaction(kEndSignals[i], &take, &g_previous[i]) == 0;
  }
}

void StopWatchingEndRequests() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i)
    if (g_caught[i]) {
      sigaction(kEndSignals[i], &g_previous[i], nullptr);
      g_caught[i] = false;
    }
  if (g_notifier) g_notifier->setEnabled(false);
  g_handlers = {};
}

int EndingSignal() { return g_endingSignal.load(); }

void EndByEndingSignal() {
  const int sig = EndingSignal();
  if (sig == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(sig);
}
