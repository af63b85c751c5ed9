/*
 * Puts up two modeless screens, kept in global objects so that they outlive the call that creates
 * them and stay until the matching close call, and runs two modal dialogs that live only as long
 * as their call.
 */
#include "shell/screens.h"

#include "platform/ui/app.h"
#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/password_dlg.h"
#include "shell/dialogs/screen_dlg.h"

void ShowStartupScreen() {
  g_StartupScreen.Create(IDD_STARTUP_SCREEN, nullptr);
  g_StartupScreen.ShowWindow(SW_SHOWNORMAL);
  g_StartupScreen.CenterWindow();
  g_StartupScreen.UpdateWindow();  // nothing else paints before the main window runs
}

void CloseStartupScreen() { g_StartupScreen.DestroyWindow(); }

void ShowEndingScreen() {
  g_EndingScreen.Create(IDD_ENDING_SCREEN, nullptr);
  g_EndingScreen.ShowWindow(SW_SHOW);
  g_EndingScreen.CenterWindow();
  g_EndingScreen.UpdateWindow();
}

void CloseEndingScreen() { g_EndingScreen.DestroyWindow(); }

int RunPasswordPrompt(CWnd* owner, CString* entered) {
  CStartupPasswordDlg dlg(owner);
  // Any other ending leaves *entered untouched, so its text counts only after IDOK.
  if (dlg.DoModal() != IDOK) return IDCANCEL;
  *entered = dlg.GetPassword();
  return IDOK;
}

void RunAboutBox(CWnd* owner) {
  CAboutDlg dlg(owner);
  dlg.DoModal();
}
