// The start-up password prompt: borderless; its background picture gives it its size. One edit,
// masked so the password is not shown on the screen.
#include "res/templates/templates.h"

const DialogTemplate* StartupPasswordTemplate() {
  static const DialogTemplate t{
      490,
      {0, 0, 208, 92},
      nullptr,
      WS_POPUP,
      {
          {ControlKind::PasswordEdit, 1027, {14, 38, 194, 54}, "", 0},
      }};
  return &t;
}
