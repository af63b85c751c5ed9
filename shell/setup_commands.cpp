// CViewerDlg: the setup sheet. The pages write their settings as they close; after OK the main
// dialog hands the channel windows what they keep for themselves (the recording settings and the
// on-screen texts) and puts the launch-on-startup choice into the desktop's autostart entry.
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

  DWORD& AlarmSwitch(AlarmKind kind) override {
    switch (kind) {
      case ALARM_SENSOR: return dlg_->m_sensorAlarmSwitch;
      case ALARM_MOTION_DETECTION: return dlg_->m_motionDetectionSwitch;
      default: return dlg_->m_motionTrackingSwitch;
    }
  }
  std::span<SensorListEntry, kAlarmChannels> SensorEntries() override { return dlg_->m_sensorList; }
  std::span<MotionListEntry, kAlarmChannels> MotionEntries(AlarmKind kind) override {
    if (kind == ALARM_MOTION_DETECTION) return dlg_->m_motionDetectionList;
    return dlg_->m_motionTrackingList;
  }

  void LoadAlarmList(AlarmKind kind) override {
    // A table whose last save failed is newer than its file.
    if (dlg_->m_alarmListUnsaved[kind]) return;
    const char* name = AlarmListFileName(kind);
    const ListLoad load = kind == ALARM_SENSOR ? LoadSensorList(name, &AlarmSwitch(kind), SensorEntries())
                                               : LoadMotionList(name, &AlarmSwitch(kind), MotionEntries(kind));
    if (load != ListLoad::Damaged) return;
    // Kept aside, as at start-up, so the sheet's save cannot overwrite what it held.
    std::string aside;
    dlg_->m_damagedListFiles.push_back(SetFileAside(name, &aside) ? std::string(name) + " -> " + aside
                                                                  : std::string(name));
    dlg_->ShowDamagedListFiles();
  }

  bool SaveAlarmList(AlarmKind kind) override {
    const char* name = AlarmListFileName(kind);
    const bool saved = kind == ALARM_SENSOR ? SaveSensorList(name, AlarmSwitch(kind), SensorEntries())
                                            : SaveMotionList(name, AlarmSwitch(kind), MotionEntries(kind));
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
  CViewerDlg* dlg_;
};

}  // namespace

bool CViewerDlg::OnSetupMessage(UINT message, WPARAM, LPARAM) {
  if (message != UM_OPEN_SETUP) return false;
  ViewerSetupHost host(this);
  CSetupDlg sheet(&host);
  const std::string program = AutostartProgramPath();
  const bool found = AutostartEntryMatches(program);
  sheet.m_general.m_launchOnStartup = found ? 1 : 0;

  const bool ok = sheet.DoModal() == IDOK;
  // The General page writes its settings however the sheet closed.
  if (!sheet.m_general.m_passwordNotSaved.empty()) {
    CString text;
    text.Format(kStartupPasswordNotSavedMessage, sheet.m_general.m_passwordNotSaved.c_str());
    MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);
  }
  if (!ok) return true;

  // The status panel draws what it last read: read the record drive the page may have changed.
  RefreshStatusPanel();
  Invalidate();
  // A page never shown read nothing: the channels keep what they have.
  if (sheet.m_recording.SettingsRead())
    for (CMPEG4Wnd& w : m_channelWnds) {
      w.m_recordFolderSetting = sheet.m_recording.m_folder;
      w.m_deleteOldFilesSetting = int(sheet.m_recording.m_deleteOldFiles);
      w.m_diskMarginSetting = sheet.m_recording.m_channelMargin;
    }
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
