// CViewerDlg: the alarm settings and the event lists in their list files.
#include <string>

#include "platform/core/archive.h"
#include "platform/core/cstring.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr char kDamagedListsMessage[] =
    "These list files could not be read and were kept aside under a new name; the program goes on without "
    "their contents:\n";

}  // namespace

ListLoad CViewerDlg::KeepDamagedListFile(const char* name, ListLoad result) {
  if (result != ListLoad::Damaged) return result;
  std::string aside;
  m_damagedListFiles.push_back(SetFileAside(name, &aside) ? std::string(name) + " -> " + aside : std::string(name));
  return result;
}

ListLoad CViewerDlg::LoadSensorList() {
  return KeepDamagedListFile(kSensorListFileName,
                             ::LoadSensorList(kSensorListFileName, &m_sensorAlarmSwitch, m_sensorList));
}

ListLoad CViewerDlg::LoadMotionDetectionList() {
  return KeepDamagedListFile(kMotionDetectionListFileName, ::LoadMotionList(kMotionDetectionListFileName,
                                                                            &m_motionDetectionSwitch,
                                                                            m_motionDetectionList));
}

ListLoad CViewerDlg::LoadMotionTrackingList() {
  return KeepDamagedListFile(kMotionTrackingListFileName, ::LoadMotionList(kMotionTrackingListFileName,
                                                                           &m_motionTrackingSwitch,
                                                                           m_motionTrackingList));
}

bool CViewerDlg::SaveSensorList() {
  return ::SaveSensorList(kSensorListFileName, m_sensorAlarmSwitch, m_sensorList);
}

bool CViewerDlg::SaveMotionDetectionList() {
  return ::SaveMotionList(kMotionDetectionListFileName, m_motionDetectionSwitch, m_motionDetectionList);
}

bool CViewerDlg::SaveMotionTrackingList() {
  return ::SaveMotionList(kMotionTrackingListFileName, m_motionTrackingSwitch, m_motionTrackingList);
}

ListLoad CViewerDlg::LoadEventList(EventListKind kind) {
  const char* name = EventFileName(kind);
  return KeepDamagedListFile(name, LoadEventFile(name, &m_eventLists[kind]));
}

ListLoad CViewerDlg::LoadSensorAlarmList() { return LoadEventList(EVENT_LIST_SENSOR_ALARM); }
ListLoad CViewerDlg::LoadMotionDetectionEventList() { return LoadEventList(EVENT_LIST_MOTION_DETECTION); }
ListLoad CViewerDlg::LoadUserRecordList() { return LoadEventList(EVENT_LIST_USER_RECORD); }

// In turn with the event writer's own writes of the file.
bool CViewerDlg::SaveSensorAlarmList(DWORD boundMs) { return m_eventWriter.SaveNow(EVENT_LIST_SENSOR_ALARM, boundMs); }
bool CViewerDlg::SaveMotionDetectionEventList(DWORD boundMs) {
  return m_eventWriter.SaveNow(EVENT_LIST_MOTION_DETECTION, boundMs);
}
bool CViewerDlg::SaveUserRecordList(DWORD boundMs) { return m_eventWriter.SaveNow(EVENT_LIST_USER_RECORD, boundMs); }

void CViewerDlg::LoadListFiles() {
  LoadSensorList();
  LoadMotionDetectionList();
  LoadSensorAlarmList();
  LoadMotionDetectionEventList();
  LoadMotionTrackingList();
  LoadUserRecordList();
}

bool CViewerDlg::SaveListFiles(std::vector<std::string>* failed) {
  bool ok = true;
  auto saved = [&](const char* name, bool done) {
    if (done) return;
    ok = false;
    if (failed) failed->push_back(name);
  };
  // Each event file in turn with a write of the event writer that has not ended within the bound.
  saved(kMotionDetectionListFileName, SaveMotionDetectionList());
  saved(kSensorAlarmListFileName, SaveSensorAlarmList(m_threadEndBoundMs));
  saved(kSensorListFileName, SaveSensorList());
  saved(kMotionDetectionEventFileName, SaveMotionDetectionEventList(m_threadEndBoundMs));
  saved(kMotionTrackingListFileName, SaveMotionTrackingList());
  saved(kUserRecordFileName, SaveUserRecordList(m_threadEndBoundMs));
  return ok;
}

void CViewerDlg::ShowDamagedListFiles() {
  if (m_damagedListFiles.empty()) return;
  CString text = kDamagedListsMessage;
  for (const std::string& f : m_damagedListFiles) {
    text += "\n";
    text += f.c_str();
  }
  m_damagedListFiles.clear();
  AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}
