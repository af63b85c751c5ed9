// The window layer started once for a test program, as the viewer's own entry starts it.
#pragma once

#include "platform/ui/app.h"

inline void StartWindowLayerForTest() {
  static char arg0[] = "vuro-test";
  static char* argv[] = {arg0, nullptr};
  InitWindowLayer(1, argv);
}
