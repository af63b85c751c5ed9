// The start-up and ending screens, the start-up password prompt and the about box, as the main
// dialog and the application use them.
#pragma once

#include "platform/core/cstring.h"

class CWnd;

void ShowStartupScreen();
void CloseStartupScreen();
void ShowEndingScreen();
void CloseEndingScreen();
// Runs the password prompt; IDOK with the entered text, or IDCANCEL.
int RunPasswordPrompt(CWnd* owner, CString* entered);
void RunAboutBox(CWnd* owner);
