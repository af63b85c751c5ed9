// The alarm setup grids: one row per channel of an alarm kind's table, one column per setting.
// A click on a setting's cell shows that column's drop-down list over the cell with the cell's
// value chosen; a choice goes into the grid's copy of the table. Each grid loads its copy from
// its list file when it is built (with the sheet); OK puts the copy in force in the main dialog
// and saves it, Cancel drops it, so an alarm meanwhile acts on the settings in force.
//
// A value the tables have no name for (a record-time code of 7, say) shows as "?" and is kept as
// it is until the operator chooses another.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "panels/setup/setup_host.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/flex_grid.h"

// The choices of each column; a cell shows the entry at its field's value.
inline constexpr const char* g_SensorSetupChoices[] = {"Off", "On"};
inline constexpr const char* g_MotionDetectionSetupChoices[] = {"Off", "On"};
inline constexpr const char* g_MotionTrackingSetupChoices[] = {"Off", "On"};
inline constexpr const char* g_SensorInputChoices[] = {"1", "2", "3", "4", "5", "6", "7", "8", "None"};
inline constexpr const char* g_SensorOutputChoices[] = {"1", "2", "3", "4", "None"};
inline constexpr const char* g_SensorRecordTimeChoices[] = {"5", "15", "30", "60"};
inline constexpr const char* g_MotionDetectionRecordTimeChoices[] = {"5", "15", "30", "60"};
inline constexpr const char* g_MotionTrackingRecordTimeChoices[] = {"5", "15", "30", "60"};

// What a cell shows for a value the column has no name for.
inline constexpr char kUnknownChoice[] = "?";

constexpr UINT IDC_ALARM_GRID = 1078;
constexpr long kAlarmGridRows = 1 + kAlarmChannels;
constexpr long kAlarmRowTwips = 300;
constexpr long kChannelColumnTwips = 1200;

struct AlarmGridColumn {
  const char* title;
  long twips;
  std::span<const char* const> choices;  // empty for the channel column
  int listBottom;                        // of the list's rectangle when it is made
};

class CAlarmComboGrid : public CMSFlexGrid {
 public:
  ~CAlarmComboGrid() override;

  // Makes the in-cell lists and lays out the rows, columns and fixed texts; then fills the cells.
  void Initialise();
  // Every setting cell from the table.
  void Fill();
  void HideLists();
  // The in-cell list of a setting column (1 up); its control id is the column.
  CComboBox& List(long column);
  long EditableColumns() const { return long(columns_.size()) - 1; }
  AlarmKind Kind() const { return kind_; }
  // The table as the sheet shows and edits it, the switch with it.
  AlarmTable& Table() { return table_; }
  const AlarmTable& Table() const { return table_; }
  // The table into the main dialog and its file (OK); told when the sheet has gone if the file
  // could not be written.
  void Save();
  // The row whose setting the shown list edits (0 while none was shown).
  long EditRow() const { return editRow_; }

  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // A field's value for a column (1 up) of a channel's entry, and storing a choice.
  virtual int64_t FieldValue(int channel, long column) const = 0;
  virtual void SetFieldValue(int channel, long column, int value) = 0;

 protected:
  CAlarmComboGrid(AlarmKind kind, SetupHost* host, std::span<const AlarmGridColumn> columns);

 private:
  SetupHost* host_;
  // The list's choice into the field of the row it was shown for.
  void TakeChoice(long column);
  AlarmKind kind_;
  std::span<const AlarmGridColumn> columns_;
  AlarmTable table_;
  std::array<CComboBox, 4> lists_;
  long editRow_ = 0;
  bool notSaved_ = false;
};

class CSensorComboGrid : public CAlarmComboGrid {
 public:
  explicit CSensorComboGrid(SetupHost* host);
  int64_t FieldValue(int channel, long column) const override;
  void SetFieldValue(int channel, long column, int value) override;
};

// The two motion grids: the setup and the record time of each channel.
class CMotionComboGrid : public CAlarmComboGrid {
 public:
  int64_t FieldValue(int channel, long column) const override;
  void SetFieldValue(int channel, long column, int value) override;

 protected:
  CMotionComboGrid(AlarmKind kind, SetupHost* host, std::span<const AlarmGridColumn> columns)
      : CAlarmComboGrid(kind, host, columns) {}
};

class CMotionDetectionComboGrid : public CMotionComboGrid {
 public:
  explicit CMotionDetectionComboGrid(SetupHost* host);
};

class CMotionTrackingComboGrid : public CMotionComboGrid {
 public:
  explicit CMotionTrackingComboGrid(SetupHost* host);
};
