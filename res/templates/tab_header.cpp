// A tab header along the bottom of the main window: no caption or border. It is a child of the main
// window here (shaped by its picture), as wide as the widest header picture.
#include "res/templates/templates.h"

const DialogTemplate* TabHeaderTemplate() {
  static const DialogTemplate t{483, {0, 0, 136, 25}, nullptr, WS_CHILD, {}};
  return &t;
}
