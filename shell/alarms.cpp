// Alarm recording: a closed sensor input, motion detected in the picture and the server's motion
// tracking alarm each start a recording held by the alarm, and (re)start a timer on the channel
// window whose end lets it go, so an alarm recording lasts its record time after the last alarm.
#include "common/messages.h"
#include "shell/viewer_dlg.h"

UINT CViewerDlg::AlarmRecordMilliseconds(WORD code) const {
  return UINT(double(RecordTimeMilliseconds(code)) * m_alarmTimeScale);
}

void CViewerDlg::ShowRecordButton(RecordButtonLook look) {
  m_recordButtonLook = look;
  switch (look) {
    case RecordButtonLook::kPressed: ShowRecordButtonPressed(); break;
    case RecordButtonLook::kReleased: ShowRecordButtonReleased(); break;
    case RecordButtonLook::kDisabled: SetRecordButton(IDB_RECORD_BUTTON_DISABLED, FALSE); break;
    case RecordButtonLook::kUnchanged: break;
  }
}

void CViewerDlg::ShowRecordButtonFor(int channel) {
  if (channel != m_currentChannel) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(channel)];
  if (w.m_recording)
    ShowRecordButton(RecordButtonLook::kPressed);
  else if (w.m_channel.IsActive(KIND_VIDEO))
    ShowRecordButton(RecordButtonLook::kReleased);
  else
    ShowRecordButton(RecordButtonLook::kDisabled);
}

void CViewerDlg::AlarmRecordingEnded(int channel, BOOL) { ShowRecordButtonFor(channel); }

void CViewerDlg::RecordStateChanged(int channel) { ShowRecordButtonFor(channel); }

void CViewerDlg::TriggerSensorRecording(int channel, WORD inputMask) {
  if (channel < 0 || channel >= kChannels) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(channel)];
  if (w.m_manualRecording) {
    w.m_alarmRecording = 0;
    return;
  }
  m_lastSensorMask[channel] = inputMask;
  const SensorListEntry& e = m_sensorList[channel];
  // Only the chosen input makes this an alarm recording; any other report leaves the flag as it is.
  if (e.input >= kSensorInputNone || !((inputMask >> e.input) & 1)) return;
  w.m_alarmRecording = 1;
  if (channel == m_currentChannel) ShowRecordButton(RecordButtonLook::kPressed);
  PostMessage(UM_START_EVENT_RECORDING, WPARAM(channel), 0);
  w.KillTimer(TIMER_SENSOR_RECORD);
  w.SetTimer(TIMER_SENSOR_RECORD, AlarmRecordMilliseconds(e.recordTime));
}

// A motion alarm holds the recording for its record time. An alarm's end must not stop what the
// operator started, so a manual recording takes no alarm. The detection alarm starts the recording
// at once, the tracking alarm by a posted message.
void CViewerDlg::TriggerMotionRecording(int channel, UINT timer, WORD recordTime, bool post) {
  if (channel < 0 || channel >= kChannels) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(channel)];
  if (w.m_manualRecording) {
    w.m_alarmRecording = 0;
    return;
  }
  w.m_alarmRecording = 1;
  if (!w.m_recording) {
    if (channel == m_currentChannel) ShowRecordButton(RecordButtonLook::kPressed);
    if (post)
      PostMessage(UM_START_EVENT_RECORDING, WPARAM(channel), 0);
    else
      SendMessage(UM_START_EVENT_RECORDING, WPARAM(channel), 0);
  }
  w.KillTimer(timer);
  w.SetTimer(timer, AlarmRecordMilliseconds(recordTime));
}

void CViewerDlg::TriggerMotionDetectionRecording(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  TriggerMotionRecording(channel, TIMER_MOTION_DETECTION_RECORD, m_motionDetectionList[channel].recordTime, false);
}

void CViewerDlg::TriggerMotionTrackingRecording(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  TriggerMotionRecording(channel, TIMER_MOTION_TRACKING_RECORD, m_motionTrackingList[channel].recordTime, true);
}
