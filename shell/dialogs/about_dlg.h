// The about box, opened from the main window's system menu; OK closes it.
#pragma once

#include "platform/ui/dialog.h"

constexpr UINT IDD_ABOUTBOX = 100;

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr) : CDialog(IDD_ABOUTBOX, parent) {}
};
