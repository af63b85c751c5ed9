// The ending screen: a borderless pop-up; its picture gives it its size.
#include "res/templates/templates.h"

const DialogTemplate* EndingScreenTemplate() {
  static const DialogTemplate t{107, {0, 0, 480, 280}, nullptr, WS_POPUP, {}};
  return &t;
}
