// The common file dialogs and the folder browser.
#pragma once

#include "platform/core/cstring.h"

class CWnd;

// The common save dialog, modal on the UI thread: a file name chosen by the operator (false when
// cancelled). filter is the label of the file type, pattern its wildcard ("*.BMP").
bool RunSaveFileDialog(CWnd* owner, const char* filter, const char* pattern, CString* path);
// The folder browser, modal on the UI thread: folders only, starting at start (the home folder
// when it is empty or gone). False when cancelled; otherwise *path is the folder chosen.
bool RunFolderDialog(CWnd* owner, const char* title, const char* start, CString* path);
