/*
 * Runs the window layer on top of Qt: it starts the application, carries window messages between
 * threads, offers input to windows before their widgets get it, and shows message boxes and
 * prompts. Posts, and sends from other threads, become events for one MessagePump on the UI
 * thread, which calls the window's WindowProc. InitWindowLayer has to come first, because it
 * creates the application and the pump and installs the delivery functions. CancelModalLoops ends
 * the modal loops in progress and makes later boxes and prompts return unshown.
 */
#include "platform/ui/app.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/end_requests.h"
#include "platform/ui/wnd.h"

int QtKeyToVirtualKey(const QKeyEvent* e);

CWnd* FindWndByWidget(QWidget* w);
bool WindowMoveLoopActive();

namespace {

// Set by the CWinApp constructor, so the program's object must exist before AfxWinMain looks for
// it.
CWinApp* g_app = nullptr;
// Never destroyed: windows of static objects may outlive main(), and the process ends anyway.
QApplication* g_qapp = nullptr;
// The three hooks are set by SetResourceHooks; while one is null, its lookup gives an empty image,
// a null template or an empty string.
BitmapLoader g_bitmaps = nullptr;
TemplateFinder g_templates = nullptr;
StringLoader g_strings = nullptr;

// Shared by a waiting sender and its queued message, through a shared_ptr because either side may
// finish first. m guards the other fields. started and abandoned exclude each other: the pump sets
// started only while abandoned is clear, and a sender that times out sets abandoned only while
// started is clear.
struct SendSlot {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool abandoned = false;
  uintptr_t result = 0;
};

const QEvent::Type kPostedType = QEvent::Type(QEvent::User + 77);

// Names its window by handle, not by pointer, because the window may be destroyed while the
// message waits in the queue. slot is null for a plain post, where nobody waits for the result.
class PostedMessage : public QEvent {
 public:
  PostedMessage(HWND h, UINT m, WPARAM w, LPARAM l, std::shared_ptr<SendSlot> s)
      : QEvent(kPostedType), hwnd(h), message(m), wParam(w), lParam(l), slot(std::move(s)) {}
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<SendSlot> slot;
};

// Lives on the UI thread; posted messages arrive here in order and go to their window if it still exists.
class MessagePump : public QObject {
 public:
  void customEvent(QEvent* e) override {
    if (e->type() != kPostedType) return;
    auto* pm = static_cast<PostedMessage*>(e);
    if (pm->slot) {
      std::lock_guard<std::mutex> g(pm->slot->m);
      // The sender has already returned 0 for this message, so it must not run any more.
      if (pm->slot->abandoned) return;
      pm->slot->started = true;
    }
    // The slot's mutex is not held during WindowProc, so the sender can still time out meanwhile;
    // the handler then runs to its end all the same. If the window is gone, the send completes
    // with result 0.
    CWnd* w = CWnd::FromHandle(pm->hwnd);
    uintptr_t r = 0;
    if (w) r = uintptr_t(w->WindowProc(pm->message, pm->wParam, pm->lParam));
    if (pm->slot) {
      std::lock_guard<std::mutex> g(pm->slot->m);
      pm->slot->result = r;
      pm->slot->done = true;
      pm->slot->cv.notify_all();
    }
  }
};
MessagePump* g_pump = nullptr;

CWnd* OwnerOf(QObject* o) {
  // Only within the target's own top-level window: a dialog's controls belong to that dialog.
  for (QWidget* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
    if (CWnd* c = FindWndByWidget(w)) return c;
    if (w->isWindow()) break;
  }
  return nullptr;
}

// Gives the target window and its parents the input first, as the framework's message loop does.
class PreTranslateFilter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (WindowMoveLoopActive()) return false;
    UINT message = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    switch (e->type()) {
      case QEvent::KeyPress:
        message = WM_KEYDOWN;
        wp = WPARAM(QtKeyToVirtualKey(static_cast<QKeyEvent*>(e)));
        if (wp == 0) return false;  // a key without a virtual key reaches no window
        break;
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        message = me->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        // x goes into the low word and y into the high word: (300, 20) gives 0x0014012C.
        lp = MAKELPARAM(unsigned(me->position().x()) & 0xFFFF, unsigned(me->position().y()) & 0xFFFF);
        break;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        message = WM_MOUSEMOVE;
        lp = MAKELPARAM(unsigned(me->position().x()) & 0xFFFF, unsigned(me->position().y()) & 0xFFFF);
        break;
      }
      default:
        return false;
    }
    // A filter on the application sees events for objects that are not widgets too, such as the
    // native window behind a top-level widget; those have no owner to ask.
    if (!o->isWidgetType()) return false;
    CWnd* target = OwnerOf(o);
    if (!target) return false;
    MSG msg{target->GetSafeHwnd(), message, wp, lp, {}};
    // The target and its parents up to its top-level window, as a window's own message loop does;
    // a window on the desktop goes on to the window it belongs to. Other top-level windows (a
    // dialog over the main window) keep their input to themselves.
    for (CWnd* w = target; w;) {
      // The handles and the next window are fetched before the call, because PreTranslateMessage
      // may destroy w. Afterwards windows are looked up again by handle, and w itself is not
      // touched.
      HWND h = w->GetSafeHwnd();
      CWnd* next = w->PreTranslateNext();
      HWND nextHandle = next ? next->GetSafeHwnd() : nullptr;
      if (w->PreTranslateMessage(&msg)) return true;
      if (!CWnd::FromHandle(h) || !next) break;  // destroyed by the handler, or the top reached
      w = CWnd::FromHandle(nextHandle);
    }
    return false;
  }
};

// TRUE means only that the message was queued; the window can still vanish before delivery.
BOOL DeliverPost(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (!g_pump || !CWnd::FromHandle(h)) return FALSE;
  // Qt takes ownership of the event, and postEvent may be called from any thread.
  QCoreApplication::postEvent(g_pump, new PostedMessage(h, m, w, l, nullptr));
  return TRUE;
}

LRESULT DeliverSend(HWND h, UINT m, WPARAM w, LPARAM l, UINT, UINT timeoutMs, uintptr_t* result) {
  if (!g_pump) return 0;
  // On the UI thread the window is called directly, since waiting for the pump would block the
  // very thread that runs it. Such a send ignores the timeout and overtakes messages that are
  // already queued.
  if (IsUiThread()) {
    CWnd* wnd = CWnd::FromHandle(h);
    if (!wnd) return 0;
    uintptr_t r = uintptr_t(wnd->WindowProc(m, w, l));
    if (result) *result = r;
    return 1;
  }
  if (!CWnd::FromHandle(h)) return 0;
  auto slot = std::make_shared<SendSlot>();
  QCoreApplication::postEvent(g_pump, new PostedMessage(h, m, w, l, slot));
  std::unique_lock<std::mutex> lk(slot->m);
  bool ok;
  // The pump may finish before this wait begins; the test of done covers that case. The comma
  // expression yields true because an endless wait returns only once done is set.
  if (timeoutMs == INFINITE)
    ok = (slot->cv.wait(lk, [&] { return slot->done; }), true);
  else
    ok = slot->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return slot->done; });
  // The slot's mutex is held again here, so the pump cannot start the message between the test and
  // the mark. For a message that has already started only the result is dropped.
  if (!ok) {
    // Not delivered in time: the message is lost, not handled late.
    if (!slot->started) slot->abandoned = true;
    return 0;
  }
  if (result) *result = slot->result;
  return 1;
}

BOOL DeliverIsWindow(HWND h) { return CWnd::FromHandle(h) ? TRUE : FALSE; }

}  // namespace

// False as long as no application exists, because qApp is then null.
bool IsUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void InitWindowLayer(int argc, char** argv) {
  if (!g_qapp) {
    // QApplication keeps a reference to the argument count, so the variable has to outlive this
    // call.
    static int s_argc = argc;
    g_qapp = new QApplication(s_argc, argv);
  }
  // The pump belongs to the thread that creates it and handles its events there, so this call must
  // come from the UI thread. A repeated call changes nothing.
  if (!g_pump) {
    g_pump = new MessagePump();
    qApp->installEventFilter(new PreTranslateFilter());
    InstallMessageDelivery(MessageDelivery{DeliverPost, DeliverSend, DeliverIsWindow});
  }
}

CWinApp::CWinApp() { g_app = this; }
CWinApp::~CWinApp() {
  // Clears only its own entry: when a newer object has registered since, that one stays.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(int argc, char** argv) {
  InitWindowLayer(argc, argv);
  CWinApp* app = g_app;
  if (!app) return 1;
  // The name loses its folder and its last extension: "/opt/tool.bin" gives "tool".
  app->appName_ = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "app")).completeBaseName().toLocal8Bit().toStdString();
  if (app->InitInstance()) app->exitCode_ = QApplication::exec();
  // ExitInstance also runs after an InitInstance that returned false; only the event loop is
  // skipped then.
  const int code = app->ExitInstance();
  EndByEndingSignal();
  return code;
}

namespace {

// Set by CancelModalLoops and never cleared, so the refusal holds for the rest of the run.
bool g_modalRefused = false;
// The loops in progress, outermost first. The pointers are not owned: each ModalLoopCancel enters
// itself when constructed and takes itself out when destroyed.
std::vector<ModalLoopCancel*> g_modalLoops;

// What a box answers when nobody presses a button: its Escape answer.
int UnansweredBox(UINT type) {
  // The low four bits of type select the buttons; the mask drops the icon bits.
  switch (type & 0x0F) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

}  // namespace

ModalLoopCancel::ModalLoopCancel(std::function<void()> cancel) : cancel_(std::move(cancel)) {
  g_modalLoops.push_back(this);
}

ModalLoopCancel::~ModalLoopCancel() { std::erase(g_modalLoops, this); }

bool ModalLoopsRefused() { return g_modalRefused; }

void CancelModalLoops() {
  // Set before any loop is cancelled, so that a box asked for while the loops unwind is refused
  // instead of starting another loop.
  g_modalRefused = true;
  // Innermost first; each loop returns once control comes back to it.
  const std::vector<ModalLoopCancel*> running = g_modalLoops;
  for (auto it = running.rbegin(); it != running.rend(); ++it) (*it)->cancel_();
  for (QWidget* w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) {
    w->close();
    // Closing one popup can bring up the one beneath it, so the active popup is asked for anew
    // each time. One that stays active after close() would keep this loop running forever without
    // the break.
    if (QApplication::activePopupWidget() == w) break;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
}

int ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type) {
  // Without a caption the program's name is the title, and "Message" when there is no CWinApp.
  CString cap = caption ? CString(caption) : (g_app ? g_app->AppName() : CString("Message"));
  if (g_modalRefused) {
    std::fprintf(stderr, "[message box not shown] %s: %s\n", cap.GetString(), text ? text : "");
    std::fflush(stderr);
    return UnansweredBox(type);
  }
  std::fprintf(stderr, "[message box] %s: %s\n", cap.GetString(), text ? text : "");
  std::fflush(stderr);
  QMessageBox box(owner && owner->Widget() ? owner->Widget()->window() : nullptr);
  box.setWindowTitle(QString::fromLocal8Bit(cap.GetString()));
  box.setText(QString::fromLocal8Bit(text ? text : ""));
  // Bits 4 to 7 hold the icon and bits 0 to 3 the buttons: MB_YESNO | MB_ICONQUESTION is 0x24,
  // which splits into 0x20 and 0x04.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // A box that ends without one of the four buttons counts as unanswered.
    default: return UnansweredBox(type);
  }
}

// *out is written only when the prompt is accepted, so the caller's text survives a cancel or a
// refusal. out must not be null.
bool PromptText(CWnd* owner, const char* caption, const char* label, bool masked, CString* out) {
  if (g_modalRefused) return false;
  QInputDialog d(owner && owner->Widget() ? owner->Widget()->window() : nullptr);
  d.setWindowTitle(QString::fromLocal8Bit(caption ? caption : ""));
  d.setLabelText(QString::fromLocal8Bit(label ? label : ""));
  d.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  d.setInputMode(QInputDialog::TextInput);
  if (d.exec() != QDialog::Accepted) return false;
  *out = d.textValue().toLocal8Bit().toStdString();
  return true;
}

int AfxMessageBox(const char* text, UINT type) { return ShowMessageBox(nullptr, text, nullptr, type); }

// cond is tested before the first turn, so one that already holds returns true without handling
// events. The time is looked at only between turns, so a slow handler can overrun timeoutMs.
// Handlers run inside this call and may change the caller's state.
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

void SetResourceHooks(BitmapLoader bitmaps, TemplateFinder templates, StringLoader strings) {
  g_bitmaps = bitmaps;
  g_templates = templates;
  g_strings = strings;
}

QImage LoadBitmapResource(int id) { return g_bitmaps ? g_bitmaps(id) : QImage(); }
const DialogTemplate* FindTemplate(UINT id) { return g_templates ? g_templates(id) : nullptr; }
CString LoadResourceString(UINT id) {
  const char* s = g_strings ? g_strings(id) : nullptr;
  return CString(s ? s : "");
}

bool CurrentDisplayMode(DisplayMode* mode) {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return false;
  mode->width = s->geometry().width();
  mode->height = s->geometry().height();
  mode->bitsPerPixel = s->depth();
  // Adding 0.5 rounds to the nearest whole rate instead of cutting off: 59.94 gives 60.
  mode->refreshRate = int(s->refreshRate() + 0.5);
  return true;
}

int GetSystemMetrics(int index) {
  // Icon sizes are constants, answered before the screen is looked up, so they are right even
  // without one. The other metrics are 0 then.
  switch (index) {
    case SM_CXICON:
    case SM_CYICON: return kBigIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON: return kSmallIconSize;
    default: break;
  }
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 0;
  switch (index) {
    case SM_CXSCREEN: return s->geometry().width();
    case SM_CYSCREEN: return s->geometry().height();
    // The available area leaves out space reserved by the desktop, such as panels, unlike the full
    // size above.
    case SM_CXFULLSCREEN: return s->availableGeometry().width();
    case SM_CYFULLSCREEN: return s->availableGeometry().height();
    default: return 0;
  }
}

int IsDisplayModeListed(DEVMODE* mode) {
  // The X server offers one mode, the current one: it is listed when it can be read.
  DisplayMode m;
  // Without a screen the result is 0 and *mode stays as it was; otherwise the caller's four values
  // are overwritten with the current ones.
  if (!CurrentDisplayMode(&m)) return 0;
  mode->dmPelsWidth = DWORD(m.width);
  mode->dmPelsHeight = DWORD(m.height);
  mode->dmBitsPerPel = DWORD(m.bitsPerPixel);
  mode->dmDisplayFrequency = DWORD(m.refreshRate);
  return 1;
}
