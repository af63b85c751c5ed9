#include "shell/helpers.h"

#include "platform/ui/app.h"

int IsDisplayModeListed(DEVMODE* mode) {
  // The X server offers one mode, the current one: it is listed when it can be read.
  DisplayMode m;
  if (!CurrentDisplayMode(&m)) return 0;
  mode->dmPelsWidth = DWORD(m.width);
  mode->dmPelsHeight = DWORD(m.height);
  mode->dmBitsPerPel = DWORD(m.bitsPerPixel);
  mode->dmDisplayFrequency = DWORD(m.refreshRate);
  return 1;
}

void DebugLog(const char*, ...) {}
