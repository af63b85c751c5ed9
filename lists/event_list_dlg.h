// The event list dialogs: one modal dialog per event list (sensor alarm, motion detection, motion
// tracking, user record) that narrows the list by channel, camera, year, month and day, shows the
// recordings of the day in a grid (Search), removes them from the list (Clear), and opens one with
// a double click. The dialogs work on the main dialog's list itself and keep no copy of it; their
// closing writes what the list's owner saves for it.
#pragma once

#include <string>
#include <vector>

#include "lists/event_filter.h"
#include "platform/shell/open_recording.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/flex_grid.h"

// What a dialog needs of the program that owns the event lists.
class EventListHost {
 public:
  virtual ~EventListHost() = default;
  virtual CLockedEventList& EventList(EventListKind kind) = 0;
  // What the dialog's closing writes: the list's event file, or for the motion tracking list,
  // which has no file, the motion tracking settings. False when the file could not be written.
  virtual bool SaveOnClose(EventListKind kind) = 0;
  // The folders recordings may be opened from.
  virtual std::vector<std::string> RecordRoots() = 0;
  // Opens a checked recording (its real path); false when nothing could open it.
  virtual bool OpenRecordingFile(const std::string& realPath) = 0;
};

// The four dialogs' differences.
struct EventListFamily {
  EventListKind kind;
  UINT templateId;
  UINT gridId;
  const char* closeFile;  // what the closing writes, for the operator's message
  bool sensorColumn;      // the sensor list's extra column and its own ways
};
const EventListFamily& EventListFamilyOf(EventListKind kind);

constexpr UINT IDC_EVENT_CHANNEL = 1081;
constexpr UINT IDC_EVENT_CAMERA = 1064;
constexpr UINT IDC_EVENT_YEAR = 1063;
constexpr UINT IDC_EVENT_MONTH = 1065;
constexpr UINT IDC_EVENT_DAY = 1066;
constexpr UINT IDC_EVENT_SEARCH = 3;
constexpr UINT IDC_EVENT_CLEAR = 4;

constexpr char kRecordingMissingMessage[] = "The recording %s is no longer on the disk.";
constexpr char kRecordingOutsideMessage[] = "%s is not inside the record folder, so it is not opened.";
constexpr char kRecordingNotAviMessage[] = "%s is not a recording file (.avi), so it is not opened.";
constexpr char kRecordingNotOpenedMessage[] = "No program could open the recording %s.";
constexpr char kEventListNotSavedMessage[] =
    "%s could not be written. The list is kept as it is now and is written again when the program ends.";

class CEventListDlg : public CDialog {
 public:
  CEventListDlg(EventListKind kind, EventListHost* host, CWnd* parent = nullptr);
  ~CEventListDlg() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  void OnSelChangeChannel();
  void OnSelChangeCamera();
  void OnSelChangeYear();
  void OnSelChangeMonth();
  void OnSelChangeDay();
  void OnSearch();
  void OnClear();
  void OnDblClickGrid();
  void ResetGrid();

  const EventListFamily& Family() const { return family_; }
  const CEventFilter& Filter() const { return filter_; }

  CComboBox m_channel;
  CComboBox m_camera;
  CComboBox m_year;
  CComboBox m_month;
  CComboBox m_day;
  CMSFlexGrid m_grid;

 private:
  // The combos below a level from the filter's choices, each at its first item.
  void ShowChoices(CComboBox* from);
  const EventListFamily& family_;
  EventListHost* host_;
  CEventFilter filter_;
  long nextRow_ = 1;
  std::vector<std::string> rowPaths_;  // the path shown in each data row
};

// The four dialogs by name.
template <EventListKind Kind>
class CEventListDlgOf : public CEventListDlg {
 public:
  explicit CEventListDlgOf(EventListHost* host, CWnd* parent = nullptr) : CEventListDlg(Kind, host, parent) {}
};
using CSensorAlarmListDlg = CEventListDlgOf<EVENT_LIST_SENSOR_ALARM>;
using CMotionDetectionEventListDlg = CEventListDlgOf<EVENT_LIST_MOTION_DETECTION>;
using CMotionTrackingEventListDlg = CEventListDlgOf<EVENT_LIST_MOTION_TRACKING>;
using CRecordListDlg = CEventListDlgOf<EVENT_LIST_USER_RECORD>;
