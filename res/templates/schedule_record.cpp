// The "Schedule Record" dialog: the channel list and the cycle radios across the top, the start and
// the end point each in a row of month, day, weekday, hour and minute lists, the grid of the
// channel's entries, Add, Update and Delete on the left and OK and Cancel on the right. The lists,
// radios and grid are put in place by the dialog.
#include "res/templates/templates.h"

namespace {

// One row of labelled lists: month, day, weekday ("Week"), hour, minute.
void PointRow(std::vector<ControlTemplate>* controls, LONG top, const UINT (&ids)[5], const char* group) {
  controls->push_back({ControlKind::GroupBox, 0xFFFF, {10, top, 665, top + 54}, group, 0});
  const char* labels[] = {"Month : ", "Day : ", "Week : ", "Hour : ", "Minute : "};
  for (int i = 0; i < 5; ++i) {
    const LONG x = 22 + i * 128;
    controls->push_back({ControlKind::Static, 0xFFFF, {x, top + 26, x + 54, top + 44}, labels[i], 0});
    controls->push_back({ControlKind::Custom, ids[i], {x + 56, top + 22, x + 118, top + 46}, nullptr, 0});
  }
}

DialogTemplate MakeScheduleRecordTemplate() {
  DialogTemplate t{494, {0, 0, 675, 401}, "Schedule Record", WS_POPUP | WS_CAPTION, {}};
  auto& c = t.controls;
  c.push_back({ControlKind::GroupBox, 0xFFFF, {10, 6, 150, 60}, "Channel", 0});
  c.push_back({ControlKind::Static, 0xFFFF, {20, 32, 78, 50}, "Channel : ", 0});
  c.push_back({ControlKind::Custom, 1062, {80, 28, 140, 52}, nullptr, 0});
  c.push_back({ControlKind::GroupBox, 0xFFFF, {160, 6, 665, 60}, "Cycle", 0});
  const char* cycles[] = {"Day", "Week", "Month", "Year"};
  for (int i = 0; i < 4; ++i) {
    const LONG x = 176 + i * 100;
    c.push_back({ControlKind::Custom, UINT(1063 + i), {x, 30, x + 90, 50}, cycles[i], 0});
  }
  PointRow(&c, 66, {1067, 1069, 1070, 1071, 1072}, "Start Date/Time");
  PointRow(&c, 124, {1073, 1074, 1075, 1076, 1077}, "End Date/Time");
  c.push_back({ControlKind::Custom, 1068, {10, 186, 664, 345}, nullptr, 0});
  c.push_back({ControlKind::Button, 3, {10, 360, 90, 386}, "Add", 0});
  c.push_back({ControlKind::Button, 4, {96, 360, 176, 386}, "Update", 0});
  c.push_back({ControlKind::Button, 5, {182, 360, 262, 386}, "Delete", 0});
  c.push_back({ControlKind::DefButton, 1, {495, 360, 575, 386}, "OK", 0});
  c.push_back({ControlKind::Button, 2, {581, 360, 661, 386}, "Cancel", 0});
  return t;
}

}  // namespace

const DialogTemplate* ScheduleRecordTemplate() {
  static const DialogTemplate t = MakeScheduleRecordTemplate();
  return &t;
}
