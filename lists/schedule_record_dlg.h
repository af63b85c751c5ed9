// CScheduleRecordDlg: the "Schedule Record" dialog. It edits the sixteen channel windows' schedule
// lists in place (Add, Update and Delete take effect at once) and writes them to the schedule file
// on OK; Cancel leaves the lists as they are and the file as it was.
#pragma once

#include <array>
#include <string>

#include "lists/schedule_file.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/flex_grid.h"
#include "platform/ui/radio_button.h"

constexpr UINT IDD_SCHEDULE_RECORD = 494;
constexpr UINT IDC_SCHEDULE_GRID = 1068;
constexpr UINT IDC_SCHEDULE_CHANNEL = 1062;
constexpr UINT IDC_CYCLE_DAY = 1063;  // to IDC_CYCLE_DAY + 3, Year
constexpr UINT IDC_START_MONTH = 1067;
constexpr UINT IDC_START_DAY = 1069;
constexpr UINT IDC_START_WEEKDAY = 1070;
constexpr UINT IDC_START_HOUR = 1071;
constexpr UINT IDC_START_MINUTE = 1072;
constexpr UINT IDC_END_MONTH = 1073;
constexpr UINT IDC_END_DAY = 1074;
constexpr UINT IDC_END_WEEKDAY = 1075;
constexpr UINT IDC_END_HOUR = 1076;
constexpr UINT IDC_END_MINUTE = 1077;
constexpr UINT IDC_SCHEDULE_ADD = 3;
constexpr UINT IDC_SCHEDULE_UPDATE = 4;
constexpr UINT IDC_SCHEDULE_DELETE = 5;

constexpr char kInvalidScheduleMessage[] = "The information is invalid.";
constexpr char kScheduleNotSavedMessage[] =
    "The schedules could not be written to ScheduleRecord.lst. Your changes are still here; the file is as it "
    "was.";
constexpr char kScheduleFileInTheWayQuestion[] =
    "ScheduleRecord.lst is damaged, so it was not overwritten. Keep it under a new name and save the "
    "schedules?";
constexpr char kScheduleFileKeptMessage[] = "The old schedule file was kept as %s.";

using ScheduleListArray = std::array<CLockedScheduleList*, kScheduleChannels>;

class CScheduleRecordDlg : public CDialog {
 public:
  explicit CScheduleRecordDlg(const ScheduleListArray& lists, std::string path = kScheduleFileName,
                              CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  // Ties the grid, the combos and the radios to their controls, and the radios to m_cycle.
  void DoDataExchange(CDataExchange* dx) override;
  // Stores the sixteen lists into a storing archive (the total count, then channel 0 to 15 in list
  // order), or loads them from a loading one (all sixteen emptied first, then each record to its
  // channel's list). False when the archive refused bytes or the file was damaged; of a damaged
  // file the records before the damage are loaded.
  bool Serialize(CArchive& archive);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override { OnClickedOk(); }

  void OnSelChangeChannel();
  void OnCycleDay();
  void OnCycleWeek();
  void OnCycleMonth();
  void OnCycleYear();
  void OnSelChangeGrid();
  void OnAdd();
  void OnUpdate();
  void OnDelete();
  void OnClickedOk();

  // 1 valid: every field within its table, no equal entry in its channel's list, and the start
  // strictly before the end inside the cycle. 0 otherwise.
  int IsValidEntry(const ScheduleEntry& entry) const;
  void RefreshGrid();
  void HighlightRow(int index);
  // The entry the controls describe.
  ScheduleEntry EntryFromControls();

  // The grid's texts of an entry; "?" for a value outside its table. The Add form starts the Day,
  // Month and Year points with a blank.
  static CString CycleText(int32_t cycle);
  static CString PointText(const ScheduleEntry& entry, bool start, bool addForm);

  CMSFlexGrid m_grid;
  CComboBox m_channel;
  int m_cycle = 0;
  std::array<CRadioButton, 4> m_cycleButtons;
  CComboBox m_startMonth, m_startDay, m_startWeekday, m_startHour, m_startMinute;
  CComboBox m_endMonth, m_endDay, m_endWeekday, m_endHour, m_endMinute;

 private:
  CLockedScheduleList& SelectedList() const;
  void RunCycleHandler(int32_t cycle);
  void EnableDateCombos(bool months, bool days, bool weekdays);
  void RadiosFromCycle();
  void CycleFromRadios();
  void WriteRow(long row, const ScheduleEntry& entry, bool addForm, bool number);
  void ShowEntry(const ScheduleEntry& entry, bool unusedToo);
  void CentreColumns();
  void SetUpGridColumns();
  ScheduleListArray lists_;
  std::string path_;
};
