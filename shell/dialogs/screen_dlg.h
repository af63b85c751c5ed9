// The start-up and ending screens: borderless windows that show the splash picture and one line of
// text while the main window loads or shuts down. Neither closes on Enter or Esc.
#pragma once

#include "platform/ui/dialog.h"

constexpr UINT IDD_STARTUP_SCREEN = 106;
constexpr UINT IDD_ENDING_SCREEN = 107;
constexpr UINT IDB_SPLASH = 525;

constexpr char kStartupScreenText[] = "Please wait. Data is loading...";
constexpr char kEndingScreenText[] = "Please wait. Now program is closing...";

class CStartupScreenDlg : public CDialog {
 public:
  explicit CStartupScreenDlg(CWnd* parent = nullptr) : CDialog(IDD_STARTUP_SCREEN, parent) {}
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  CBitmap m_background;
};

class CEndingScreenDlg : public CDialog {
 public:
  explicit CEndingScreenDlg(CWnd* parent = nullptr) : CDialog(IDD_ENDING_SCREEN, parent) {}
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  CBitmap m_background;
};

// Built before the application starts; their windows are made (modeless, no parent), shown and
// centred by the start-up and by the leaving of the program.
extern CStartupScreenDlg g_StartupScreen;
extern CEndingScreenDlg g_EndingScreen;
