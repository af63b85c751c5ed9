// Property sheets: a modal window of tabbed pages with OK and Cancel below them. Each page is a
// dialog of its own template (a WS_CHILD template whose caption is the tab's title); its window is
// made the first time its tab is chosen, and every page window made lives until the sheet closes.
//
// OK (the button, or Enter outside a control that takes it) asks the active page to let go
// (OnKillActive), then tells every page made (OnOK) and closes with IDOK; Cancel (the button, Esc,
// the window's close) tells every page made (OnCancel) and closes with IDCANCEL. The page windows
// are destroyed with the sheet's window, each getting its OnDestroy, before DoModal returns.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/dialog.h"

class CPropertySheet;
class QTabWidget;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId);

  // The tab's title: the template's caption.
  CString GetTitle() const;
  CPropertySheet* GetSheet() const { return sheet_; }

  // The page comes up, or goes as another is chosen or OK is pressed; FALSE keeps it up.
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnKillActive() { return TRUE; }
  // The sheet closes by OK or by Cancel (pages whose window was made only).
  void OnOK() override {}
  void OnCancel() override {}
  // Enter and Esc belong to the sheet.
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  friend class CPropertySheet;
  CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  // In tab order, before DoModal.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return int(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  // Brings the page up (making its window the first time); FALSE when the page on view keeps
  // itself up or the index names no page.
  BOOL SetActivePage(int index);

  // Runs the sheet in a nested event loop; IDOK or IDCANCEL (-1 when it could not be made).
  virtual intptr_t DoModal();
  virtual BOOL OnInitDialog();
  bool IsModal() const { return loop_ != nullptr; }
  // Presses OK or Cancel as the buttons do.
  void PressButton(int id);

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The toolkit's tabs (tests choose pages through them).
  QTabWidget* Tabs() const { return tabs_; }

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  void End(int result);
  CString caption_;
  CWnd* owner_;
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  UINT firstPage_;
  QTabWidget* tabs_ = nullptr;
  // The area of each page's tab: the page's window is made inside it.
  std::vector<std::unique_ptr<CWnd>> holders_;
  CControl okButton_{ControlKind::DefButton};
  CControl cancelButton_{ControlKind::Button};
  class QEventLoop* loop_ = nullptr;
  int result_ = -1;
  bool ended_ = false;
  bool switching_ = false;
};
