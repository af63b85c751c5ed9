// Small helpers many windows share: pixel packing for the display formats, the display-mode test
// and the display code's diagnostic log.
#pragma once

#include "platform/core/types.h"
#include "platform/core/wait.h"

inline WORD PackRgb565(BYTE r, BYTE g, BYTE b) { return WORD(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
inline DWORD PackRgb888(BYTE r, BYTE g, BYTE b) { return (DWORD(r) << 16) | (DWORD(g) << 8) | DWORD(b); }

struct DEVMODE {
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmDisplayFrequency = 0;
};

// 1 when the current display mode is one the system lists (the record then holds it), else 0.
int IsDisplayModeListed(DEVMODE* mode);

// The display code's diagnostic log; no log stream is opened, so it does nothing.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
