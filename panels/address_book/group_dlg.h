// CServerManagerGroupAddDlg: the group name dialog of the server manager (New Group, Group
// Properties). Any text is accepted here, an empty one too; the tree judges it.
#pragma once

#include "panels/address_book/manager_buttons.h"
#include "platform/ui/dialog.h"

constexpr UINT IDD_GROUP_NAME = 208;
constexpr UINT IDB_GROUP_BACKGROUND = 500;
constexpr UINT IDC_GROUP_NAME = 1010;

class CServerManagerGroupAddDlg : public CDialog {
 public:
  explicit CServerManagerGroupAddDlg(CWnd* parent = nullptr);
  ~CServerManagerGroupAddDlg() override;

  CString m_name;  // exchanged with the edit

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnNcHitTest(CPoint point) override;
  void OnOK() override;

  CServerManagerButton m_ok;
  CServerManagerButton m_cancel;

 private:
  CBitmap m_background;
};
