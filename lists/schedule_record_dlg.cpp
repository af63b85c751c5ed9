/*
 * Edits the channels' schedule lists through one set of controls: the combos and radios describe a
 * single entry, and the grid shows the selected channel's list. Add and Update build an entry from
 * the controls, check it, then write it to the grid and the list side by side; Delete changes the
 * list and redraws the grid from it. Everything rests on one mapping: row 0 holds the titles and
 * list entry i stands on row i + 1. The grid's current row is shared state: the drawing methods
 * move it, and Update and Delete act on it.
 */
#include "lists/schedule_record_dlg.h"

#include <initializer_list>
#include <tuple>
#include <vector>

#include "platform/core/archive.h"
#include "platform/ui/app.h"

namespace {

// Indexed by the cycle value, so the order must match CYCLE_DAY to CYCLE_YEAR and the four radio
// buttons.
const char* const kCycles[] = {"Day", "Week", "Month", "Year"};
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const long kColumnTwips[] = {1000, 1500, 3600, 3600};
const char* const kColumnTitles[] = {"No", "Cycle", "Start", "End"};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kDark = RGB(1, 1, 1);  // not 0: 0 is the grid's own colour

// Two digits, "?" outside 0 to limit.
CString TwoDigits(int value, int limit) {
  CString s;
  if (value < 0 || value > limit)
    s = "?";
  else
    s.Format(value < 10 ? "0%d" : "%d", value);
  return s;
}

// The same table fills the weekday combos, so index 0 is Mon both here and in an entry.
CString Weekday(int32_t day) { return day >= 0 && day <= 6 ? CString(kWeekdays[day]) : CString("?"); }

// Each list gets the numbers first to last, in order: the item index is the value stored.
void FillNumbers(std::initializer_list<CComboBox*> combos, int first, int last) {
  CString text;
  for (CComboBox* c : combos)
    for (int i = first; i <= last; ++i) {
      text.Format("%d", i);
      c->AddString(text);
    }
}

// Copies the entries out, so that RefreshGrid makes its grid and combo calls after ForEach has
// ended and not inside its callback.
std::vector<ScheduleEntry> Entries(const CLockedScheduleList& list) {
  std::vector<ScheduleEntry> out;
  list.ForEach(0, [&](const ScheduleEntry& e) { out.push_back(e); });
  return out;
}

}  // namespace

// Keeps the list pointers, not copies: the lists must outlive the dialog.
CScheduleRecordDlg::CScheduleRecordDlg(const ScheduleListArray& lists, std::string path, CWnd* parent)
    : CDialog(IDD_SCHEDULE_RECORD, parent), lists_(lists), path_(std::move(path)) {}

// Without a selection GetCurSel gives -1 and channel 0's list is used, so there is always a list
// to show. EntryFromControls does not fall back like this; it marks the channel invalid.
CLockedScheduleList& CScheduleRecordDlg::SelectedList() const {
  const int ch = m_channel.GetCurSel();
  return *lists_[size_t(ch >= 0 && ch < kScheduleChannels ? ch : 0)];
}

void CScheduleRecordDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SCHEDULE_GRID, m_grid);
  DDX_Control(dx, IDC_SCHEDULE_CHANNEL, m_channel);
  // The four radios need consecutive ids, 1063 to 1066; 1067 already belongs to the start month.
  for (size_t i = 0; i < m_cycleButtons.size(); ++i) DDX_Control(dx, IDC_CYCLE_DAY + UINT(i), m_cycleButtons[i]);
  DDX_Radio(dx, IDC_CYCLE_DAY, m_cycle);
  const std::pair<UINT, CComboBox*> combos[] = {
      {IDC_START_MONTH, &m_startMonth}, {IDC_START_DAY, &m_startDay},       {IDC_START_WEEKDAY, &m_startWeekday},
      {IDC_START_HOUR, &m_startHour},   {IDC_START_MINUTE, &m_startMinute}, {IDC_END_MONTH, &m_endMonth},
      {IDC_END_DAY, &m_endDay},         {IDC_END_WEEKDAY, &m_endWeekday},   {IDC_END_HOUR, &m_endHour},
      {IDC_END_MINUTE, &m_endMinute}};
  for (const auto& [id, combo] : combos) DDX_Control(dx, id, *combo);
}

// The archive's direction picks the work, so this one function serves as the load callback in
// OnInitDialog and the store callback in OnClickedOk.
bool CScheduleRecordDlg::Serialize(CArchive& archive) {
  if (archive.IsStoring()) return StoreScheduleLists(archive, lists_.data());
  return LoadScheduleLists(archive, lists_.data()) == ScheduleLoad::Loaded;
}

BOOL CScheduleRecordDlg::OnInitDialog() {
  // The controls, and m_cycle into the radios.
  CDialog::OnInitDialog();

  // The file replaces what the lists hold, edits a cancelled run left included; of a damaged file
  // the records before the damage.
  const auto load = [this](CArchive& archive) { return Serialize(archive); };
  if (LoadScheduleFile(path_.c_str(), load) == ScheduleLoad::Damaged)
    MessageBox(kScheduleFileDamagedMessage, nullptr, MB_OK | MB_ICONWARNING);

  m_grid.Clear();
  SetUpGridColumns();

  // The item index is what an entry stores: channel "16" is stored as 15 and day "31" as 30, while
  // hours and minutes start at 0 and are stored as shown.
  FillNumbers({&m_channel}, 1, 16);
  FillNumbers({&m_startMonth, &m_endMonth}, 1, 12);
  FillNumbers({&m_startDay, &m_endDay}, 1, 31);
  FillNumbers({&m_startHour, &m_endHour}, 0, 23);
  FillNumbers({&m_startMinute, &m_endMinute}, 0, 59);
  for (CComboBox* c : {&m_startWeekday, &m_endWeekday})
    for (const char* d : kWeekdays) c->AddString(d);
  // Must come before RefreshGrid, which reads the channel selection; for an empty list it leaves
  // the other combos as set here.
  for (CComboBox* c : {&m_channel, &m_startMonth, &m_startDay, &m_startWeekday, &m_startHour, &m_startMinute,
                       &m_endMonth, &m_endDay, &m_endWeekday, &m_endHour, &m_endMinute})
    c->SetCurSel(0);

  RefreshGrid();
  HighlightRow(0);
  return TRUE;
}

// OK and Cancel have no case here and go on to CDialog::OnCommand.
BOOL CScheduleRecordDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDC_SCHEDULE_CHANNEL && code == CBN_SELCHANGE) {
    OnSelChangeChannel();
    return TRUE;
  }
  if (id == IDC_SCHEDULE_GRID && code == GRIDN_SELCHANGE) {
    OnSelChangeGrid();
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_CYCLE_DAY: OnCycleDay(); return TRUE;
      case IDC_CYCLE_DAY + 1: OnCycleWeek(); return TRUE;
      case IDC_CYCLE_DAY + 2: OnCycleMonth(); return TRUE;
      case IDC_CYCLE_DAY + 3: OnCycleYear(); return TRUE;
      case IDC_SCHEDULE_ADD: OnAdd(); return TRUE;
      case IDC_SCHEDULE_UPDATE: OnUpdate(); return TRUE;
      case IDC_SCHEDULE_DELETE: OnDelete(); return TRUE;
      default: break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CScheduleRecordDlg::OnSelChangeChannel() {
  RefreshGrid();
  HighlightRow(0);
}

// Hours and minutes are missing here because every cycle uses them. Only the enabled state
// changes; a disabled combo keeps its selection.
void CScheduleRecordDlg::EnableDateCombos(bool months, bool days, bool weekdays) {
  m_startMonth.EnableWindow(months);
  m_endMonth.EnableWindow(months);
  m_startDay.EnableWindow(days);
  m_endDay.EnableWindow(days);
  m_startWeekday.EnableWindow(weekdays);
  m_endWeekday.EnableWindow(weekdays);
}

// The combos enabled for a cycle are the fields that EntryFromControls reads and IsValidEntry
// compares for it; change the three together.
void CScheduleRecordDlg::OnCycleDay() { EnableDateCombos(false, false, false); }
void CScheduleRecordDlg::OnCycleWeek() { EnableDateCombos(false, false, true); }
void CScheduleRecordDlg::OnCycleMonth() { EnableDateCombos(false, true, false); }
void CScheduleRecordDlg::OnCycleYear() { EnableDateCombos(true, true, false); }

void CScheduleRecordDlg::RunCycleHandler(int32_t cycle) {
  switch (cycle) {
    case CYCLE_DAY: OnCycleDay(); break;
    case CYCLE_WEEK: OnCycleWeek(); break;
    case CYCLE_MONTH: OnCycleMonth(); break;
    case CYCLE_YEAR: OnCycleYear(); break;
    default: break;  // a cycle outside the table changes nothing
  }
}

// Pushes m_cycle to the radios through DoDataExchange, so m_cycle must be set first.
void CScheduleRecordDlg::RadiosFromCycle() { UpdateData(FALSE); }

// Overwrites m_cycle with the radio that is checked.
void CScheduleRecordDlg::CycleFromRadios() { UpdateData(TRUE); }

// Fields the chosen cycle does not use keep ScheduleEntry's defaults, whatever the disabled combos
// show. ScheduleFieldsInRange tests those fields too, so the defaults have to lie in range.
ScheduleEntry CScheduleRecordDlg::EntryFromControls() {
  CycleFromRadios();
  ScheduleEntry e;
  // A list without a selection gives -1: kept as it is, so the checks refuse it.
  const int channel = m_channel.GetCurSel();
  e.channel = BYTE(channel < 0 ? 0xFF : channel);
  e.cycle = m_cycle;
  // 0xFF is above the highest month, day, hour and minute, so a missing selection cannot pass as a
  // value.
  auto byte = [](const CComboBox& c) { return BYTE(c.GetCurSel() < 0 ? 0xFF : c.GetCurSel()); };
  e.startHour = byte(m_startHour);
  e.startMinute = byte(m_startMinute);
  e.endHour = byte(m_endHour);
  e.endMinute = byte(m_endMinute);
  switch (m_cycle) {
    case CYCLE_WEEK:
      e.startWeekday = m_startWeekday.GetCurSel();
      e.endWeekday = m_endWeekday.GetCurSel();
      break;
    // Year needs months and days: it takes the months here and shares the day lines with Month.
    case CYCLE_YEAR:
      e.startMonth = byte(m_startMonth);
      e.endMonth = byte(m_endMonth);
      [[fallthrough]];
    case CYCLE_MONTH:
      e.startDay = byte(m_startDay);
      e.endDay = byte(m_endDay);
      break;
    default: break;
  }
  return e;
}

// The channel test stands first because the channel indexes lists_ further down.
int CScheduleRecordDlg::IsValidEntry(const ScheduleEntry& n) const {
  // A value outside its table would name no time the evaluation can meet, and could not be shown.
  if (n.channel >= kScheduleChannels || !ScheduleFieldsInRange(n)) return 0;
  bool duplicate = false;
  // The row being updated is in this list as well, so an update that changes nothing is refused as
  // a duplicate.
  lists_[n.channel]->ForEach(0, [&](const ScheduleEntry& e) { duplicate = duplicate || e == n; });
  if (duplicate) return 0;
  // The tuples compare from the largest unit down, and equal points fail. Day 08:30 to 08:45
  // passes, as the hours tie and 30 < 45; Day 22:00 to 06:00 fails, as 22 is not below 6. A span
  // across the end of its cycle therefore has to be entered as two.
  switch (n.cycle) {
    case CYCLE_DAY:
      return std::tie(n.startHour, n.startMinute) < std::tie(n.endHour, n.endMinute);
    case CYCLE_WEEK:
      return std::tie(n.startWeekday, n.startHour, n.startMinute) < std::tie(n.endWeekday, n.endHour, n.endMinute);
    case CYCLE_MONTH:
      return std::tie(n.startDay, n.startHour, n.startMinute) < std::tie(n.endDay, n.endHour, n.endMinute);
    case CYCLE_YEAR:
      return std::tie(n.startMonth, n.startDay, n.startHour, n.startMinute) <
             std::tie(n.endMonth, n.endDay, n.endHour, n.endMinute);
    default:
      return 0;
  }
}

CString CScheduleRecordDlg::CycleText(int32_t cycle) {
  return cycle >= CYCLE_DAY && cycle <= CYCLE_YEAR ? CString(kCycles[cycle]) : CString("?");
}

// A Year point with month 0, day 30, hour 8 and minute 5 reads "01 Month 31 Day 08:05". Week
// points ignore addForm and get no leading blank.
CString CScheduleRecordDlg::PointText(const ScheduleEntry& e, bool start, bool addForm) {
  const int month = start ? e.startMonth : e.endMonth;
  const int day = start ? e.startDay : e.endDay;
  const int32_t weekday = start ? e.startWeekday : e.endWeekday;
  const CString hour = TwoDigits(start ? e.startHour : e.endHour, 23);
  const CString minute = TwoDigits(start ? e.startMinute : e.endMinute, 59);
  const CString time = hour + ":" + minute;
  const CString lead = addForm ? " " : "";
  // Month and day are shown from 1.
  const CString dd = day <= 30 ? TwoDigits(day + 1, 31) : CString("?");
  const CString mo = month <= 11 ? TwoDigits(month + 1, 12) : CString("?");
  switch (e.cycle) {
    case CYCLE_DAY: return lead + time;
    case CYCLE_WEEK: return Weekday(weekday) + " " + time;
    case CYCLE_MONTH: return lead + dd + " Day " + time;
    case CYCLE_YEAR: return lead + mo + " Month " + dd + " Day " + time;
    default: return CString("?");
  }
}

// The row must already exist, so callers that add one call SetRows first. The grid's current row
// is left on the row written.
void CScheduleRecordDlg::WriteRow(long row, const ScheduleEntry& e, bool addForm, bool number) {
  m_grid.SetRow(row);
  CString no;
  no.Format("%d", int(row));
  const CString texts[] = {no, CycleText(e.cycle), PointText(e, true, addForm), PointText(e, false, addForm)};
  // Column 0 is the number; starting at 1 leaves it untouched.
  for (long c = number ? 0 : 1; c < 4; ++c) {
    m_grid.SetCol(c);
    m_grid.SetText(texts[c]);
  }
}

void CScheduleRecordDlg::SetUpGridColumns() {
  m_grid.SetCols(4);
  m_grid.SetRow(0);
  for (long c = 0; c < 4; ++c) {
    m_grid.SetColWidth(c, kColumnTwips[c]);
    m_grid.SetCol(c);
    m_grid.SetText(kColumnTitles[c]);
    m_grid.SetCellAlignment(flexAlignCenterCenter);
  }
}

void CScheduleRecordDlg::CentreColumns() {
  for (long c = 0; c < 4; ++c) m_grid.SetColAlignment(c, flexAlignCenterCenter);
}

// The stored values are the item indexes, so they go to SetCurSel unconverted. With unusedToo
// false, a Day entry sets only hours and minutes and the date combos keep their selections.
void CScheduleRecordDlg::ShowEntry(const ScheduleEntry& e, bool unusedToo) {
  const bool months = unusedToo || e.cycle == CYCLE_YEAR;
  const bool days = unusedToo || e.cycle == CYCLE_MONTH || e.cycle == CYCLE_YEAR;
  // Month and Year entries put their (unused) weekdays into the lists as well.
  const bool weekdays = unusedToo || e.cycle == CYCLE_WEEK || e.cycle == CYCLE_MONTH || e.cycle == CYCLE_YEAR;
  if (months) {
    m_startMonth.SetCurSel(e.startMonth);
    m_endMonth.SetCurSel(e.endMonth);
  }
  if (days) {
    m_startDay.SetCurSel(e.startDay);
    m_endDay.SetCurSel(e.endDay);
  }
  if (weekdays) {
    m_startWeekday.SetCurSel(e.startWeekday);
    m_endWeekday.SetCurSel(e.endWeekday);
  }
  m_startHour.SetCurSel(e.startHour);
  m_startMinute.SetCurSel(e.startMinute);
  m_endHour.SetCurSel(e.endHour);
  m_endMinute.SetCurSel(e.endMinute);
}

void CScheduleRecordDlg::RefreshGrid() {
  // Clear empties the cells but keeps the row count, so SetRows(1) drops the old entries; the
  // titles were wiped too and are written again.
  m_grid.Clear();
  m_grid.SetRows(1);
  SetUpGridColumns();
  const std::vector<ScheduleEntry> entries = Entries(SelectedList());
  for (size_t i = 0; i < entries.size(); ++i) {
    const long row = long(i) + 1;
    m_grid.SetRows(row + 1);
    WriteRow(row, entries[i], false, true);
  }
  if (entries.empty()) {
    m_cycle = CYCLE_DAY;
    OnCycleDay();
  } else {
    // The controls show the last entry.
    const ScheduleEntry& last = entries.back();
    RunCycleHandler(last.cycle);
    ShowEntry(last, false);
    // Has to be set before RadiosFromCycle below, which copies m_cycle to the radios.
    m_cycle = last.cycle;
  }
  RadiosFromCycle();
  CentreColumns();
}

// Takes a list index, not a row. With three entries there are four rows: index 2 is the last
// accepted, and 3 returns without a change. An empty list has only the title row and returns too.
void CScheduleRecordDlg::HighlightRow(int index) {
  const long rows = m_grid.GetRows();
  if (rows <= 1 || index < 0 || index + 1 >= rows) return;
  // Every entry row is reset, so the row highlighted before need not be remembered.
  for (long r = 1; r < rows; ++r) {
    m_grid.SetRow(r);
    for (long c = 0; c < 4; ++c) {
      m_grid.SetCol(c);
      m_grid.SetCellBackColor(kWhite);
      m_grid.SetCellForeColor(kDark);
    }
  }
  // The current row stays here after the call, and Update and Delete then act on it.
  m_grid.SetRow(index + 1);
  for (long c = 0; c < 4; ++c) {
    m_grid.SetCol(c);
    m_grid.SetCellBackColor(kDark);
    m_grid.SetCellForeColor(kWhite);
  }
}

void CScheduleRecordDlg::OnSelChangeGrid() {
  const int index = int(m_grid.GetRow()) - 1;
  CLockedScheduleList& list = SelectedList();
  // A click on the title row gives index -1. The upper test keeps a row without a list entry from
  // being read.
  if (index < 0 || uint32_t(index) >= list.m_count) return;
  ScheduleEntry e;
  if (!list.GetAt(uint32_t(index), &e)) return;
  m_cycle = e.cycle;
  ShowEntry(e, true);
  // Comes after ShowEntry, which fills all combos; this then disables those the cycle does not
  // use.
  RunCycleHandler(e.cycle);
  HighlightRow(index);
  RadiosFromCycle();
}

void CScheduleRecordDlg::OnAdd() {
  const ScheduleEntry e = EntryFromControls();
  if (!IsValidEntry(e)) {
    MessageBox(kInvalidScheduleMessage, nullptr, MB_OK);
  } else {
    // The title row makes the row count the next number: with two entries it is 3, so the new
    // entry goes to row 3, numbered 3, and AddTail puts it at list index 2.
    const long row = m_grid.GetRows();
    m_grid.SetRows(row + 1);
    WriteRow(row, e, true, true);
    RunCycleHandler(e.cycle);
    // IsValidEntry has already held the channel below 16, so the index is in range.
    lists_[e.channel]->AddTail(e);
  }
  CentreColumns();
}

void CScheduleRecordDlg::OnUpdate() {
  const long row = m_grid.GetRow();
  if (row < 1) return;
  const ScheduleEntry e = EntryFromControls();
  if (!IsValidEntry(e)) {
    MessageBox(kInvalidScheduleMessage, nullptr, MB_OK);
    return;
  }
  WriteRow(row, e, true, false);  // the number stays
  RunCycleHandler(e.cycle);
  // A valid entry implies a selected channel, so SelectedList is the very list the entry was
  // checked against.
  SelectedList().SetAt(uint32_t(row - 1), e);
}

void CScheduleRecordDlg::OnDelete() {
  const int index = int(m_grid.GetRow()) - 1;
  if (index < 0) return;
  SelectedList().RemoveAt(uint32_t(index));
  // Renumbers the rows that moved up. It leaves the current row on the last entry, or on the title
  // row when none is left, where a further Delete does nothing.
  RefreshGrid();
}

void CScheduleRecordDlg::OnClickedOk() {
  const auto store = [this](CArchive& archive) { return Serialize(archive); };
  ListSave saved = SaveScheduleFile(path_.c_str(), store);
  if (saved == ListSave::DamagedFileKept &&
      MessageBox(kScheduleFileInTheWayQuestion, nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    std::string aside;
    // The second save runs only once the damaged file has been moved out of the way; if that
    // fails, the result counts as a failed save.
    if (SetFileAside(path_.c_str(), &aside)) {
      saved = SaveScheduleFile(path_.c_str(), store);
      CString text;
      text.Format(kScheduleFileKeptMessage, aside.c_str());
      MessageBox(text, nullptr, MB_OK | MB_ICONINFORMATION);
    } else {
      saved = ListSave::Failed;
    }
  }
  // Only a completed save closes the dialog; the other results leave it open with the edits still
  // in the lists.
  switch (saved) {
    case ListSave::Saved: EndDialog(IDOK_VALUE); return;
    case ListSave::Failed: MessageBox(kScheduleNotSavedMessage, nullptr, MB_OK | MB_ICONWARNING); return;
    case ListSave::DamagedFileKept: return;  // the operator chose to keep the file; the edits stay here
  }
}
