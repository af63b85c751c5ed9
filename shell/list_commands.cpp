// CViewerDlg: the list and schedule dialogs, each built on the stack, run modally and destroyed.
#include <string>
#include <vector>

#include "lists/event_list_dlg.h"
#include "video/record_path.h"
#include "video/record_settings.h"
#include "lists/schedule_record_dlg.h"
#include "platform/settings/settings.h"
#include "shell/viewer_dlg.h"

namespace {

// The record roots a "Folder" setting names, as recording reads it.
void AddRecordRoots(const std::string& folderSetting, std::vector<std::string>* roots) {
  std::vector<RecordDrive> drives;
  if (!ParseRecordFolder(folderSetting, RecordDriveResolver::System(), &drives)) return;
  for (const RecordDrive& d : drives)
    if (!d.root.empty()) roots->push_back(d.root);
}

// The event lists as the list dialogs see them: the main dialog's own lists and its saves.
class ViewerEventLists : public EventListHost {
 public:
  explicit ViewerEventLists(CViewerDlg* dlg) : dlg_(dlg) {}

  CLockedEventList& EventList(EventListKind kind) override { return dlg_->m_eventLists[kind]; }

  bool SaveOnClose(EventListKind kind) override {
    switch (kind) {
      case EVENT_LIST_SENSOR_ALARM: return dlg_->SaveSensorAlarmList();
      case EVENT_LIST_MOTION_DETECTION: return dlg_->SaveMotionDetectionEventList();
      case EVENT_LIST_USER_RECORD: return dlg_->SaveUserRecordList();
      // The motion tracking events have no file: its dialog writes the motion tracking settings.
      default: return dlg_->SaveMotionTrackingList();
    }
  }

  // The record folder as the settings hold it now, and as each channel records into it (the setup
  // sheet hands the channels a new one before it is written).
  std::vector<std::string> RecordRoots() override {
    std::vector<std::string> roots;
    AddRecordRoots(ReadRecordFolderSetting(dlg_->m_recordFolder.str()).str(), &roots);
    for (const CMPEG4Wnd& w : dlg_->m_channelWnds) AddRecordRoots(w.m_recordFolderSetting.str(), &roots);
    return roots;
  }

  bool OpenRecordingFile(const std::string& realPath) override { return OpenWithDesktop(realPath); }

 private:
  CViewerDlg* dlg_;
};

template <class Dialog>
void RunEventList(CViewerDlg* dlg) {
  ViewerEventLists lists(dlg);
  Dialog list(&lists);
  list.DoModal();
}

}  // namespace

bool CViewerDlg::OnListMessage(UINT message, WPARAM, LPARAM) {
  switch (message) {
    case UM_OPEN_SCHEDULE_RECORD: {
      ScheduleListArray lists;
      for (int ch = 0; ch < kChannels; ++ch) lists[size_t(ch)] = &m_channelWnds[size_t(ch)].m_scheduleList;
      CScheduleRecordDlg schedule(lists);
      schedule.DoModal();
      return true;
    }
    case UM_OPEN_SENSOR_ALARM_LIST: RunEventList<CSensorAlarmListDlg>(this); return true;
    case UM_OPEN_MOTION_DETECTION_LIST: RunEventList<CMotionDetectionEventListDlg>(this); return true;
    case UM_OPEN_RECORD_LIST: RunEventList<CRecordListDlg>(this); return true;
    case UM_OPEN_MOTION_TRACKING_LIST: RunEventList<CMotionTrackingEventListDlg>(this); return true;
    default: return false;
  }
}
