// The common file dialogs.
#pragma once

#include "platform/core/cstring.h"

class CWnd;

// The common save dialog, modal on the UI thread: a file name chosen by the operator (false when
// cancelled). filter is the label of the file type, pattern its wildcard ("*.BMP").
bool RunSaveFileDialog(CWnd* owner, const char* filter, const char* pattern, CString* path);
