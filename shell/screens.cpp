#include "shell/screens.h"

#include "platform/ui/app.h"

// Plain forms until the skinned screens are in place.
void ShowStartupScreen() {}
void CloseStartupScreen() {}
void ShowEndingScreen() {}
void CloseEndingScreen() {}

int RunPasswordPrompt(CWnd* owner, CString* entered) {
  return PromptText(owner, "Vuro II Viewer", "Password:", true, entered) ? IDOK : IDCANCEL;
}

void RunAboutBox(CWnd* owner) {
  ShowMessageBox(owner, "Vuro II Viewer Version 1.0.3.5", "Vuro II Viewer Information", MB_OK);
}
