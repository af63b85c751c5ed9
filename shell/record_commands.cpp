// The main dialog's recording and alarm messages: manual recording of the current channel, record
// all and stop all, the start of an alarm recording, the two motion alarms, and what the channels'
// recordings have to tell the operator. Also the main dialog's side of a recording: the event of
// every file that opens.
#include <cstdio>

#include "common/globals.h"
#include "common/messages.h"
#include "platform/core/datetime.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "shell/viewer_dlg.h"

namespace {

// The channels come after the text (the failure boxes name them), so that channels that share a
// drive share a box.
constexpr char kDiskFullNotice[] =
    "The record drive is full and no older recording may be deleted.\n"
    "Recording is paused until there is space again (%s).";
constexpr char kMarginOutOfReachNotice[] =
    "The record drive cannot keep its margin: deleting the older recordings would not free enough space, "
    "so none is deleted.\n"
    "Recording is paused until there is space again (%s).";
constexpr char kCannotWriteNotice[] = "The recording cannot be written.\n%s";

// Where a notice's detail waits for the UI thread: 0 to 2, -1 for no notice.
int NoticeSlot(int kind) {
  switch (RecordNotice(kind)) {
    case RecordNotice::kDiskFull: return 0;
    case RecordNotice::kCannotWrite: return 1;
    case RecordNotice::kMarginOutOfReach: return 2;
  }
  return -1;
}

const char* NoticeFormat(int kind) {
  switch (RecordNotice(kind)) {
    case RecordNotice::kDiskFull: return kDiskFullNotice;
    case RecordNotice::kCannotWrite: return kCannotWriteNotice;
    case RecordNotice::kMarginOutOfReach: return kMarginOutOfReachNotice;
  }
  return "%s";
}
// Motion alarms closer than this to the last accepted one of the channel are the same alarm.
constexpr DWORD kMotionDetectionDebounceMs = 3;
constexpr int kMotionTrackingDebounceSeconds = 3;

}  // namespace

// The hook's values are the window's own at its first written frame; the Add...Event read them
// from the window, as at any other time.
void CViewerDlg::RecordFileOpened(int channel, const CString&, const CString&, double) {
  switch (EventListForCause(m_recordCause)) {
    case EVENT_LIST_SENSOR_ALARM: AddSensorAlarmEvent(channel); break;
    case EVENT_LIST_MOTION_DETECTION: AddMotionDetectionEvent(channel); break;
    case EVENT_LIST_MOTION_TRACKING: AddMotionTrackingEvent(channel); break;
    default: AddUserRecordEvent(channel); break;
  }
}

void CViewerDlg::AddSensorAlarmEvent(int channel) { AddEvent(EVENT_LIST_SENSOR_ALARM, channel); }
void CViewerDlg::AddMotionDetectionEvent(int channel) { AddEvent(EVENT_LIST_MOTION_DETECTION, channel); }
void CViewerDlg::AddMotionTrackingEvent(int channel) { AddEvent(EVENT_LIST_MOTION_TRACKING, channel); }
void CViewerDlg::AddUserRecordEvent(int channel) { AddEvent(EVENT_LIST_USER_RECORD, channel); }

// The path is set before the hook runs, under the record lock this thread holds: there is nothing
// to wait for.
void CViewerDlg::AddEvent(EventListKind kind, int channel) {
  if (channel < 0 || channel >= kChannels) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(channel)];
  const CString camera = w.m_config.cameraName;
  const CString path = w.RecordFilePath();
  const BYTE sensor = kind == EVENT_LIST_SENSOR_ALARM ? BYTE(m_lastSensorMask[channel] & 0xFF) : 0;
  EventRecord record;
  const EventAdd r =
      MakeEventRecord(channel, camera.str(), path.str(), COleDateTime(w.m_config.serverTime.load()), sensor, &record);
  // The duplicate test, the list and the file are the event writer's.
  if (r == EventAdd::Added)
    m_eventWriter.Add(kind, record);
  else if (r == EventAdd::TooLong)
    TellEventNotListed(channel, path);
}

// Cut to its field, the path would name another file; the record is refused instead.
void CViewerDlg::TellEventNotListed(int channel, const CString& path) {
  std::fprintf(stderr, "vuro: the recording %s is not listed: its path or camera name is too long\n",
               path.GetString());
  // Once a run: the next refusals are most likely the same folder or camera again.
  if (m_eventNotListedTold.exchange(true)) return;
  m_eventNotListedLock.Lock();
  m_eventNotListedPath = path;
  m_eventNotListedLock.Unlock();
  PostMessage(UM_EVENT_NOT_LISTED, WPARAM(channel), 0);
}

void CViewerDlg::RecordingNotice(int channel, RecordNotice notice, const CString& detail) {
  int kind = int(notice);
  int slot = NoticeSlot(kind);
  if (channel < 0 || channel >= kChannels || slot < 0) return;
  {
    m_recordNoticeLock.Lock();
    m_recordNoticeDetail[channel][slot] = detail;
    m_recordNoticeLock.Unlock();
  }
  PostMessage(UM_RECORD_NOTICE, WPARAM(channel), LPARAM(kind));
}

namespace {

// The start of a recording that an alarm or the operator asks for. Refused, nothing is left that
// would hold a recording that never started: a manual hold would keep every later alarm out, an
// alarm hold would let the alarm's end stop a later manual recording. The alarm's timer runs on:
// its end switches the sensor alarm's relay off again, which the alarm switched on all the same.
int StartChannelRecording(CViewerDlg& dlg, int c) {
  CMPEG4Wnd& w = dlg.m_channelWnds[size_t(c)];
  if (w.m_scheduleRecording) return 0;
  w.LoadRecordSettingsIfEmpty();
  int started = w.SetRecording(1);
  if (!started && !w.m_recording) {
    w.m_manualRecording = 0;
    w.m_alarmRecording = 0;
  }
  dlg.ShowRecordButtonFor(c);
  return started;
}

}  // namespace

bool CViewerDlg::OnRecordMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UM_MANUAL_RECORD_ON: {
      CMPEG4Wnd& w = m_channelWnds[m_currentChannel];
      if (w.m_scheduleRecording) return true;
      w.m_manualRecording = 1;
      m_recordCause = RECORD_CAUSE_USER;
      StartChannelRecording(*this, m_currentChannel);
      return true;
    }
    case UM_START_EVENT_RECORDING:
      if (wParam < WPARAM(kChannels)) StartChannelRecording(*this, int(wParam));
      return true;
    case UM_MANUAL_RECORD_OFF: {
      CMPEG4Wnd& w = m_channelWnds[m_currentChannel];
      if (!w.m_scheduleRecording && w.m_manualRecording) {
        w.SetRecording(0);
        w.m_manualRecording = 0;
      }
      // A recording the button does not hold (a schedule's, an alarm's) goes on, and shows.
      ShowRecordButtonFor(m_currentChannel);
      return true;
    }
    case UM_RECORD_ALL:
      for (int c = 0; c < kChannels; ++c) {
        CMPEG4Wnd& w = m_channelWnds[size_t(c)];
        w.LoadRecordSettingsIfEmpty();
        if (w.m_scheduleRecording || !w.m_channel.IsActive(KIND_VIDEO) || w.m_config.loginLevel != 1 || w.m_recording)
          continue;
        if (w.SetRecording(1)) w.m_manualRecording = 1;
        ShowRecordButtonFor(c);
      }
      return true;
    case UM_STOP_ALL_RECORDING:
      for (int c = 0; c < kChannels; ++c) {
        CMPEG4Wnd& w = m_channelWnds[size_t(c)];
        if (!w.m_channel.IsActive(KIND_VIDEO) || w.m_scheduleRecording || !w.m_recording) continue;
        w.SetRecording(0);
        w.m_manualRecording = 0;
      }
      ShowRecordButtonFor(m_currentChannel);
      return true;
    case UM_MOTION_DETECTION_ALARM: {
      int c = int(wParam);
      if (wParam >= WPARAM(kChannels) || m_channelWnds[size_t(c)].m_config.loginLevel != 1 ||
          !m_motionDetectionSwitch || !m_motionDetectionList[c].setup)
        return true;
      DWORD now = GetTickCount();
      DWORD last = m_lastMotionDetectionTick[c];
      DWORD apart = now >= last ? now - last : last - now;
      if (apart < kMotionDetectionDebounceMs) return true;
      m_lastMotionDetectionTick[c] = now;
      m_recordCause = RECORD_CAUSE_MOTION_DETECTION;
      TriggerMotionDetectionRecording(c);
      return true;
    }
    case UM_MOTION_TRACKING_ALARM: {
      int c = int(wParam);
      if (wParam >= WPARAM(kChannels) || m_channelWnds[size_t(c)].m_config.loginLevel != 1 ||
          !m_motionTrackingSwitch || !m_motionTrackingList[c].setup)
        return true;
      int second = COleDateTime::GetCurrentTime().GetSecond();
      int apart = second - int(m_lastMotionTrackingSecond[c]);
      if ((apart < 0 ? -apart : apart) < kMotionTrackingDebounceSeconds) return true;
      m_lastMotionTrackingSecond[c] = BYTE(second);
      m_recordCause = RECORD_CAUSE_MOTION_TRACKING;
      TriggerMotionTrackingRecording(c);
      return true;
    }
    case UM_EVENT_NOT_LISTED: {
      // Not told while no box may open: the next refusal tries again.
      if (!g_UiReady) {
        m_eventNotListedTold = false;
        return true;
      }
      m_eventNotListedLock.Lock();
      CString path = m_eventNotListedPath;
      m_eventNotListedLock.Unlock();
      CString text;
      text.Format(kEventNotListedMessage, path.GetString());
      ShowFailureBox(int(wParam), text);
      return true;
    }
    case UM_RECORD_NOTICE: {
      int c = int(wParam), kind = int(lParam), slot = NoticeSlot(kind);
      if (c < 0 || c >= kChannels || slot < 0) return true;
      m_recordNoticeLock.Lock();
      CString detail = m_recordNoticeDetail[c][slot];
      m_recordNoticeLock.Unlock();
      CString text;
      text.Format(NoticeFormat(kind), detail.GetString());
      std::fprintf(stderr, "vuro: channel %d: %s\n", c + 1, text.GetString());
      // One box at a time with the connections' failures; a notice already waiting is not queued
      // again.
      ShowFailureBox(c, text, MB_OK | MB_ICONWARNING);
      return true;
    }
    default:
      return false;
  }
}
