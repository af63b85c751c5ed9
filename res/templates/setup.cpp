// The setup sheet's pages (General, Recording, Sensor, Motion Detection, Motion Tracking) and the
// Recording page's drive dialog. The pages are child templates of one size, so every tab of the
// sheet is alike; their captions are the tabs' titles. The lists, sliders and grids are put in
// place by the pages.
#include "res/templates/templates.h"

#include "platform/ui/slider_ctrl.h"

namespace {

// All five pages share this rectangle, written left, top, right, bottom. Controls are placed
// against it by hand: the furthest right edge is 570 and the lowest bottom 412, so a smaller page
// would cut into the alarm grids first.
constexpr RECT kPageRect{0, 0, 580, 420};

// The three alarm pages: the alarm kind's switch above its grid.
DialogTemplate AlarmPageTemplate(UINT id, const char* caption) {
  // Only the id and the caption vary, so a change here moves all three alarm pages together. They
  // also share control ids 1079 and 1078, so code that looks up a control must start from the
  // right page's window. The group box has the id 0xFFFF and cannot be told apart by it.
  return DialogTemplate{id,
                        kPageRect,
                        caption,
                        WS_CHILD,
                        {
                            {ControlKind::GroupBox, 0xFFFF, {10, 6, 570, 58}, "General", 0},
                            {ControlKind::CheckBox, 1079, {24, 26, 220, 46}, "Enabled", 0},
                            {ControlKind::Custom, 1078, {10, 66, 570, 412}, nullptr, 0},
                        }};
}

}  // namespace

// The rectangle of 1035 runs down to 126, across the rows of 1048 and 1036, so those rows have to
// be checked when it is moved or resized. Controls 1033 and 1049 start disabled and take no input
// until something enables them.
const DialogTemplate* GeneralSetupTemplate() {
  // Built on the first call and kept until the program ends, so every call returns the same
  // address and the caller must not free it.
  static const DialogTemplate t{
      104,
      kPageRect,
      "General",
      WS_CHILD,
      {
          {ControlKind::GroupBox, 1029, {10, 6, 570, 150}, "General", 0},
          {ControlKind::CheckBox, 1030, {24, 28, 240, 48}, "Launch on Startup", 0},
          {ControlKind::CheckBox, 1031, {24, 54, 240, 74}, "Auto Connect", 0},
          {ControlKind::Static, 1032, {260, 30, 336, 48}, "Language : ", 0},
          {ControlKind::Custom, 1035, {340, 26, 556, 126}, nullptr, 0},
          {ControlKind::CheckBox, 1048, {340, 54, 556, 74}, "Detect Language", 0},
          {ControlKind::Static, 1037, {24, 100, 104, 118}, "Password : ", 0},
          {ControlKind::PasswordEdit, 1034, {108, 96, 320, 120}, "", 0},
          {ControlKind::Button, 1036, {340, 94, 556, 122}, "Clear Connect Information", 0},
          {ControlKind::GroupBox, 1038, {10, 158, 290, 330}, "Caption", 0},
          {ControlKind::CheckBox, 1044, {24, 180, 280, 200}, "Camera Name", 0},
          {ControlKind::CheckBox, 1039, {24, 208, 280, 228}, "Date/Time", 0},
          {ControlKind::CheckBox, 1040, {24, 236, 280, 256}, "Function", 0},
          {ControlKind::CheckBox, 1043, {24, 264, 280, 284}, "Connect User", 0},
          {ControlKind::CheckBox, 1041, {24, 292, 280, 312}, "Frame Rate", 0},
          {ControlKind::GroupBox, 1045, {300, 158, 570, 244}, "Channel", 0},
          {ControlKind::Static, 1046, {314, 180, 430, 198}, "Scan Interval : ", 0},
          {ControlKind::Custom, 1042, {314, 202, 496, 234}, nullptr, TBS_AUTOTICKS},
          {ControlKind::Static, 1050, {500, 208, 564, 226}, "", SS_CENTER},
          {ControlKind::GroupBox, 1047, {300, 252, 570, 344}, "Sensor Alarm", 0},
          {ControlKind::CheckBox, 1033, {314, 274, 560, 294}, "Use Sound for Sensor Alarm", WS_DISABLED},
          {ControlKind::Edit, 1049, {314, 304, 556, 328}, "", WS_DISABLED},
      }};
  return &t;
}

// Ids are unique only within a page: 1030 is a group box here but a check box on the General page,
// and 1072 is a button here but the grid of the drive dialog.
const DialogTemplate* RecordingSetupTemplate() {
  // The four legend rows are 26 apart, with tops at 140, 166, 192 and 218. Each sunken box is 16
  // high and its text 18, so the text starts one higher, as 139 against 140, to stay centred on
  // the box. Box and text of a row must move together.
  static const DialogTemplate t{
      105,
      kPageRect,
      "Recording",
      WS_CHILD,
      {
          {ControlKind::GroupBox, 1029, {10, 6, 570, 70}, "General", 0},
          {ControlKind::Static, 1037, {24, 34, 84, 52}, "Folder : ", 0},
          {ControlKind::Edit, 1069, {88, 30, 490, 54}, "", ES_READONLY},
          {ControlKind::Button, 1071, {496, 28, 528, 56}, nullptr, 0},
          {ControlKind::Button, 1072, {532, 28, 564, 56}, nullptr, 0},
          {ControlKind::GroupBox, 1030, {10, 78, 570, 334}, "Recording Size", 0},
          {ControlKind::Static, 1032, {300, 104, 350, 122}, "Drive : ", 0},
          {ControlKind::Custom, 1070, {354, 100, 556, 220}, nullptr, 0},
          {ControlKind::Static, 1050, {300, 140, 316, 156}, "", SS_SUNKEN},
          {ControlKind::Static, 1054, {322, 139, 560, 157}, "", 0},
          {ControlKind::Static, 1051, {300, 166, 316, 182}, "", SS_SUNKEN},
          {ControlKind::Static, 1055, {322, 165, 560, 183}, "", 0},
          {ControlKind::Static, 1052, {300, 192, 316, 208}, "", SS_SUNKEN},
          {ControlKind::Static, 1056, {322, 191, 560, 209}, "", 0},
          {ControlKind::Static, 1053, {300, 218, 316, 234}, "", SS_SUNKEN},
          {ControlKind::Static, 1057, {322, 217, 560, 235}, "", 0},
          {ControlKind::Static, 1059, {300, 252, 400, 270}, "Disk Margin : ", 0},
          {ControlKind::Custom, 1058, {300, 274, 480, 306}, nullptr, TBS_AUTOTICKS},
          {ControlKind::Static, 1061, {484, 280, 564, 298}, "", SS_CENTER},
          {ControlKind::CheckBox, 1060, {24, 344, 280, 364}, "Delete Old Files", 0},
      }};
  return &t;
}

const DialogTemplate* DriveSelectTemplate() {
  // A captioned pop-up with its own size, not a child page, so it does not use kPageRect. Ids 1
  // and 2 are the standard IDOK and IDCANCEL.
  static const DialogTemplate t{
      498,
      {0, 0, 320, 270},
      "Select Drive",
      WS_POPUP | WS_CAPTION,
      {
          {ControlKind::Custom, 1072, {10, 10, 310, 222}, nullptr, 0},
          {ControlKind::DefButton, 1, {120, 232, 210, 260}, "OK", 0},
          {ControlKind::Button, 2, {220, 232, 310, 260}, "Cancel", 0},
      }};
  return &t;
}

const DialogTemplate* SensorSetupTemplate() {
  // The helper returns by value, so this static holds the page's own copy, apart from those of the
  // other two alarm pages.
  static const DialogTemplate t = AlarmPageTemplate(521, "Sensor");
  return &t;
}

const DialogTemplate* MotionDetectionSetupTemplate() {
  static const DialogTemplate t = AlarmPageTemplate(522, "Motion Detection");
  return &t;
}

const DialogTemplate* MotionTrackingSetupTemplate() {
  static const DialogTemplate t = AlarmPageTemplate(529, "Motion Tracking");
  return &t;
}
