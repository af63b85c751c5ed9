// CWnd: a window over QWidget. Qt events become the handlers the program's windows override
// (OnPaint, OnEraseBkgnd, OnTimer, mouse handlers); private messages arrive in WindowProc.
// Handles are ids in a table: a message to a destroyed window is dropped.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/window_messages.h"
#include "platform/ui/gdi.h"

class CWnd;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt{};
};

// Window styles the program uses.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD BS_OWNERDRAW = 0x0000000B;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_RESTORE = 9;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;

// Virtual keys. Letters and digits are their upper-case characters ('A', '0').
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;  // Alt
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;  // Caps Lock
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;  // Page Up
constexpr int VK_NEXT = 0x22;   // Page Down
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;  // Print Screen
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_HELP = 0x2F;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;  // the context-menu key
constexpr int VK_NUMPAD0 = 0x60;  // to VK_NUMPAD9 = 0x69
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;  // to VK_F24 = 0x87
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_NCHITTEST = 0x0084;

// Hit-test answers: a top-level window whose client area answers "caption" is dragged by it.
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;

// A window's system menu (Alt+Space): items whose choice sends WM_SYSCOMMAND with their id.
class CMenu {
 public:
  struct Item {
    UINT flags;
    UINT id;
    CString text;
  };
  BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT newId, const char* text);
  const std::vector<Item>& Items() const { return items_; }
  void SetDefaultItems();
  // Shows the items as a pop-up at (x, y) in screen coordinates; a chosen item is posted to the
  // window as WM_COMMAND with its id. FALSE when nothing was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd);

 private:
  std::vector<Item> items_;
};

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // A child window (style WS_CHILD, optionally WS_VISIBLE) or, with no parent, a top-level one.
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();

  // The message entry point. The base turns the standard messages into the On* handlers.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called for every input message of this window's thread before dispatch; true eats it.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // Handlers.
  virtual int OnCreate() { return 0; }
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* dc);
  virtual void OnTimer(UINT id) { (void)id; }
  virtual void OnDestroy() {}
  // After the window is gone (also when it went with its parent); self-owning windows delete themselves here.
  virtual void PostNcDestroy() {}
  virtual void OnLButtonDown(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnLButtonUp(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnLButtonDblClk(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnRButtonDown(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnRButtonUp(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnMouseMove(UINT flags, CPoint point) { (void)flags; (void)point; }
  virtual void OnCaptureChanged(CWnd* newCapture) { (void)newCapture; }
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags) { (void)key; (void)repeat; (void)flags; }
  virtual void OnShowWindow(BOOL show, UINT status) { (void)show; (void)status; }
  virtual void OnEnable(BOOL enable) { (void)enable; }
  virtual void OnSetFocus(CWnd* oldWnd) { (void)oldWnd; }
  virtual void OnKillFocus(CWnd* newWnd) { (void)newWnd; }
  virtual void OnMove(int x, int y) { (void)x; (void)y; }
  // The user is moving the window (the system menu's Move, a drag by its caption, the window
  // manager or another program): rect, in screen coordinates, is where it goes. A move of the
  // program's own makes no such call; OnMove follows either way. In a move of the system menu or by
  // the caption the window goes where the handler leaves rect; one from outside has happened already.
  virtual void OnMoving(UINT side, RECT* rect) { (void)side; (void)rect; }
  virtual void OnSize(UINT type, int cx, int cy) { (void)type; (void)cx; (void)cy; }
  // The default processing of the system commands of a top-level window: Move (the window follows
  // the pointer and the arrow keys, 8 pixels a press, until a click or Enter; Esc puts it back),
  // Minimize, Maximize (a window of fixed size keeps its size and goes to the middle of the work
  // area) and Restore.
  virtual void OnSysCommand(UINT id, LPARAM lParam);
  // The picture dragged for a minimised window; none by default.
  virtual HCURSOR OnQueryDragIcon() { return nullptr; }
  virtual void OnClose() { DestroyWindow(); }
  // Where a point (screen coordinates) lies; asked for a left press on a top-level window's own
  // client area, which HTCAPTION turns into a drag of the window.
  virtual LRESULT OnNcHitTest(CPoint point) { (void)point; return HTCLIENT; }
  // The context-menu request of a window (the right button, or the menu key); point in screen coordinates.
  virtual void OnContextMenu(CWnd* wnd, CPoint point) { (void)wnd; (void)point; }
  // A child's command (button click) with its control id.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam) { (void)wParam; (void)lParam; return FALSE; }
  // A horizontal slider or scroll bar among the children moved: its notification code (TB_*), the
  // position it reports and the control.
  virtual void OnHScroll(UINT code, UINT pos, CWnd* bar) { (void)code; (void)pos; (void)bar; }

  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND h);
  CWnd* GetParent() const { return parent_; }
  CWnd* GetDlgItem(UINT id) const;
  UINT GetDlgCtrlID() const { return id_; }
  void SetDlgCtrlID(UINT id) { id_ = id; }

  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
  void MoveWindow(const RECT& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetClientRect(RECT* r) const;
  // In screen coordinates, as on Windows; ScreenToClient converts.
  void GetWindowRect(RECT* r) const;
  void ClientToScreen(POINT* p) const;
  void ScreenToClient(POINT* p) const;
  void CenterWindow();
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* r, BOOL erase = TRUE);
  // Whether part of the window was invalidated and has not been painted since (also while it is
  // hidden); rect, when given, gets that part's bounds.
  BOOL GetUpdateRect(RECT* rect) const;
  // That part (all of it for null) counts as painted.
  void ValidateRect(const RECT* rect);
  void UpdateWindow();
  void RedrawWindow() { Invalidate(); }
  virtual void SetWindowText(const char* text);
  virtual CString GetWindowText() const;
  void GetWindowText(CString& out) const { out = GetWindowText(); }
  // The window's shape; a null region restores the rectangle. The region is copied.
  int SetWindowRgn(const CRgn* region, BOOL redraw);
  CWnd* SetCapture();
  static BOOL ReleaseCapture();
  static CWnd* GetCapture();
  BOOL SetFocus();
  // Lets the parent show through where a paint leaves pixels untouched (shaped and see-through controls).
  void SetTransparentBackground(bool transparent);
  // Makes the window a child of another window, keeping its place in the new parent's client
  // coordinates and whether it is shown; returns the former parent. A window given to the desktop
  // window keeps the top-level window it came from as its owner: its input still goes through that
  // window's pre-translation. A mouse capture the window holds ends.
  CWnd* SetParent(CWnd* newParent);
  // The desktop window: the primary screen, over every other window. Its client coordinates are
  // screen coordinates. It is on the screen (frameless, full screen, black where no child covers
  // it) while it holds a child window and gone otherwise.
  static CWnd* GetDesktopWindow();
  // The window whose pre-translation sees this window's input after this window's own: its parent,
  // the owner of a child of the desktop window, none past a top-level window.
  CWnd* PreTranslateNext() const;
  // The window's big and small icon (bigIcon FALSE), as the window manager and its task switcher
  // show them; a window with one of the two shows it at both sizes. Returns the icon it had.
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const { return bigIcon ? bigIcon_ : smallIcon_; }
  // Minimised.
  BOOL IsIconic() const;
  // The system menu, made with the standard items on first use; Alt+Space (or Alt+Shift+Space,
  // where the desktop keeps Alt+Space for itself) in the window or in any window inside it shows it.
  CMenu* GetSystemMenu(BOOL revert);
  void ShowSystemMenu();

  uintptr_t SetTimer(UINT id, UINT ms, void* unused = nullptr);
  BOOL KillTimer(UINT id);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = 0);

  QWidget* Widget() const { return widget_; }
  // Set while the paint event runs; CPaintDC draws with it.
  QPainter* PaintPainter() const { return paintPainter_; }

  HWND m_hWnd = nullptr;

 protected:
  // Builds the Qt widget; dialogs and controls override to make their own kind.
  virtual QWidget* MakeWidget(QWidget* parent, DWORD style);
  void AttachWidget(QWidget* w, CWnd* parent, UINT id, DWORD style);
  bool erasePending_ = true;

 private:
  friend class WndEvents;
  void DispatchPaint(QPainter* p);
  void DispatchMouse(UINT message, UINT flags, CPoint p);
  void Detach();
  friend CWnd* FindWndByWidget(QWidget*);

  QWidget* widget_ = nullptr;
  CWnd* parent_ = nullptr;
  HWND owner_ = nullptr;  // of a child of the desktop window: the top-level window it came from
  UINT id_ = 0;
  QPainter* paintPainter_ = nullptr;
  std::map<UINT, int> timers_;  // program id -> Qt timer id
  std::unique_ptr<CMenu> sysMenu_;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  QRegion pendingUpdate_;  // invalidated and not painted since
};

using UINT_PTR = uintptr_t;

// The mouse pointer in screen coordinates.
BOOL GetCursorPos(POINT* p);
BOOL SetCursorPos(int x, int y);
