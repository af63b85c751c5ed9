// A channel window's recording: who may start and stop it, the schedules, and what its recorder
// (recorder.h) needs of the window and the main dialog.
#include "common/globals.h"
#include "common/messages.h"
#include "platform/ui/app.h"
#include "video/frame_header.h"
#include "video/mpeg4_wnd.h"
#include "video/record_settings.h"
#include "video/schedule_check.h"

RecordingHost* CMPEG4Wnd::RecordHost() { return dynamic_cast<RecordingHost*>(m_host); }

void CMPEG4Wnd::LoadRecordSettingsIfEmpty() {
  if (m_recordFolderSetting.IsEmpty()) m_recorder.TakeSettings(ReadRecordSettings());
}

int CMPEG4Wnd::SetRecording(int on) {
  if (on && m_config.loginLevel != 1) {
    if (g_UiReady) MessageBox(kCantAuthorizedMessage, kRecordFailureCaption, MB_OK);
    return 0;
  }
  // A schedule holds the recording (the schedule check lets go before it stops).
  if (m_scheduleRecording && m_channel.IsActive(KIND_VIDEO)) return 0;
  // Every stop ends the file, whoever asks: a stop is never refused for the login level.
  return m_recorder.SetRecording(on);
}

void CMPEG4Wnd::OnVideoFrameComplete(CVideoConnection& connection, int key, int mpeg4, DWORD timeStamp) {
  DWORD length = connection.GatheredBytes();
  if (length > DWORD(FRAME_BUFFER_SIZE)) return;
  m_recorder.OnFrameComplete(m_frameBuffer, length, key, mpeg4, timeStamp, &connection.m_streamStamp,
                             &connection.m_keyFrameGate);
}

RecordStream CMPEG4Wnd::RecordStreamNow() {
  return RecordStream{m_channelNumber, m_config.cameraName,  m_config.serverTime,
                      m_config.frameRate, m_config.videoFormat, m_isNtsc};
}

bool CMPEG4Wnd::RecordAudioWanted() { return m_host && m_channel.IsWanted(KIND_VOICE_RECV); }

int CMPEG4Wnd::ParseVideoFrameHeader(int codec, const BYTE* frame, size_t length, DWORD* timeStamp) {
  if (RecordingHost* host = RecordHost()) {
    int fieldBits, width, height, hasMotion;
    return host->ParseVideoFrameHeader(m_config.channelIndex, codec, frame, length, timeStamp, &fieldBits, &width,
                                       &height, &hasMotion);
  }
  FrameHeaderInfo info;
  int result = ParseFrameHeader(codec, frame, length, &info, nullptr, {});
  *timeStamp = info.timeStamp;
  return result;
}

void CMPEG4Wnd::OnRecordFileOpened(const CString& path) {
  if (RecordingHost* host = RecordHost())
    host->RecordFileOpened(m_config.channelIndex, m_config.cameraName, path, m_config.serverTime);
}

void CMPEG4Wnd::OnRecordingNotice(RecordNotice notice, const CString& detail) {
  if (RecordingHost* host = RecordHost()) host->RecordingNotice(m_config.channelIndex, notice, detail);
}

void CMPEG4Wnd::RecordDiskCheck(bool on) {
  if (on)
    SetTimer(TIMER_DISK_CHECK, m_diskCheckMs);
  else
    KillTimer(TIMER_DISK_CHECK);
}

void CMPEG4Wnd::CheckRecordSchedule() {
  LoadRecordSettingsIfEmpty();
  ScheduleClock now = ScheduleClockOf(m_config.serverTime);
  RecordingHost* host = RecordHost();
  for (uint32_t i = 0; i < m_scheduleList.m_count; ++i) {
    ScheduleEntry entry;
    if (!m_scheduleList.GetAt(i, &entry) || !ScheduleContains(entry, now)) continue;
    if (m_scheduleRecording) return;
    SetRecording(1);
    m_scheduleRecording = 1;
    if (host) host->RecordStateChanged(m_config.channelIndex);
    return;
  }
  // No entry holds now, an empty list included: a schedule that held the recording lets go.
  m_scheduleRecording = 0;
  if (!m_manualRecording && m_recording && !m_alarmRecording) {
    SetRecording(0);
    if (host) host->RecordStateChanged(m_config.channelIndex);
  }
}
