/*
 * Asks the operator for one group name: the caller fills m_name, runs DoModal, and reads m_name
 * back when the result is IDOK. The two skinned buttons close nothing themselves. Each posts its
 * message to this window, where WindowProc turns it into OnOK or OnCancel.
 */
#include "panels/address_book/group_dlg.h"

#include "common/messages.h"
#include "panels/address_book/dialog_face.h"
#include "platform/ui/app.h"

CServerManagerGroupAddDlg::CServerManagerGroupAddDlg(CWnd* parent) : CDialog(IDD_GROUP_NAME, parent) {
  m_ok.SetRole(GROUP_DIALOG_OK);
  m_cancel.SetRole(MANAGER_CANCEL);
}

CServerManagerGroupAddDlg::~CServerManagerGroupAddDlg() {
  DestroyWindow();
  m_background.DeleteObject();
}

BOOL CServerManagerGroupAddDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadDialogFace(this, &m_background, IDB_GROUP_BACKGROUND);
  if (auto* edit = static_cast<CControl*>(GetDlgItem(IDC_GROUP_NAME))) {
    edit->SetWindowPos(nullptr, 85, 38, 180, 16, SWP_NOZORDER);
    edit->SetWindowText(m_name);
    edit->SetFocus();
  }
  // The buttons notify this window, and with a null m_hNotifyWnd a click would send no message and
  // the dialog would ignore it.
  for (CServerManagerButton* b : {&m_ok, &m_cancel}) b->m_hNotifyWnd = GetSafeHwnd();
  m_ok.CreateAt(this, 184, 63, m_ok.NormalPicture(), m_ok.PressedPicture());
  m_cancel.CreateAt(this, 224, 63, m_cancel.NormalPicture(), m_cancel.PressedPicture());
  return TRUE;
}

LRESULT CServerManagerGroupAddDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_MANAGER_CANCEL)
    OnCancel();
  else if (message == UM_GROUP_ADD_OK)
    OnOK();
  return CDialog::WindowProc(message, wParam, lParam);
}

void CServerManagerGroupAddDlg::OnOK() {
  // Copied while the edit still exists; Cancel skips this and leaves m_name as the caller set it.
  m_name = GetDlgItemText(IDC_GROUP_NAME);
  EndDialog(IDOK);
}

BOOL CServerManagerGroupAddDlg::OnEraseBkgnd(CDC* dc) {
  if (!PaintDialogFace(this, m_background, dc)) return CDialog::OnEraseBkgnd(dc);
  return TRUE;
}

LRESULT CServerManagerGroupAddDlg::OnNcHitTest(CPoint point) {
  return ClientAreaAsCaption(CDialog::OnNcHitTest(point));
}
