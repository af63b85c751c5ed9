// CViewerDlg: the alarm settings and the event lists in their list files.
#include <cerrno>
#include <string>

#include "common/globals.h"
#include "platform/core/archive.h"
#include "platform/core/cstring.h"
#include "platform/ui/app.h"
#include "platform/ui/ui_thread.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr char kDamagedListsMessage[] =
    "These list files could not be read and were kept aside under a new name; the program goes on without "
    "their contents:\n";

// What each failure names: the file and why.
std::string Failure(const std::string& name, const std::string& why) { return name + " (" + why + ")"; }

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
  // Through the event writer, which then knows what the file holds and appends to it.
  return KeepDamagedListFile(EventFileName(kind), m_eventWriter.Load(kind));
}

ListLoad CViewerDlg::LoadSensorAlarmList() { return LoadEventList(EVENT_LIST_SENSOR_ALARM); }
ListLoad CViewerDlg::LoadMotionDetectionEventList() { return LoadEventList(EVENT_LIST_MOTION_DETECTION); }
ListLoad CViewerDlg::LoadUserRecordList() { return LoadEventList(EVENT_LIST_USER_RECORD); }

// In turn with the event writer's own writes of the file.
bool CViewerDlg::SaveEventList(EventListKind kind, DWORD boundMs) {
  std::string why;
  if (m_eventWriter.SaveNow(kind, boundMs, &why)) return true;
  m_listSaveFailure = why;
  return false;
}
bool CViewerDlg::SaveSensorAlarmList(DWORD boundMs) { return SaveEventList(EVENT_LIST_SENSOR_ALARM, boundMs); }
bool CViewerDlg::SaveMotionDetectionEventList(DWORD boundMs) {
  return SaveEventList(EVENT_LIST_MOTION_DETECTION, boundMs);
}
bool CViewerDlg::SaveUserRecordList(DWORD boundMs) { return SaveEventList(EVENT_LIST_USER_RECORD, boundMs); }

void CViewerDlg::ReportEventWrites() {
  // From the writer's thread: the first failed write of a spell goes to the failure box queue on
  // the UI thread, naming the file and why; the good write that ends the spell needs no box.
  m_eventWriter.SetWriteReport([this](EventListKind kind, const std::string& failure) {
    if (failure.empty()) return;
    const HWND self = GetSafeHwnd();
    const std::string named = Failure(EventFileName(kind), failure);
    PostToUiThread([self, named] {
      if (auto* dlg = dynamic_cast<CViewerDlg*>(CWnd::FromHandle(self)))
        dlg->ShowSiteFailure(kListNotWrittenMessage, {named});
    });
  });
}

void CViewerDlg::LoadListFiles() {
  ReportEventWrites();
  LoadSensorList();
  LoadMotionDetectionList();
  LoadSensorAlarmList();
  LoadMotionDetectionEventList();
  LoadMotionTrackingList();
  LoadUserRecordList();
}

bool CViewerDlg::SaveListFiles(std::vector<std::string>* failed) {
  bool ok = true;
  m_unsavedListFiles.clear();
  auto saved = [&](const char* name, bool done) {
    if (done) return;
    ok = false;
    if (failed) failed->push_back(name);
    m_unsavedListFiles.push_back(Failure(name, m_listSaveFailure));
  };
  // The alarm settings' savers leave errno saying why.
  auto alarm = [this](bool done) {
    if (!done) m_listSaveFailure = FileErrorText(errno);
    return done;
  };
  // Each event file in turn with a write of the event writer that has not ended within the bound.
  saved(kMotionDetectionListFileName, alarm(SaveMotionDetectionList()));
  saved(kSensorAlarmListFileName, SaveSensorAlarmList(m_threadEndBoundMs));
  saved(kSensorListFileName, alarm(SaveSensorList()));
  saved(kMotionDetectionEventFileName, SaveMotionDetectionEventList(m_threadEndBoundMs));
  saved(kMotionTrackingListFileName, alarm(SaveMotionTrackingList()));
  saved(kUserRecordFileName, SaveUserRecordList(m_threadEndBoundMs));
  return ok;
}

void CViewerDlg::TellUnsavedListFiles() {
  // Only to the operator who left: an end from outside has nobody to press OK.
  if (!m_leftByOperator || m_unsavedListFiles.empty()) return;
  CString text = kListsNotSavedMessage;
  for (const std::string& f : m_unsavedListFiles) {
    text += "\n";
    text += f.c_str();
  }
  m_unsavedListFiles.clear();
  ShowMessageBox(nullptr, text, kFailureCaption, MB_OK | MB_ICONWARNING);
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
