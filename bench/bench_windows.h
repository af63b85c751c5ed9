// The window layer for a benchmark that opens the program's dialogs, started once: the dialog
// templates and strings, no artwork (no benchmark measures the drawing of a picture).
#pragma once

#include "platform/ui/app.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"

inline void StartBenchWindows() {
  static bool done = false;
  if (done) return;
  done = true;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  InitWindowLayer(1, argv);
  SetResourceHooks([](int) { return QImage(); }, FindDialogTemplate, FindResourceString);
}
