// The address book's dialogs: the server manager (its tree's place), the group name dialog and
// the site properties dialog. All borderless; each background picture gives the dialog its size.
#include "res/templates/templates.h"

// The template is built on the first call and lives until the program ends, so callers keep the
// pointer without owning it. Rectangles hold edges, not sizes: the tree's place is 28, 35 to 255,
// 214, the area framed in ServerManagerBackground.
const DialogTemplate* ServerManagerTemplate() {
  static const DialogTemplate t{
      187,
      {0, 0, 283, 252},
      nullptr,
      WS_POPUP,
      {
          {ControlKind::Custom, 1009, {28, 35, 28 + 227, 35 + 179}, nullptr, 0},
      }};
  return &t;
}

// The dialog's size and the field, 85, 38 to 265, 54, must agree with GroupNameBackground, which
// paints the frame and the label.
const DialogTemplate* GroupNameTemplate() {
  static const DialogTemplate t{
      208,
      {0, 0, 276, 94},
      nullptr,
      WS_POPUP,
      {
          {ControlKind::Edit, 1010, {85, 38, 85 + 180, 38 + 16}, "", 0},
      }};
  return &t;
}

namespace {

// Turns a row's top into edges: Edit(33) is 125, 33 to 255, 53. Labels end at 118, 7 before the
// edit column.
RECT Edit(int y) { return {125, y, 125 + 130, y + 20}; }
RECT Label(int y) { return {15, y, 15 + 103, y + 20}; }

}  // namespace

// Ids do not follow the rows: the Control Port field is 1003 and the Video Port field below it
// 1002. The edit tops are repeated in SiteBackground, so a row has to be moved in both places.
const DialogTemplate* SitePropertiesTemplate() {
  static const DialogTemplate t{
      164,
      {0, 0, 276, 280},
      nullptr,
      WS_POPUP,
      {
          {ControlKind::Edit, 1000, Edit(33), "", 0},
          {ControlKind::Edit, 1001, Edit(57), "", 0},
          {ControlKind::CheckBox, 1008, {124, 84, 124 + 10, 84 + 8}, "", 0},
          {ControlKind::Edit, 1003, Edit(100), "", 0},
          {ControlKind::Edit, 1002, Edit(124), "", 0},
          {ControlKind::Edit, 1004, Edit(148), "", 0},
          {ControlKind::Edit, 1005, Edit(172), "", 0},
          {ControlKind::Edit, 1006, Edit(198), "", 0},
          {ControlKind::PasswordEdit, 1007, Edit(222), "", 0},
          {ControlKind::Static, 1075, Label(37), "Name : ", 0},
          {ControlKind::Static, 1076, Label(59), "IP : ", 0},
          {ControlKind::Static, 1077, Label(81), "DDNS : ", 0},
          {ControlKind::Static, 1078, Label(102), "Control Port : ", 0},
          {ControlKind::Static, 1079, Label(126), "Video Port : ", 0},
          {ControlKind::Static, 1080, Label(150), "Audio Transmit Port : ", 0},
          {ControlKind::Static, 1081, Label(174), "Audio Receive Port : ", 0},
          {ControlKind::Static, 1082, Label(198), "ID : ", 0},
          {ControlKind::Static, 1083, Label(222), "Pass : ", 0},
      }};
  return &t;
}
