// The start-up password prompt: a borderless skinned dialog with one edit and skinned OK and Cancel
// buttons. Enter and the OK button end it with IDOK and the typed text; Esc and Cancel with IDCANCEL.
#pragma once

#include "platform/ui/dialog.h"
#include "skin/skinned_buttons.h"

constexpr UINT IDD_STARTUP_PASSWORD = 490;
constexpr UINT IDC_PASSWORD_EDIT = 1027;
constexpr UINT IDB_PASSWORD_BACKGROUND = 492;

class CStartupPasswordDlg : public CDialog {
 public:
  explicit CStartupPasswordDlg(CWnd* parent = nullptr);
  ~CStartupPasswordDlg() override;

  CString GetPassword() const { return m_password; }

  // The edit's text to (save) or from the password member.
  void DoDataExchange(bool save);
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  void OnOK() override;

 private:
  CPasswordDlgButton m_ok;
  CPasswordDlgButton m_cancel;
  CString m_password;
  CBitmap m_background;
};
