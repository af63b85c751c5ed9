/*
 * Shows an alarm list as a grid with a row for each channel and lets settings be picked from
 * drop-down lists laid over the cells. The constructor loads the table through the host,
 * Initialise builds the lists and cells, a mouse release opens the list of the current cell, and
 * TakeChoice writes the choice to the table and refills the grid. The base class works with column
 * numbers and choice indexes, which FieldValue and SetFieldValue of the derived grids map to entry
 * fields. Edits stay in the table until Save.
 */
#include "panels/setup/alarm_grids.h"

#include "platform/ui/app.h"

namespace {

// Column 0 has no choices and is not edited. The order of the others must match the cases in
// CSensorComboGrid, and a choice's place in its list is the value stored.
const AlarmGridColumn kSensorColumns[] = {
    {"Channel", kChannelColumnTwips, {}, 0},
    {"Setup", 1700, g_SensorSetupChoices, 100},
    {"Sensor", 1700, g_SensorInputChoices, 200},
    {"Output", 1700, g_SensorOutputChoices, 200},
    {"Record Time", 1700, g_SensorRecordTimeChoices, 100},
};

// CMotionComboGrid reads column 1 as the setup and column 2 as the record time, here and in the
// tracking table.
const AlarmGridColumn kMotionDetectionColumns[] = {
    {"Channel", kChannelColumnTwips, {}, 0},
    {"Setup", 3550, g_MotionDetectionSetupChoices, 100},
    {"Record Time", 3550, g_MotionDetectionRecordTimeChoices, 100},
};

const AlarmGridColumn kMotionTrackingColumns[] = {
    {"Channel", kChannelColumnTwips, {}, 0},
    {"Setup", 3550, g_MotionTrackingSetupChoices, 100},
    {"Record Time", 3550, g_MotionTrackingRecordTimeChoices, 100},
};

constexpr char kAlarmListNotSavedMessage[] =
    "%s could not be written. The settings are kept as they are now and are written again when the program ends.";

}  // namespace

CAlarmComboGrid::CAlarmComboGrid(AlarmKind kind, SetupHost* host, std::span<const AlarmGridColumn> columns)
    : host_(host), kind_(kind), columns_(columns) {
  // The host is used at once and again in Save, so it must not be null and must outlive the last
  // Save.
  host_->LoadAlarmList(kind_, &table_);
}

// Each call replaces the flag: a later save that succeeds cancels an earlier failure, and the
// destructor then shows no message.
void CAlarmComboGrid::Save() { notSaved_ = !host_->SaveAlarmList(kind_, table_); }

CAlarmComboGrid::~CAlarmComboGrid() {
  if (!notSaved_) return;
  CString text;
  text.Format(kAlarmListNotSavedMessage, AlarmListFileName(kind_));
  AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

CComboBox& CAlarmComboGrid::List(long column) {
  // Column 1 uses lists_[0], as the channel column has no list. A column out of range also gets
  // the first list.
  const long i = column >= 1 && column <= EditableColumns() ? column - 1 : 0;
  return lists_[size_t(i)];
}

void CAlarmComboGrid::Initialise() {
  for (long c = 1; c <= EditableColumns(); ++c) {
    const AlarmGridColumn& col = columns_[size_t(c)];
    CComboBox& list = List(c);
    // The column number serves as control id, which is how OnCommand knows whose choice changed. A
    // drop-down box's height counts its dropped list: listBottom 100 gives 90 pixels from the top
    // at 10.
    list.Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(10, 10, 200, col.listBottom), this, UINT(c));
    // Hidden until a cell is clicked, also once the grid is shown.
    list.ShowWindow(SW_HIDE);
    for (const char* choice : col.choices) list.AddString(choice);
    list.SetCurSel(0);
  }
  SetCols(long(columns_.size()));
  SetRows(kAlarmGridRows);
  for (long c = 0; c < GetCols(); ++c) SetColWidth(c, columns_[size_t(c)].twips);
  for (long r = 0; r < kAlarmGridRows; ++r) SetRowHeight(r, kAlarmRowTwips);

  CString number;
  for (long c = 0; c < GetCols(); ++c) {
    SetRow(0);
    SetCol(c);
    SetText(columns_[size_t(c)].title);
    SetCellAlignment(flexAlignCenterCenter);
  }
  for (long r = 1; r < kAlarmGridRows; ++r) {
    SetRow(r);
    SetCol(0);
    number.Format("%ld", r);
    SetText(number);
    SetCellAlignment(flexAlignCenterCenter);
  }
  SetRow(0);
  SetCol(0);
  Fill();
}

void CAlarmComboGrid::Fill() {
  // Writing a cell means making it the current one, so the user's cell is kept and put back at the
  // end; OnLButtonUp relies on it.
  const long row = GetRow(), col = GetCol();
  for (long r = 1; r < kAlarmGridRows; ++r)
    for (long c = 1; c <= EditableColumns(); ++c) {
      const std::span<const char* const> choices = columns_[size_t(c)].choices;
      // Row 0 holds the titles, so row 1 is table index 0.
      const int64_t value = FieldValue(int(r - 1), c);
      SetRow(r);
      SetCol(c);
      // A value beyond the choices shows kUnknownChoice and stays in the table as it is until a
      // choice is made.
      SetText(value >= 0 && value < int64_t(choices.size()) ? choices[size_t(value)] : kUnknownChoice);
      SetCellAlignment(flexAlignCenterCenter);
    }
  SetRow(row);
  SetCol(col);
}

void CAlarmComboGrid::HideLists() {
  for (long c = 1; c <= EditableColumns(); ++c) List(c).ShowWindow(SW_HIDE);
}

void CAlarmComboGrid::OnLButtonUp(UINT flags, CPoint point) {
  HideLists();
  const long row = GetRow(), col = GetCol();
  // Only a release over the current cell edits it: a click on a row number or a title is no edit.
  long hitRow = -1, hitCol = -1;
  const bool onCell = HitTest(point, &hitRow, &hitCol) && hitRow == row && hitCol == col;
  if (onCell && row >= 1 && row < kAlarmGridRows && col >= 1 && col <= EditableColumns()) {
    // The list covers the cell exactly: the grid gives the cell in its own client area, where
    // its child windows lie.
    const int dx = GetLogPixelsX(), dy = GetLogPixelsY();
    CComboBox& list = List(col);
    // Cell measures come in twips, 1440 to the inch: at 96 dpi a width of 1700 becomes 113 pixels.
    list.MoveWindow(int(GetCellLeft() * dx / 1440), int(GetCellTop() * dy / 1440), int(GetCellWidth() * dx / 1440),
                    int(GetCellHeight() * dy / 1440), FALSE);
    const int64_t value = FieldValue(int(row - 1), col);
    // With -1 nothing is selected, so an unknown value does not pass for the first choice.
    list.SetCurSel(value >= 0 && value < list.GetCount() ? int(value) : -1);
    // Kept for TakeChoice, which gets only the column from the message.
    editRow_ = row;
    list.ShowWindow(SW_SHOW);
    list.SetFocus();
  }
  CMSFlexGrid::OnLButtonUp(flags, point);
}

void CAlarmComboGrid::TakeChoice(long column) {
  CComboBox& list = List(column);
  list.ShowWindow(SW_HIDE);
  const int chosen = list.GetCurSel();
  if (editRow_ < 1 || editRow_ >= kAlarmGridRows || chosen == CB_ERR) return;
  SetFieldValue(int(editRow_ - 1), column, chosen);
  Fill();
}

BOOL CAlarmComboGrid::OnCommand(WPARAM wParam, LPARAM lParam) {
  const long id = LOWORD(wParam);
  if (HIWORD(wParam) == CBN_SELCHANGE && id >= 1 && id <= EditableColumns()) {
    TakeChoice(id);
    return TRUE;
  }
  return CMSFlexGrid::OnCommand(wParam, lParam);
}

CSensorComboGrid::CSensorComboGrid(SetupHost* host) : CAlarmComboGrid(ALARM_SENSOR, host, kSensorColumns) {}

int64_t CSensorComboGrid::FieldValue(int channel, long column) const {
  const SensorListEntry& e = Table().sensor[size_t(channel)];
  switch (column) {
    case 1: return e.setup;
    case 2: return e.input;
    case 3: return e.output;
    case 4: return e.recordTime;
    // -1 lies outside any list of choices, so Fill shows it as unknown.
    default: return -1;
  }
}

void CSensorComboGrid::SetFieldValue(int channel, long column, int value) {
  SensorListEntry& e = Table().sensor[size_t(channel)];
  switch (column) {
    case 1: e.setup = DWORD(value); break;
    // The value is a choice index cut to the field's size, so the input and output lists must not
    // grow past 256 choices.
    case 2: e.input = BYTE(value); break;
    case 3: e.output = BYTE(value); break;
    case 4: e.recordTime = WORD(value); break;
    default: break;
  }
}

int64_t CMotionComboGrid::FieldValue(int channel, long column) const {
  const MotionListEntry& e = Table().motion[size_t(channel)];
  return column == 1 ? int64_t(e.setup) : column == 2 ? int64_t(e.recordTime) : -1;
}

void CMotionComboGrid::SetFieldValue(int channel, long column, int value) {
  MotionListEntry& e = Table().motion[size_t(channel)];
  if (column == 1) e.setup = DWORD(value);
  if (column == 2) e.recordTime = WORD(value);
}

// The two motion grids differ only in the alarm kind, which selects the list loaded and saved, and
// in their column table.
CMotionDetectionComboGrid::CMotionDetectionComboGrid(SetupHost* host)
    : CMotionComboGrid(ALARM_MOTION_DETECTION, host, kMotionDetectionColumns) {}

CMotionTrackingComboGrid::CMotionTrackingComboGrid(SetupHost* host)
    : CMotionComboGrid(ALARM_MOTION_TRACKING, host, kMotionTrackingColumns) {}
