// CViewerDlg: the setup sheet. OK has the pages write their settings and the alarm tables; the
// main dialog then hands the channel windows what they keep for themselves (the recording settings
// and the on-screen texts) and puts the launch-on-startup choice into the desktop's autostart
// entry. Cancel changes nothing ("Clear Connect Information" has acted at once, as it says).
#include <algorithm>
#include <string>

#include "panels/setup/setup_dlg.h"
#include "platform/core/archive.h"
#include "platform/settings/autostart.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"

namespace {

// %s: the entry's file.
constexpr char kAutostartNotWrittenMessage[] =
    "The program could not be set to start with the desktop session: %s could not be written.";
constexpr char kAutostartNotRemovedMessage[] =
    "The program still starts with the desktop session: %s could not be removed.";

// The main dialog as the setup pages see it.
class ViewerSetupHost : public SetupHost {
 public:
  explicit ViewerSetupHost(CViewerDlg* dlg) : dlg_(dlg) {}

  void LoadAlarmList(AlarmKind kind, AlarmTable* table) override {
    // The switch stays as it is in force when the file holds none.
    Get(kind, table);
    // A table whose last save failed is newer than its file.
    if (dlg_->m_alarmListUnsaved[kind]) return;
    const char* name = AlarmListFileName(kind);
    const ListLoad load = kind == ALARM_SENSOR ? LoadSensorList(name, &table->on, table->sensor)
                                               : LoadMotionList(name, &table->on, table->motion);
    if (load != ListLoad::Damaged) return;
    // Kept aside, as at start-up, so the sheet's save cannot overwrite what it held.
    std::string aside;
    dlg_->m_damagedListFiles.push_back(SetFileAside(name, &aside) ? std::string(name) + " -> " + aside
                                                                  : std::string(name));
    dlg_->ShowDamagedListFiles();
  }

  bool SaveAlarmList(AlarmKind kind, const AlarmTable& table) override {
    Put(kind, table);
    const bool saved = kind == ALARM_SENSOR             ? dlg_->SaveSensorList()
                       : kind == ALARM_MOTION_DETECTION ? dlg_->SaveMotionDetectionList()
                                                        : dlg_->SaveMotionTrackingList();
    dlg_->m_alarmListUnsaved[kind] = !saved;
    return saved;
  }

  void ClearServerSlot(int channel) override {
    ServerSlots& s = dlg_->m_slots;
    s.address[channel].Empty();
    s.userId[channel].Empty();
    s.password[channel].Empty();
    s.passwordUnreadable[channel] = false;
    s.controlPort[channel] = s.videoPort[channel] = s.voiceRecvPort[channel] = s.voiceSendPort[channel] = 0;
  }

 private:
  DWORD& Switch(AlarmKind kind) {
    switch (kind) {
      case ALARM_SENSOR: return dlg_->m_sensorAlarmSwitch;
      case ALARM_MOTION_DETECTION: return dlg_->m_motionDetectionSwitch;
      default: return dlg_->m_motionTrackingSwitch;
    }
  }
  MotionListEntry* Motion(AlarmKind kind) {
    return kind == ALARM_MOTION_DETECTION ? dlg_->m_motionDetectionList : dlg_->m_motionTrackingList;
  }
  // The table in force, out of the main dialog and back into it.
  void Get(AlarmKind kind, AlarmTable* t) {
    t->on = Switch(kind);
    if (kind == ALARM_SENSOR)
      std::copy_n(dlg_->m_sensorList, kAlarmChannels, t->sensor.begin());
    else
      std::copy_n(Motion(kind), kAlarmChannels, t->motion.begin());
  }
  void Put(AlarmKind kind, const AlarmTable& t) {
    Switch(kind) = t.on;
    if (kind == ALARM_SENSOR)
      std::copy(t.sensor.begin(), t.sensor.end(), dlg_->m_sensorList);
    else
      std::copy(t.motion.begin(), t.motion.end(), Motion(kind));
  }

  CViewerDlg* dlg_;
};

}  // namespace

bool CViewerDlg::OnSetupMessage(UINT message, WPARAM, LPARAM) {
  if (message != UM_OPEN_SETUP) return false;
  ViewerSetupHost host(this);
  CSetupDlg sheet(&host);
  const std::string program = AutostartProgramPath();
  sheet.m_general.m_launchOnStartup = AutostartEntryMatches(program) ? 1 : 0;

  const bool ok = sheet.DoModal() == IDOK;
  if (!sheet.m_general.m_passwordNotSaved.empty()) {
    CString text;
    text.Format(kStartupPasswordNotSavedMessage, sheet.m_general.m_passwordNotSaved.c_str());
    MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);
  }
  if (!ok) return true;

  // Painted again, the status panel shows the record drive the page may have changed.
  Invalidate();
  // A page never shown read nothing: the channels keep what they have.
  if (sheet.m_recording.SettingsRead())
    for (CMPEG4Wnd& w : m_channelWnds)
      w.m_recorder.TakeSettings(sheet.m_recording.m_folder, int(sheet.m_recording.m_deleteOldFiles),
                                sheet.m_recording.m_channelMargin);
  // Looked at again: "Clear Connect Information" may have removed the entry the sheet opened with.
  const bool found = AutostartEntryMatches(program);
  const bool wanted = sheet.m_general.m_launchOnStartup != 0;
  CString text;
  if (found && !wanted && !DeleteAutostartEntry())
    text.Format(kAutostartNotRemovedMessage, AutostartEntryPath().c_str());
  else if (!found && wanted && !WriteAutostartEntry(program))
    text.Format(kAutostartNotWrittenMessage, AutostartEntryPath().c_str());
  if (!text.IsEmpty()) MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);

  // Every pane shows the captions chosen, not only the current one.
  for (CMPEG4Wnd& w : m_channelWnds) {
    w.m_osdDateTime = int(sheet.m_general.m_dateTime);
    w.m_osdStatus = int(sheet.m_general.m_function);
    w.m_osdFrameRate = int(sheet.m_general.m_frameRate);
    w.m_osdCameraName = int(sheet.m_general.m_cameraName);
    w.m_osdConnectUser = int(sheet.m_general.m_connectUser);
  }
  return true;
}
