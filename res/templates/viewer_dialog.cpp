// The main window: 1280 x 1024, no caption; the speed slider's place and its three labels.
#include "res/templates/viewer_dialog.h"

const DialogTemplate* ViewerDialogTemplate() {
  static const DialogTemplate t{
      102,
      {0, 0, 1280, 1024},
      "Vuro II Viewer",
      WS_POPUP,
      {
          {ControlKind::Custom, 1025, {1145, 750, 1145 + 110, 750 + 20}, nullptr, 0},
          {ControlKind::Static, 1073, {1148, 770, 1178, 785}, "1", 0},
          {ControlKind::Static, 1074, {1233, 770, 1263, 785}, "1000", 0},
          {ControlKind::Static, 1075, {1180, 770, 1210, 785}, "1", 0},
      }};
  return &t;
}
