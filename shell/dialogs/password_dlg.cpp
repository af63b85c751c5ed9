/*
 * Runs the password prompt from layout to result. OnInitDialog sizes the window to its picture and
 * makes it the notify window of both buttons; their messages come back through WindowProc, which
 * turns them into OnOK or OnCancel. OnOK copies the edit's text into m_password, where GetPassword
 * finds it after the modal run.
 */
#include "shell/dialogs/password_dlg.h"

#include "platform/ui/app.h"
#include "common/messages.h"

CStartupPasswordDlg::CStartupPasswordDlg(CWnd* parent) : CDialog(IDD_STARTUP_PASSWORD, parent) {
  m_ok.SetKind(0);
  m_cancel.SetKind(1);
}

CStartupPasswordDlg::~CStartupPasswordDlg() {
  // The buttons are children: they must go before the dialog's window does.
  DestroyWindow();
  m_background.DeleteObject();
}

void CStartupPasswordDlg::DoDataExchange(bool save) {
  if (save)
    m_password = GetDlgItemText(IDC_PASSWORD_EDIT);
  else
    SetDlgItemText(IDC_PASSWORD_EDIT, m_password);
}

BOOL CStartupPasswordDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  DoDataExchange(false);

  m_background.LoadBitmap(IDB_PASSWORD_BACKGROUND);
  // Without the picture a fixed size is used that still holds the controls: the edit ends at x =
  // 14 + 180 = 194, inside 220.
  CSize size = m_background.IsNull() ? CSize(220, 96) : m_background.GetSize();
  // Sized here; the modal run centres it once on its owner.
  MoveWindow(0, 0, size.cx, size.cy, TRUE);

  m_ok.m_hNotifyWnd = GetSafeHwnd();
  m_ok.CreateAt(this, 113, 63, m_ok.NormalPicture(), m_ok.PressedPicture());
  m_cancel.m_hNotifyWnd = GetSafeHwnd();
  m_cancel.CreateAt(this, 153, 63, m_cancel.NormalPicture(), m_cancel.PressedPicture());

  if (CWnd* edit = GetDlgItem(IDC_PASSWORD_EDIT)) {
    edit->SetWindowPos(nullptr, 14, 38, 180, 16, SWP_SHOWWINDOW);
    // The framework's focus for the first control.
    edit->SetFocus();
  }
  return TRUE;
}

LRESULT CStartupPasswordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_PASSWORD_OK)
    OnOK();
  else if (message == UM_PASSWORD_CANCEL)
    OnCancel();
  return CDialog::WindowProc(message, wParam, lParam);
}

void CStartupPasswordDlg::OnOK() {
  // The text must be fetched before the dialog ends, while the edit can still be read.
  DoDataExchange(true);
  EndDialog(IDOK);
}

BOOL CStartupPasswordDlg::OnEraseBkgnd(CDC* dc) {
  if (m_background.IsNull()) return CDialog::OnEraseBkgnd(dc);
  RECT r;
  GetClientRect(&r);
  dc->DrawImage(0, 0, m_background.Image(), 0, 0, r.right, r.bottom);
  return TRUE;
}

// Nothing is drawn here, but constructing the paint DC validates the window; otherwise paint
// messages would keep coming.
void CStartupPasswordDlg::OnPaint() { CPaintDC dc(this); }
