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

void CViewerDlg::LoadListFiles() {
  auto kept = [this](const char* name, ListLoad result) {
    if (result != ListLoad::Damaged) return;
    std::string aside;
    m_damagedListFiles.push_back(SetFileAside(name, &aside) ? std::string(name) + " -> " + aside : std::string(name));
  };
  kept(kSensorListFileName, LoadSensorList(kSensorListFileName, &m_sensorAlarmSwitch, m_sensorList));
  kept(kMotionDetectionListFileName,
       LoadMotionList(kMotionDetectionListFileName, &m_motionDetectionSwitch, m_motionDetectionList));
  for (EventListKind k : {EVENT_LIST_SENSOR_ALARM, EVENT_LIST_MOTION_DETECTION}) {
    const char* name = EventFileName(k);
    kept(name, LoadEventFile(name, &m_eventLists[k]));
  }
  kept(kMotionTrackingListFileName,
       LoadMotionList(kMotionTrackingListFileName, &m_motionTrackingSwitch, m_motionTrackingList));
  kept(kUserRecordFileName, LoadEventFile(kUserRecordFileName, &m_eventLists[EVENT_LIST_USER_RECORD]));
}

bool CViewerDlg::SaveListFiles(std::vector<std::string>* failed) {
  bool ok = true;
  auto saved = [&](const char* name, bool done) {
    if (done) return;
    ok = false;
    if (failed) failed->push_back(name);
  };
  saved(kMotionDetectionListFileName,
        SaveMotionList(kMotionDetectionListFileName, m_motionDetectionSwitch, m_motionDetectionList));
  // In turn with a write of the event writer that has not ended within the bound.
  auto events = [this](EventListKind kind) { return m_eventWriter.SaveNow(kind, m_threadEndBoundMs); };
  saved(kSensorAlarmListFileName, events(EVENT_LIST_SENSOR_ALARM));
  saved(kSensorListFileName, SaveSensorList(kSensorListFileName, m_sensorAlarmSwitch, m_sensorList));
  saved(kMotionDetectionEventFileName, events(EVENT_LIST_MOTION_DETECTION));
  saved(kMotionTrackingListFileName,
        SaveMotionList(kMotionTrackingListFileName, m_motionTrackingSwitch, m_motionTrackingList));
  saved(kUserRecordFileName, events(EVENT_LIST_USER_RECORD));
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
