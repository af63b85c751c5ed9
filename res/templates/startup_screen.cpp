// The start-up screen: a borderless pop-up; its picture gives it its size.
#include "res/templates/templates.h"

const DialogTemplate* StartupScreenTemplate() {
  static const DialogTemplate t{106, {0, 0, 480, 280}, nullptr, WS_POPUP, {}};
  return &t;
}
