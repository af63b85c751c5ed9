// The about box: captioned, with the program's icon, its name and version, and an OK button.
#include "res/templates/templates.h"

const DialogTemplate* AboutBoxTemplate() {
  static const DialogTemplate t{
      100,
      {0, 0, 440, 112},
      "Vuro II Viewer Information",
      WS_POPUP | WS_CAPTION,
      {
          {ControlKind::Picture, 0xFFFF, {16, 18, 48, 50}, "#128", 0},
          {ControlKind::Static, 0xFFFF, {64, 18, 424, 36}, "Vuro II Viewer Version 1.0.3.5", 0},
          {ControlKind::Static, 0xFFFF, {64, 40, 424, 58}, "Live view and recording for network video servers", 0},
          {ControlKind::DefButton, 1, {344, 74, 424, 100}, "OK", 0},
      }};
  return &t;
}
