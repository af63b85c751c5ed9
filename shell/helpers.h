// Small helpers many windows share: pixel packing for the display formats, the display-mode test
// and the display code's diagnostic log.
#pragma once

#include "platform/core/pixels.h"
#include "platform/core/types.h"
#include "platform/core/wait.h"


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
