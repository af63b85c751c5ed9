// Dialogs from templates (res/templates), modal in a nested event loop or modeless,
// and the plain controls their templates hold.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/wnd.h"

enum class ControlKind { Static, Edit, PasswordEdit, Button, DefButton, CheckBox, GroupBox, Picture, Custom, ListBox };

struct ControlTemplate {
  ControlKind kind;
  UINT id;
  RECT rect;  // pixels, in the dialog's client area
  const char* text;
  DWORD style;
};

struct DialogTemplate {
  UINT id;
  RECT rect;  // pixels; the dialog's size (a child dialog's position in its parent)
  const char* caption;
  DWORD style;  // WS_CHILD for panels, WS_CAPTION for captioned pop-ups
  std::vector<ControlTemplate> controls;
};

// Template styles of the plain controls: a centred label, a label drawn as a sunken frame, an edit
// the user cannot change.
constexpr DWORD SS_CENTER = 0x00000001;
constexpr DWORD SS_SUNKEN = 0x00001000;
constexpr DWORD ES_READONLY = 0x00000800;

constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
// List box notifications to the parent: the user changed the selection; the list lost the focus.
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_KILLFOCUS = 5;
constexpr int LB_ERR = -1;

// A pop-up dialog that goes away as soon as the user works elsewhere (a click outside it), as a
// drop-down list does; its window hides then, and its controls lose the focus.
constexpr DWORD DS_DROPDOWN = 0x00000200;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

inline WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return WPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }

// A control made from a template entry or created by code.
class CControl : public CWnd {
 public:
  explicit CControl(ControlKind kind) : kind_(kind) {}
  ControlKind Kind() const { return kind_; }
  void SetWindowText(const char* text) override;
  CString GetWindowText() const override;
  int GetCheck() const;
  void SetCheck(int state);
  void SetPasswordChar(bool masked);
  // A push button's picture: the bitmap resource (an icon with alpha keeps its shape).
  void SetIcon(UINT bitmapId);
  void LimitText(int chars);
  // The grey hint an empty edit shows.
  void SetCueBanner(const char* text);
  // The font and colour of a label's or an edit's text; the font is copied.
  void SetFont(const CFont* font);
  void SetTextColor(COLORREF colour);
  // A picture control whose template text is "#<id>" shows that bitmap resource.
  BOOL OnEraseBkgnd(CDC* dc) override;

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  ControlKind kind_;
  QImage picture_;  // kept with its alpha so icons keep their shape
};

using CStatic = CControl;

class CEdit : public CControl {
 public:
  CEdit() : CControl(ControlKind::Edit) {}
};

class CButton : public CControl {
 public:
  CButton() : CControl(ControlKind::Button) {}
};

// A single-selection list of texts. The user's choices reach the parent as LBN_SELCHANGE, the loss
// of the focus as LBN_KILLFOCUS; a selection set by code notifies nobody.
class CListBox : public CControl {
 public:
  CListBox() : CControl(ControlKind::ListBox) {}
  void ResetContent();
  // At the index (-1: at the end); the index it got, or LB_ERR.
  int InsertString(int index, const char* text);
  int AddString(const char* text) { return InsertString(-1, text); }
  int GetCount() const;
  // LB_ERR when nothing is selected.
  int GetCurSel() const;
  int SetCurSel(int index);
  CString GetText(int index) const;
  // Where an entry is shown, in the list's client coordinates; LB_ERR for an index it does not have.
  int GetItemRect(int index, RECT* rect) const;
};

class CDialog;

// A dialog's data exchange (CDialog::DoDataExchange): from the members into the controls, or, with
// m_bSaveAndValidate, from the controls back into the members.
struct CDataExchange {
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Ties a member control to the template's control of that id: the member takes its place (with
// its text) the first time, and is left alone after.
void DDX_Control(CDataExchange* dx, UINT id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog in a nested event loop until EndDialog; returns its result (-1 on failure).
  virtual intptr_t DoModal();
  // Creates the dialog modeless; a WS_CHILD template makes a child of the parent.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);

  // Puts the members into the controls (UpdateData (FALSE)), as every dialog's opening does.
  virtual BOOL OnInitDialog();
  // Runs DoDataExchange: into the controls (FALSE) or back into the members (TRUE).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}
  virtual void OnOK() { EndDialog(IDOK_VALUE); }
  virtual void OnCancel() { EndDialog(IDCANCEL_VALUE); }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Puts a window of the program's own class in place of a template control (same id and rect).
  BOOL SubclassDlgItem(UINT id, CWnd* wnd, const char* className = nullptr);
  BOOL GetDlgItemRect(UINT id, RECT* r) const;
  CString GetDlgItemText(UINT id) const;
  void SetDlgItemText(UINT id, const char* text);
  UINT TemplateId() const { return templateId_; }
  bool IsModal() const { return loop_ != nullptr; }

  static constexpr int IDOK_VALUE = 1;
  static constexpr int IDCANCEL_VALUE = 2;

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;
  CWnd* ownerWnd_;

 private:
  BOOL Build(CWnd* parent, bool modal);
  UINT templateId_;
  std::vector<std::unique_ptr<CWnd>> controls_;
  class QEventLoop* loop_ = nullptr;
  int result_ = -1;
  bool ended_ = false;
};
