#include "platform/ui/wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "platform/ui/app.h"

namespace {

std::mutex g_tableLock;
std::unordered_map<uintptr_t, CWnd*>& Table() {
  static auto* t = new std::unordered_map<uintptr_t, CWnd*>();
  return *t;
}
uintptr_t g_nextId = 0x1000;
CWnd* g_capture = nullptr;
QWidget* g_moveLoop = nullptr;  // the window in a move of its system menu

LPARAM PointParam(CPoint p) { return MAKELPARAM(unsigned(p.x) & 0xFFFF, unsigned(p.y) & 0xFFFF); }
CPoint ParamPoint(LPARAM lp) { return CPoint(int16_t(LOWORD(uintptr_t(lp))), int16_t(HIWORD(uintptr_t(lp)))); }

}  // namespace

// The button flags of a mouse message (also the tree control's).
UINT MouseFlags(Qt::MouseButtons b) {
  UINT f = 0;
  if (b & Qt::LeftButton) f |= MK_LBUTTON;
  if (b & Qt::RightButton) f |= MK_RBUTTON;
  return f;
}

int QtKeyToVirtualKey(const QKeyEvent* e) {
  const int key = e->key();
  // The keypad's digits and operators have keys of their own; its navigation keys (Num Lock off)
  // are the navigation keys.
  if (e->modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return VK_MULTIPLY;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      case Qt::Key_Period:
      case Qt::Key_Comma: return VK_DECIMAL;
      case Qt::Key_Slash: return VK_DIVIDE;
      default: break;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print:
    case Qt::Key_SysReq: return VK_SNAPSHOT;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;  // no virtual key of its own: the key is not delivered
  }
}

// While a window follows the pointer in a move of its system menu, the input is the move's: no
// window pre-translates it.
bool WindowMoveLoopActive() { return g_moveLoop != nullptr; }

// The top-level window whose system menu a key in this window opens: its own top-level window; for
// the desktop window and the windows on it, the window they came from.
CWnd* SystemMenuWindow(CWnd* w) {
  for (int depth = 0; w && depth < 64; ++depth) {
    CWnd* next = w->PreTranslateNext();
    if (!next) return w;
    w = next;
  }
  return w;
}

// The Qt side of a CWnd: forwards events into the window's message procedure.
class WndEvents {
 public:
  static void Paint(CWnd* w, QPainter* p) { w->DispatchPaint(p); }
  static void Mouse(CWnd* w, UINT m, UINT f, CPoint p) { w->DispatchMouse(m, f, p); }
  static std::map<UINT, int>& Timers(CWnd* w) { return w->timers_; }
  static void Detach(CWnd* w) { w->Detach(); }
};

class WndWidget : public QWidget {
 public:
  WndWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), owner_(owner) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void Orphan() {
    owner_ = nullptr;
    EndMoveLoop(false);
  }

  // The system menu's Move: the window follows the pointer and the arrow keys until a click or
  // Enter; Esc puts it back. The loop has the pointer and the keyboard to itself meanwhile.
  void BeginMoveLoop() {
    if (!isWindow() || !isVisible() || moveLoop_) return;
    moveLoop_ = true;
    g_moveLoop = this;
    moveStart_ = geometry().topLeft();
    AnchorMove();
    grabMouse(Qt::SizeAllCursor);
    grabKeyboard();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_) return;
    QPainter p(this);
    WndEvents::Paint(owner_, &p);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (moveLoop_) {
      // The click that ends a move is the move's, not the window's.
      EndMoveLoop(false);
      swallowRelease_ = e->button();
      return;
    }
    // A press outside a pop-up while it is up is the toolkit's sign to close it.
    if (windowType() == Qt::Popup && !rect().contains(e->position().toPoint())) {
      close();
      return;
    }
    if (!owner_) return;
    if (e->button() == Qt::LeftButton && isWindow() && StartDrag(e)) return;
    UINT m = e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    WndEvents::Mouse(owner_, m, MouseFlags(e->buttons()), CPoint(int(e->position().x()), int(e->position().y())));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (swallowRelease_ != Qt::NoButton && e->button() == swallowRelease_) {
      swallowRelease_ = Qt::NoButton;
      return;
    }
    if (dragging_ && e->button() == Qt::LeftButton) {
      dragging_ = false;
      return;
    }
    if (!owner_) return;
    UINT m = e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP;
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    WndEvents::Mouse(owner_, m, MouseFlags(e->buttons()), CPoint(int(e->position().x()), int(e->position().y())));
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (!owner_) return;
    if (e->button() == Qt::LeftButton)
      WndEvents::Mouse(owner_, WM_LBUTTONDBLCLK, MouseFlags(e->buttons()),
                       CPoint(int(e->position().x()), int(e->position().y())));
    else
      mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (moveLoop_) {
      UserMove(anchorWindow_ + (e->globalPosition().toPoint() - anchorPointer_));
      return;
    }
    if (dragging_) {
      if (e->buttons() & Qt::LeftButton)
        UserMove(dragWindowStart_ + (e->globalPosition().toPoint() - dragPressGlobal_));
      else
        dragging_ = false;
      return;
    }
    if (!owner_) return;
    WndEvents::Mouse(owner_, WM_MOUSEMOVE, MouseFlags(e->buttons()),
                     CPoint(int(e->position().x()), int(e->position().y())));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (moveLoop_) {
      MoveLoopKey(e->key());
      return;
    }
    if (!owner_) return;
    // Alt+Space, as on Windows, also with Shift: a desktop that keeps Alt+Space for its own window
    // menu leaves Alt+Shift+Space to the window. From any window inside the top-level one too.
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
      if (CWnd* top = SystemMenuWindow(owner_)) top->ShowSystemMenu();
      return;
    }
    if (int vk = QtKeyToVirtualKey(e)) owner_->WindowProc(WM_KEYDOWN, WPARAM(vk), 1);
  }
  void timerEvent(QTimerEvent* e) override {
    if (!owner_) return;
    for (auto& [id, qtId] : WndEvents::Timers(owner_))
      if (qtId == e->timerId()) {
        owner_->WindowProc(WM_TIMER, id, 0);
        return;
      }
  }
  void moveEvent(QMoveEvent* e) override {
    if (!owner_) return;
    // A move that comes from the window system (the window manager's, another program's) and not
    // from the program is one by the user: told as in progress first.
    if (isWindow() && e->spontaneous() && e->pos() != e->oldPos()) {
      RECT r = ClientRect(geometry().topLeft());
      owner_->WindowProc(WM_MOVING, 0, LPARAM(&r));
      if (!owner_) return;
    }
    owner_->WindowProc(WM_MOVE, 0, MAKELPARAM(unsigned(x()) & 0xFFFF, unsigned(y()) & 0xFFFF));
  }
  void resizeEvent(QResizeEvent*) override {
    // Without a window manager to honour the fixed size, another client can still resize the
    // window on the X server: it goes back to its size.
    if (isWindow() && minimumSize() == maximumSize() && size() != minimumSize())
      QTimer::singleShot(0, this, [this] { resize(minimumSize()); });
    if (owner_) owner_->WindowProc(WM_SIZE, 0, MAKELPARAM(unsigned(width()), unsigned(height())));
  }
  void showEvent(QShowEvent*) override {
    // Every top-level window of the program is fixed in size, as a window without a sizing
    // border is: the size it has when first shown is its smallest and its largest, so neither
    // the user nor a window manager's or another client's request can change it.
    if (isWindow()) setFixedSize(size());
    if (owner_) owner_->WindowProc(WM_SHOWWINDOW, TRUE, 0);
  }
  void hideEvent(QHideEvent*) override {
    if (owner_) owner_->WindowProc(WM_SHOWWINDOW, FALSE, 0);
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    if (owner_) owner_->WindowProc(WM_SETFOCUS, 0, 0);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    if (owner_) owner_->WindowProc(WM_KILLFOCUS, 0, 0);
  }
  void changeEvent(QEvent* e) override {
    if (owner_ && e->type() == QEvent::EnabledChange) owner_->WindowProc(WM_ENABLE, isEnabled() ? 1 : 0, 0);
    // Into or out of a minimise, the window is painted whole: a paint that came before the window
    // system told the new state drew the other face.
    if (owner_ && isWindow() && e->type() == QEvent::WindowStateChange &&
        bool(static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized) != isMinimized())
      owner_->Invalidate(TRUE);
    QWidget::changeEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // A pop-up closes itself when the user clicks elsewhere; it only hides, as a drop-down does.
    if (windowType() == Qt::Popup) {
      e->accept();
      return;
    }
    // The window manager's close (Alt+F4, the title bar) is the system close command.
    e->ignore();
    if (owner_) owner_->WindowProc(WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  bool event(QEvent* e) override {
    // Another grab (a pop-up, a capture) ends a move.
    if (moveLoop_ && (e->type() == QEvent::UngrabMouse || e->type() == QEvent::Hide)) EndMoveLoop(false);
    if (owner_ && e->type() == QEvent::UngrabMouse) {
      if (g_capture == owner_) g_capture = nullptr;
      owner_->WindowProc(WM_CAPTURECHANGED, 0, 0);
    }
    return QWidget::event(e);
  }

 private:
  // The window's rectangle with its client area's top-left corner at p (screen coordinates).
  RECT ClientRect(QPoint p) const { return RECT{p.x(), p.y(), p.x() + width(), p.y() + height()}; }
  // Moves the window, by the user, so that its client area's top-left corner goes to p, or where
  // the window's handler of the move in progress puts it.
  void UserMove(QPoint p) {
    RECT r = ClientRect(p);
    if (owner_) owner_->WindowProc(WM_MOVING, 0, LPARAM(&r));
    // A window's position is its frame's; the rectangle is its client area's.
    move(QPoint(r.left, r.top) - (geometry().topLeft() - pos()));
  }
  void AnchorMove() {
    anchorWindow_ = geometry().topLeft();
    anchorPointer_ = QCursor::pos();
  }
  void MoveLoopKey(int key) {
    constexpr int kStep = 8;
    QPoint step;
    switch (key) {
      case Qt::Key_Escape:
        EndMoveLoop(true);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        EndMoveLoop(false);
        return;
      case Qt::Key_Left: step = QPoint(-kStep, 0); break;
      case Qt::Key_Right: step = QPoint(kStep, 0); break;
      case Qt::Key_Up: step = QPoint(0, -kStep); break;
      case Qt::Key_Down: step = QPoint(0, kStep); break;
      default: return;
    }
    UserMove(geometry().topLeft() + step);
    AnchorMove();
  }
  void EndMoveLoop(bool putBack) {
    if (!moveLoop_) return;
    moveLoop_ = false;
    if (g_moveLoop == this) g_moveLoop = nullptr;
    releaseKeyboard();
    releaseMouse();
    if (putBack) UserMove(moveStart_);
  }

  // A press on the window's own client area that its hit test calls the caption moves the window
  // with the mouse until the button is released, as a caption does; the window gets no press.
  bool StartDrag(QMouseEvent* e) {
    const QPoint g = e->globalPosition().toPoint();
    LRESULT hit = owner_->WindowProc(WM_NCHITTEST, 0, MAKELPARAM(unsigned(g.x()) & 0xFFFF, unsigned(g.y()) & 0xFFFF));
    if (hit != HTCAPTION) return false;
    dragging_ = true;
    dragPressGlobal_ = g;
    dragWindowStart_ = geometry().topLeft();  // the client area's, as UserMove takes it
    return true;
  }

  CWnd* owner_;
  bool moveLoop_ = false;
  QPoint moveStart_;      // where the move began, for Esc
  QPoint anchorWindow_;   // the pointer at anchorPointer_ puts the window at anchorWindow_
  QPoint anchorPointer_;
  Qt::MouseButton swallowRelease_ = Qt::NoButton;
  bool dragging_ = false;
  QPoint dragPressGlobal_;
  QPoint dragWindowStart_;
};

void ForgetWidgetOwner(QWidget* w) {
  if (auto* ww = dynamic_cast<WndWidget*>(w)) ww->Orphan();
}

QWidget* NewWndWidget(CWnd* owner, QWidget* parent, Qt::WindowFlags flags) {
  return new WndWidget(owner, parent, flags);
}

CWnd* FindWndByWidget(QWidget* w);

namespace {

// The desktop window: a frameless window over the whole primary screen, above the program's
// other windows, on the screen while it holds a child. On the original platform the desktop is
// the screen itself; here a window of its own stands in for it, full screen as the desktop asks,
// so that a window manager (or none, as under Xvfb) puts it over everything.
class DesktopWnd : public CWnd {
 public:
  // The owner of the windows given to it last: its own input (a key while it has the focus)
  // goes through that window's pre-translation.
  HWND lastOwner = nullptr;

  void FitScreen() {
    QWidget* w = Widget();
    QScreen* s = QGuiApplication::primaryScreen();
    if (!w || !s || !w->isHidden()) return;
    QRect g = s->geometry();
    w->setFixedSize(g.size());
    w->move(g.topLeft());
  }
  // On the screen while it holds a child window.
  void Refresh() {
    QWidget* w = Widget();
    if (!w) return;
    bool holds = false;
    for (QObject* o : w->children())
      if (auto* child = qobject_cast<QWidget*>(o); child && FindWndByWidget(child)) holds = true;
    if (holds && w->isHidden()) {
      FitScreen();
      w->winId();  // the window exists before it is shown
      QWindow* win = w->windowHandle();
      if (QScreen* s = QGuiApplication::primaryScreen(); s && win) win->setScreen(s);
      // A dialog run modally blocks every window but itself and those it owns; the windows on the
      // desktop belong to their owner, which may be that dialog (the main window is one).
      CWnd* owner = FromHandle(lastOwner);
      QWidget* ownerTop = owner && owner->Widget() ? owner->Widget()->window() : nullptr;
      if (win) win->setTransientParent(ownerTop ? ownerTop->windowHandle() : nullptr);
      w->setWindowState(Qt::WindowFullScreen);
      w->show();
      w->raise();
    } else if (!holds && !w->isHidden()) {
      // The keys go back to the window the children belonged to, not to nowhere.
      const bool active = w->isActiveWindow();
      w->hide();
      w->setWindowState(Qt::WindowNoState);
      CWnd* owner = FromHandle(lastOwner);
      if (active && owner && owner->Widget()) owner->Widget()->window()->activateWindow();
    }
  }
  BOOL OnEraseBkgnd(CDC* dc) override {
    if (dc && Widget()) dc->FillSolidRect(0, 0, Widget()->width(), Widget()->height(), RGB(0, 0, 0));
    return TRUE;
  }

 protected:
  QWidget* MakeWidget(QWidget*, DWORD) override {
    return NewWndWidget(this, nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  }
};

DesktopWnd* g_desktop = nullptr;

}  // namespace

CWnd* FindWndByWidget(QWidget* w) {
  QVariant v = w->property("vuroHwnd");
  if (!v.isValid()) return nullptr;
  CWnd* c = CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(v.toULongLong())));
  return (c && c->widget_ == w) ? c : nullptr;
}

CWnd::CWnd() = default;

CWnd::~CWnd() { DestroyWindow(); }

QWidget* CWnd::MakeWidget(QWidget* parent, DWORD style) {
  Qt::WindowFlags flags = Qt::Widget;
  if (!parent) {
    flags = Qt::Window;
    if (!(style & WS_CAPTION)) flags |= Qt::FramelessWindowHint;
  }
  return new WndWidget(this, parent, flags);
}

void CWnd::AttachWidget(QWidget* w, CWnd* parent, UINT id, DWORD style) {
  widget_ = w;
  parent_ = parent;
  id_ = id;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    g_nextId += 4;
    m_hWnd = reinterpret_cast<HWND>(g_nextId);
    Table()[g_nextId] = this;
  }
  w->setProperty("vuroHwnd", qulonglong(g_nextId));
  if (style & WS_DISABLED) w->setEnabled(false);
}

BOOL CWnd::Create(const char*, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (widget_) return FALSE;
  QWidget* pw = (parent && (style & WS_CHILD)) ? parent->Widget() : nullptr;
  QWidget* w = MakeWidget(pw, style);
  AttachWidget(w, parent, id, style);
  if (windowName && *windowName) w->setWindowTitle(QString::fromLocal8Bit(windowName));
  w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (WindowProc(WM_CREATE, 0, 0) == LRESULT(-1)) {
    DestroyWindow();
    return FALSE;
  }
  if (style & WS_VISIBLE) w->show();
  return TRUE;
}

void CWnd::Detach() {
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    Table().erase(reinterpret_cast<uintptr_t>(m_hWnd));
  }
  if (g_capture == this) g_capture = nullptr;
  m_hWnd = nullptr;
  widget_ = nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (!widget_) return FALSE;
  QWidget* w = widget_;
  struct DesktopRefresh {
    bool onDesktop;
    ~DesktopRefresh() {
      if (onDesktop && g_desktop) g_desktop->Refresh();
    }
  } refresh{g_desktop && parent_ == g_desktop};
  WindowProc(WM_DESTROY, 0, 0);
  if (widget_ != w) return TRUE;  // the handler destroyed it already
  for (auto& [id, qtId] : timers_) w->killTimer(qtId);
  timers_.clear();
  // Children that are CWnds lose their widgets with this one: as on Windows they get their own
  // destroy message after the parent's, and PostNcDestroy once they are gone.
  std::vector<std::pair<HWND, CWnd*>> children;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    for (QWidget* child : w->findChildren<QWidget*>())
      for (auto& [k, c] : Table())
        if (c != this && c->widget_ == child) children.push_back({c->m_hWnd, c});
  }
  std::vector<CWnd*> gone;
  for (auto& [h, c] : children) {
    if (FromHandle(h) != c) continue;  // destroyed by an earlier handler
    QWidget* cw = c->widget_;
    c->WindowProc(WM_DESTROY, 0, 0);
    if (FromHandle(h) != c || c->widget_ != cw) continue;
    for (auto& [id, qtId] : c->timers_) cw->killTimer(qtId);
    c->timers_.clear();
    ForgetWidgetOwner(cw);
    c->Detach();
    gone.push_back(c);
  }
  ForgetWidgetOwner(w);
  Detach();
  w->hide();
  w->deleteLater();
  for (CWnd* c : gone) c->PostNcDestroy();
  PostNcDestroy();
  return TRUE;
}

CWnd* CWnd::FromHandle(HWND h) {
  std::lock_guard<std::mutex> g(g_tableLock);
  auto it = Table().find(reinterpret_cast<uintptr_t>(h));
  return it == Table().end() ? nullptr : it->second;
}

CWnd* CWnd::GetDlgItem(UINT id) const {
  if (!widget_) return nullptr;
  std::lock_guard<std::mutex> g(g_tableLock);
  for (auto& [k, wnd] : Table())
    if (wnd->parent_ == this && wnd->id_ == id && wnd->widget_ && wnd->widget_->parentWidget() == widget_) return wnd;
  return nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProc(message, wParam, lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_TIMER: OnTimer(UINT(wParam)); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_LBUTTONUP: OnLButtonUp(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_RBUTTONDOWN: OnRButtonDown(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_RBUTTONUP: OnRButtonUp(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_MOUSEMOVE: OnMouseMove(UINT(wParam), ParamPoint(lParam)); return 0;
    case WM_CAPTURECHANGED: OnCaptureChanged(nullptr); return 0;
    case WM_KEYDOWN: OnKeyDown(UINT(wParam), UINT(lParam), 0); return 0;
    case WM_SHOWWINDOW: OnShowWindow(BOOL(wParam), 0); return 0;
    case WM_ENABLE: OnEnable(BOOL(wParam)); return 0;
    case WM_SETFOCUS: OnSetFocus(nullptr); return 0;
    case WM_KILLFOCUS: OnKillFocus(nullptr); return 0;
    case WM_MOVE: OnMove(int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))); return 0;
    case WM_SIZE: OnSize(UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam))); return 0;
    case WM_SYSCOMMAND: OnSysCommand(UINT(wParam), lParam); return 0;
    case WM_MOVING: OnMoving(UINT(wParam), reinterpret_cast<RECT*>(lParam)); return TRUE;
    case WM_QUERYDRAGICON: return LRESULT(OnQueryDragIcon());
    // The background of a minimised window's icon: the window's plain background.
    case WM_ICONERASEBKGND: return CWnd::OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_COMMAND: return OnCommand(wParam, lParam);
    case WM_HSCROLL:
      OnHScroll(LOWORD(uintptr_t(wParam)), HIWORD(uintptr_t(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)));
      return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_NCHITTEST: return OnNcHitTest(ParamPoint(lParam));
    case WM_CONTEXTMENU: OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), ParamPoint(lParam)); return 0;
    default: return 0;
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::DispatchPaint(QPainter* p) {
  // Qt paints everything of the window that waits in one go.
  pendingUpdate_ = QRegion();
  paintPainter_ = p;
  CDC dc(p);
  WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
  erasePending_ = false;
  WindowProc(WM_PAINT, 0, 0);
  paintPainter_ = nullptr;
}

void CWnd::DispatchMouse(UINT message, UINT flags, CPoint p) { WindowProc(message, flags, PointParam(p)); }

void CWnd::OnPaint() { CPaintDC dc(this); }

BOOL CWnd::OnEraseBkgnd(CDC* dc) {
  if (dc && widget_) {
    QColor c = widget_->palette().color(QPalette::Window);
    dc->FillSolidRect(0, 0, widget_->width(), widget_->height(), FromQColor(c));
  }
  return TRUE;
}

BOOL CWnd::ShowWindow(int cmd) {
  if (!widget_) return FALSE;
  BOOL was = widget_->isVisible();
  switch (cmd) {
    case SW_HIDE: widget_->hide(); break;
    case SW_MINIMIZE: widget_->showMinimized(); break;
    case SW_MAXIMIZE:
      if (widget_->isWindow() && widget_->minimumSize() == widget_->maximumSize()) {
        // A window of fixed size cannot grow to the work area: it is shown in its middle instead.
        widget_->showNormal();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
          const QRect area = screen->availableGeometry();
          const QPoint client(area.x() + (area.width() - widget_->width()) / 2,
                              area.y() + (area.height() - widget_->height()) / 2);
          widget_->move(client - (widget_->geometry().topLeft() - widget_->pos()));
        }
      } else {
        widget_->showMaximized();
      }
      break;
    case SW_RESTORE: widget_->showNormal(); break;
    default: widget_->show(); break;
  }
  return was;
}

BOOL CWnd::IsIconic() const { return widget_ && widget_->isWindow() && widget_->isMinimized(); }

void CWnd::OnSysCommand(UINT id, LPARAM) {
  if (!widget_ || !widget_->isWindow()) return;
  switch (id & 0xFFF0) {
    case SC_MOVE:
      if (auto* w = dynamic_cast<WndWidget*>(widget_)) w->BeginMoveLoop();
      break;
    case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(SW_MAXIMIZE); break;
    case SC_RESTORE: ShowWindow(SW_RESTORE); break;
    default: break;
  }
}

namespace {

QImage IconAt(HICON icon, int size) {
  QImage image = IconImage(icon);
  if (!image.isNull() && image.size() != QSize(size, size))
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  HICON& slot = bigIcon ? bigIcon_ : smallIcon_;
  HICON old = slot;
  slot = icon;
  if (widget_) {
    QIcon shown;
    for (auto [h, size] : {std::pair{smallIcon_ ? smallIcon_ : bigIcon_, kSmallIconSize},
                           std::pair{bigIcon_ ? bigIcon_ : smallIcon_, kBigIconSize}}) {
      const QImage image = IconAt(h, size);
      if (!image.isNull()) shown.addPixmap(QPixmap::fromImage(image));
    }
    widget_->setWindowIcon(shown);
  }
  return old;
}

BOOL CWnd::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!widget_) return FALSE;
  BOOL wasDisabled = !widget_->isEnabled();
  widget_->setEnabled(enable != 0);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

// Where a child's client coordinates start in its parent: the desktop window's are the screen's.
static QPoint ParentOrigin(const CWnd* parent) {
  if (parent && parent == g_desktop && parent->Widget()) return parent->Widget()->geometry().topLeft();
  return QPoint(0, 0);
}

// The program itself may still size a top-level window: the new size becomes its fixed size.
static void AllowSize(QWidget* w, int cx, int cy) {
  if (w->isWindow() && w->minimumSize() == w->maximumSize()) w->setFixedSize(cx, cy);
}

void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) {
  if (!widget_) return;
  AllowSize(widget_, w, h);
  QPoint origin = ParentOrigin(parent_);
  widget_->setGeometry(x - origin.x(), y - origin.y(), w, h);
  if (repaint) widget_->update();
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  if (!widget_) return FALSE;
  // A null insert-after window is the top of the z-order, as HWND_TOP is.
  if (!(flags & SWP_NOZORDER) && !after) widget_->raise();
  if (!(flags & SWP_NOMOVE)) widget_->move(QPoint(x, y) - ParentOrigin(parent_));
  if (!(flags & SWP_NOSIZE)) {
    AllowSize(widget_, cx, cy);
    widget_->resize(cx, cy);
  }
  if (flags & SWP_SHOWWINDOW) widget_->show();
  if (flags & SWP_HIDEWINDOW) widget_->hide();
  return TRUE;
}

void CWnd::GetClientRect(RECT* r) const {
  *r = RECT{};
  if (widget_) {
    r->right = widget_->width();
    r->bottom = widget_->height();
  }
}

void CWnd::GetWindowRect(RECT* r) const {
  *r = RECT{};
  if (!widget_) return;
  QPoint tl = widget_->mapToGlobal(QPoint(0, 0));
  *r = RECT{tl.x(), tl.y(), tl.x() + widget_->width(), tl.y() + widget_->height()};
}

void CWnd::ClientToScreen(POINT* p) const {
  if (!widget_) return;
  QPoint g = widget_->mapToGlobal(QPoint(p->x, p->y));
  p->x = g.x();
  p->y = g.y();
}

void CWnd::ScreenToClient(POINT* p) const {
  if (!widget_) return;
  QPoint l = widget_->mapFromGlobal(QPoint(p->x, p->y));
  p->x = l.x();
  p->y = l.y();
}

void CWnd::CenterWindow() {
  if (!widget_) return;
  QRect area;
  QWidget* parent = widget_->parentWidget();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (parent && !widget_->isWindow())
    area = parent->rect();  // a child: in its parent's client area
  else if (parent && parent->isVisible())
    area = QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());  // an owned window: over its owner
  else if (screen)
    area = screen->geometry();
  QPoint at(area.x() + (area.width() - widget_->width()) / 2, area.y() + (area.height() - widget_->height()) / 2);
  // A window is kept on the screen, as a centred dialog is.
  if (widget_->isWindow() && screen) {
    const QRect s = screen->availableGeometry();
    at.setX(std::max(s.left(), std::min(at.x(), s.right() + 1 - widget_->width())));
    at.setY(std::max(s.top(), std::min(at.y(), s.bottom() + 1 - widget_->height())));
  }
  widget_->move(at);
}

void CWnd::Invalidate(BOOL erase) {
  if (!widget_) return;
  if (erase) erasePending_ = true;
  pendingUpdate_ = QRegion(widget_->rect());
  widget_->update();
}

void CWnd::InvalidateRect(const RECT* r, BOOL erase) {
  if (!widget_) return;
  if (erase) erasePending_ = true;
  if (r) {
    const QRect q(r->left, r->top, r->right - r->left, r->bottom - r->top);
    pendingUpdate_ += q & widget_->rect();
    widget_->update(q);
  } else {
    pendingUpdate_ = QRegion(widget_->rect());
    widget_->update();
  }
}

BOOL CWnd::GetUpdateRect(RECT* rect) const {
  const QRect b = pendingUpdate_.boundingRect();
  if (rect) *rect = RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
  return !pendingUpdate_.isEmpty();
}

void CWnd::ValidateRect(const RECT* rect) {
  if (rect)
    pendingUpdate_ -= QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  else
    pendingUpdate_ = QRegion();
}

void CWnd::UpdateWindow() {
  if (!widget_) return;
  // A top-level window just shown is not on the display until the X server has mapped it; wait for
  // that briefly, so that it paints now, as a shown window does on Windows.
  QWindow* win = widget_->isWindow() ? widget_->windowHandle() : nullptr;
  if (win && widget_->isVisible() && !win->isExposed()) {
    QElapsedTimer t;
    t.start();
    while (!win->isExposed() && t.elapsed() < 1000)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  }
  if (widget_) widget_->repaint();
}

void CWnd::SetWindowText(const char* text) {
  if (widget_) widget_->setWindowTitle(QString::fromLocal8Bit(text ? text : ""));
}

CString CWnd::GetWindowText() const {
  return widget_ ? CString(widget_->windowTitle().toLocal8Bit().toStdString()) : CString();
}

int CWnd::SetWindowRgn(const CRgn* region, BOOL redraw) {
  if (!widget_) return 0;
  if (region && !region->Region().isEmpty())
    widget_->setMask(region->Region());
  else
    widget_->clearMask();
  if (redraw) widget_->update();
  return 1;
}

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  if (widget_) {
    widget_->grabMouse();
    g_capture = this;
  }
  // As on Windows, the window that loses the capture is told.
  if (old && old != this && old->widget_) old->WindowProc(WM_CAPTURECHANGED, 0, LPARAM(m_hWnd));
  return old;
}

BOOL CWnd::ReleaseCapture() {
  if (g_capture && g_capture->widget_) {
    CWnd* c = g_capture;
    g_capture = nullptr;
    c->widget_->releaseMouse();
    c->WindowProc(WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

CWnd* CWnd::GetCapture() { return g_capture; }

BOOL CWnd::SetFocus() {
  if (!widget_) return FALSE;
  widget_->setFocus();
  return TRUE;
}

void CWnd::SetTransparentBackground(bool transparent) {
  if (!widget_) return;
  // Qt paints the parent beneath a widget that does not claim to paint every pixel.
  widget_->setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
  widget_->setAutoFillBackground(false);
  widget_->update();
}

CWnd* CWnd::GetDesktopWindow() {
  if (!g_desktop) {
    // Lives to the end of the process, as the screen does.
    g_desktop = new DesktopWnd();
    QScreen* s = QGuiApplication::primaryScreen();
    QRect g = s ? s->geometry() : QRect(0, 0, 1280, 1024);
    g_desktop->Create(nullptr, nullptr, WS_POPUP, CRect(g.left(), g.top(), g.right() + 1, g.bottom() + 1), nullptr, 0);
  }
  g_desktop->FitScreen();
  return g_desktop;
}

CWnd* CWnd::SetParent(CWnd* newParent) {
  if (!newParent) newParent = GetDesktopWindow();
  CWnd* old = parent_;
  if (!widget_ || !newParent->widget_ || newParent == this) return nullptr;
  if (newParent == old) return old;
  // A grab does not follow a widget into another window.
  if (g_capture == this) ReleaseCapture();
  const bool shown = !widget_->isHidden();
  const QRect place = widget_->geometry();
  if (newParent == g_desktop) {
    const CWnd* top = old;
    while (top && top->parent_ && !(top->widget_ && top->widget_->isWindow())) top = top->parent_;
    owner_ = top ? top->m_hWnd : nullptr;
    g_desktop->lastOwner = owner_;
  } else {
    owner_ = nullptr;
  }
  widget_->setParent(newParent->widget_);
  widget_->setGeometry(place);
  parent_ = newParent;
  if (shown) widget_->show();
  if (g_desktop && (old == g_desktop || newParent == g_desktop)) g_desktop->Refresh();
  return old;
}

CWnd* CWnd::PreTranslateNext() const {
  if (this == g_desktop) return FromHandle(g_desktop->lastOwner);
  if (parent_ && parent_ == g_desktop) return FromHandle(owner_);
  if (widget_ && widget_->isWindow()) return nullptr;
  return parent_;
}

BOOL GetCursorPos(POINT* p) {
  if (!p || !qApp) return FALSE;
  QPoint c = QCursor::pos();
  p->x = c.x();
  p->y = c.y();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!qApp) return FALSE;
  QCursor::setPos(x, y);
  return TRUE;
}

uintptr_t CWnd::SetTimer(UINT id, UINT ms, void*) {
  if (!widget_) return 0;
  auto it = timers_.find(id);
  if (it != timers_.end()) widget_->killTimer(it->second);
  int q = widget_->startTimer(int(ms), Qt::PreciseTimer);
  if (q == 0) return 0;
  timers_[id] = q;
  return id;
}

BOOL CWnd::KillTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end() || !widget_) return FALSE;
  widget_->killTimer(it->second);
  timers_.erase(it);
  return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (QThread::currentThread() == qApp->thread()) return WindowProc(message, wParam, lParam);
  uintptr_t result = 0;
  ::SendMessageTimeout(m_hWnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  return LRESULT(result);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return ShowMessageBox(this, text, caption, type);
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
  items_.push_back({flags, id, CString(text ? text : "")});
  return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT newId, const char* text) {
  for (auto& it : items_)
    if (it.id == position && !(it.flags & MF_SEPARATOR)) {
      it.flags = flags;
      it.id = newId;
      it.text = text ? text : "";
      return TRUE;
    }
  return FALSE;
}

void CMenu::SetDefaultItems() {
  items_ = {{MF_STRING, UINT(SC_MOVE), "Move"},
            {MF_STRING, UINT(SC_MINIMIZE), "Minimize"},
            {MF_STRING, UINT(SC_MAXIMIZE), "Maximize"},
            {MF_SEPARATOR, 0, ""},
            {MF_STRING, UINT(SC_CLOSE), "Close"}};
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* wnd) {
  if (!wnd || !wnd->Widget() || ModalLoopsRefused()) return FALSE;
  QMenu menu(wnd->Widget());
  for (const auto& it : items_) {
    if (it.flags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromLocal8Bit(it.text.GetString()).replace("&", ""));
    a->setData(uint(it.id));
  }
  HWND target = wnd->GetSafeHwnd();
  QAction* chosen = menu.exec(QPoint(x, y));
  // Handled once the menu is gone, as the queued command of a tracked menu is.
  if (!chosen) return FALSE;
  return ::PostMessage(target, WM_COMMAND, WPARAM(chosen->data().toUInt() & 0xFFFF), 0);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  if (!sysMenu_ || revert) {
    sysMenu_ = std::make_unique<CMenu>();
    sysMenu_->SetDefaultItems();
  }
  return sysMenu_.get();
}

void CWnd::ShowSystemMenu() {
  if (!widget_ || ModalLoopsRefused()) return;
  QMenu menu(widget_);
  for (const auto& it : GetSystemMenu(FALSE)->Items()) {
    if (it.flags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromLocal8Bit(it.text.GetString()).replace("&", ""));
    a->setData(uint(it.id));
  }
  HWND self = m_hWnd;
  QAction* chosen = menu.exec(widget_->mapToGlobal(QPoint(0, 0)));
  if (chosen && FromHandle(self) == this) WindowProc(WM_SYSCOMMAND, WPARAM(chosen->data().toUInt()), 0);
}
