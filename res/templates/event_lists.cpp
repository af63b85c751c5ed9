// The four event list dialogs (sensor alarm, motion detection, record, motion tracking): alike but
// for their caption and grid id. A "Search" group with the channel and camera lists in its first
// row and the year, month and day lists in its second, the grid below, OK on the left and Search and
// Clear on the right. The lists and the grid are put in place by the dialog.
#include "res/templates/templates.h"

namespace {

DialogTemplate EventListTemplate(UINT id, const char* caption, UINT gridId) {
  return DialogTemplate{
      id,
      {0, 0, 501, 458},
      caption,
      WS_POPUP | WS_CAPTION,
      {
          {ControlKind::GroupBox, 0xFFFF, {10, 6, 491, 102}, "Search", 0},
          {ControlKind::Static, 0xFFFF, {24, 34, 62, 52}, "Ch : ", 0},
          {ControlKind::Custom, 1081, {64, 30, 214, 54}, nullptr, 0},
          {ControlKind::Static, 0xFFFF, {234, 34, 300, 52}, "Camera : ", 0},
          {ControlKind::Custom, 1064, {302, 30, 478, 54}, nullptr, 0},
          {ControlKind::Static, 0xFFFF, {24, 70, 62, 88}, "Year : ", 0},
          {ControlKind::Custom, 1063, {64, 66, 154, 90}, nullptr, 0},
          {ControlKind::Static, 0xFFFF, {172, 70, 226, 88}, "Month : ", 0},
          {ControlKind::Custom, 1065, {228, 66, 300, 90}, nullptr, 0},
          {ControlKind::Static, 0xFFFF, {320, 70, 360, 88}, "Day : ", 0},
          {ControlKind::Custom, 1066, {362, 66, 434, 90}, nullptr, 0},
          {ControlKind::Custom, gridId, {10, 110, 490, 420}, nullptr, 0},
          {ControlKind::DefButton, 1, {10, 426, 100, 452}, "OK", 0},
          {ControlKind::Button, 3, {306, 426, 396, 452}, "Search", 0},
          {ControlKind::Button, 4, {401, 426, 491, 452}, "Clear", 0},
      }};
}

}  // namespace

const DialogTemplate* SensorAlarmListTemplate() {
  static const DialogTemplate t = EventListTemplate(527, "Sensor Alarm List", 1080);
  return &t;
}

const DialogTemplate* MotionDetectionListTemplate() {
  static const DialogTemplate t = EventListTemplate(528, "Motion Detection List", 1082);
  return &t;
}

const DialogTemplate* RecordListTemplate() {
  static const DialogTemplate t = EventListTemplate(532, "Record List", 1086);
  return &t;
}

const DialogTemplate* MotionTrackingListTemplate() {
  static const DialogTemplate t = EventListTemplate(533, "Motion Tracking List", 1087);
  return &t;
}
