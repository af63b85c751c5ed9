// The connections' state messages and the reconnection policy. The control connection is the
// channel's anchor: while it is wanted, its loss closes the other connections and it is retried
// every 3 s; its next login reopens whatever else was wanted or lost (dispatch_control.cpp).
#include "platform/core/wait.h"
#include "common/globals.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr UINT IDB_SETUP_BUTTON = 186;
constexpr UINT IDB_SCHEDULE_BUTTON = 271;
constexpr UINT IDB_CONNECT_TOGGLE = 150;
constexpr UINT IDB_RECORD_BUTTON_DISABLED = 265;

// The pane's entries of the connections other than the control one.
void SetOtherEntries(CMPEG4Wnd& w, int state) {
  for (int k = KIND_VIDEO; k <= KIND_VOICE_SEND; ++k) w.m_connectionStates[size_t(k)] = state;
}

bool ValidState(DWORD state, int channel) { return state <= CONN_CLOSED && channel >= 0 && channel < kChannels; }

// The idle pane shows the picture's texts (camera, time, users, frame rate) only while the video
// connection is in use; a close of the control connection first (Disconnect All) painted it
// while the video connection still ran, so it is painted again once that has ended.
void RepaintIdlePane(CViewerDlg& d, int c) {
  const CChannel& ch = d.ChannelAt(c);
  if (ch.IsWanted(KIND_VIDEO) || ch.IsReconnecting(KIND_CONTROL) || ch.IsReconnecting(KIND_VIDEO)) return;
  d.m_channelWnds[size_t(c)].RepaintBackground();
}

}  // namespace

BOOL CViewerDlg::AnyControlInUse() {
  for (int c = 0; c < kChannels; ++c)
    if (ChannelAt(c).IsActive(KIND_CONTROL)) return TRUE;
  return FALSE;
}

BOOL CViewerDlg::AnyVideoInUse() {
  for (int c = 0; c < kChannels; ++c)
    if (ChannelAt(c).IsActive(KIND_VIDEO)) return TRUE;
  return FALSE;
}

void CViewerDlg::ConnectKind(int channel, ConnectionKind kind) {
  CString address = ServerAddress(channel);
  ChannelAt(channel).Connect(kind, address, ServerPort(channel, kind), GetSafeHwnd());
}

void CViewerDlg::ConnectVideo(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  ChannelAt(channel).m_wanted[KIND_VIDEO] = 1;
  ConnectKind(channel, KIND_VIDEO);
}

void CViewerDlg::RetryControl(int c) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  w.m_osdState = PANE_RECONNECTING;
  w.m_connectionStates[KIND_CONTROL] = PANE_RECONNECTING;
  SetOtherEntries(w, PANE_IDLE);
  w.SetTimer(TIMER_CONTROL_RECONNECT, UINT(NetTiming().reconnectMs));
  w.RepaintBackground();
}

void CViewerDlg::OnControlState(DWORD state, int c) {
  if (!ValidState(state, c)) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  switch (state) {
    case CONN_CONNECTING:
      // A retry keeps showing the reconnect notice.
      if (w.m_connectionStates[KIND_CONTROL] != PANE_RECONNECTING) {
        w.m_connectionStates[KIND_CONTROL] = PANE_CONNECTING;
        w.m_osdState = PANE_CONNECTING;
        SetOtherEntries(w, PANE_IDLE);
        w.RepaintBackground();
      }
      break;

    case CONN_CONNECTED:
      if (!ch.m_wanted[KIND_CONTROL]) {
        ch.Close(KIND_CONTROL);
        return;
      }
      w.KillTimer(TIMER_CONTROL_RECONNECT);
      w.m_connectionStates[KIND_CONTROL] = PANE_CONNECTED;
      w.m_osdState = PANE_CONNECTED;
      break;

    case CONN_FAILED:
      ShowChannelButtonDisconnected(c);
      for (int i = 0; i < 12; ++i) SetIoIndicator(c, i, kIndicatorOff);
      if (!AnyControlInUse()) {
        SetGeneralSetupButton(IDB_SETUP_BUTTON, TRUE);
        SetRecordScheduleButton(IDB_SCHEDULE_BUTTON, TRUE);
      }
      ch.m_loggedIn[KIND_CONTROL] = 0;
      if (ch.m_wanted[KIND_CONTROL]) {
        // A retry after a loss fails silently and is tried again.
        if (ch.m_reconnectMode[KIND_CONTROL] == 1) {
          RetryControl(c);
          return;
        }
        ShowConnectionFailure(c, KIND_CONTROL, kServerNotFoundMessage);
      }
      ch.m_reconnectMode[KIND_CONTROL] = 0;
      w.m_osdState = PANE_IDLE;
      w.m_connectionStates[KIND_CONTROL] = PANE_IDLE;
      if (c == m_currentChannel) {
        ShowConnectToggleReleased();
        MotionDetectionDisableControls();
        MotionTrackingDisableButton();
      }
      ch.CloseAndWait(KIND_VIDEO);
      ch.CloseAndWait(KIND_VOICE_SEND);
      ch.CloseAndWait(KIND_VOICE_RECV);
      SetOtherEntries(w, PANE_IDLE);
      for (int k = KIND_VIDEO; k <= KIND_VOICE_SEND; ++k) ch.m_reconnectMode[k] = 0;
      if (c == m_currentChannel) {
        SetConnectToggleBitmap(IDB_CONNECT_TOGGLE);
        EnableConnectToggle();
      }
      w.RepaintBackground();
      ShowChannelButtonReleased(c);
      if (w.m_scheduleRecording) w.SetRecording(0);
      w.m_scheduleRecording = 0;
      SetRecordButton(IDB_RECORD_BUTTON_DISABLED, FALSE);
      break;

    case CONN_CLOSED:
      ShowChannelButtonDisconnected(c);
      for (int i = 0; i < 12; ++i) SetIoIndicator(c, i, kIndicatorOff);
      if (!AnyControlInUse()) {
        SetGeneralSetupButton(IDB_SETUP_BUTTON, TRUE);
        SetRecordScheduleButton(IDB_SCHEDULE_BUTTON, TRUE);
        SetConnectToggleBitmap(IDB_CONNECT_TOGGLE);
        RedrawConnectToggle();
      }
      ch.m_loggedIn[KIND_CONTROL] = 0;
      if (ch.m_wanted[KIND_CONTROL]) {
        // Lost, not asked for: the channel comes back as a whole. The frame slots are given back
        // once the video connection has stopped filling them.
        ch.m_reconnectMode[KIND_CONTROL] = 1;
        ch.CloseAndWait(KIND_VIDEO);
        w.ReleaseFrameSlots();
        ch.CloseAndWait(KIND_VOICE_RECV);
        ch.CloseAndWait(KIND_VOICE_SEND);
        RetryControl(c);
      } else {
        // The video connection may still stream here: only the slots still queued come back.
        w.ReleaseFrameSlots();
        if (c == m_currentChannel) {
          SetConnectToggleBitmap(IDB_CONNECT_TOGGLE);
          EnableConnectToggle();
          MotionDetectionDisableControls();
          MotionTrackingDisableButton();
        }
        w.m_osdState = PANE_IDLE;
        for (auto& e : w.m_connectionStates) e = PANE_IDLE;
        for (int k = 0; k < kConnectionKinds; ++k) ch.m_reconnectMode[k] = 0;
        w.RepaintBackground();
        ShowChannelButtonReleased(c);
        w.m_scheduleRecording = 0;
        SetRecordButton(IDB_RECORD_BUTTON_DISABLED, FALSE);
        w.SetRecording(0);
      }
      break;
  }
}

void CViewerDlg::OnVideoState(DWORD state, int c) {
  if (!ValidState(state, c)) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  auto& entry = w.m_connectionStates[KIND_VIDEO];
  switch (state) {
    case CONN_CONNECTING:
      if (entry != PANE_RECONNECTING) entry = PANE_CONNECTING;
      break;

    case CONN_CONNECTED:
      if (!ch.m_wanted[KIND_CONTROL]) {
        ch.Close(KIND_VIDEO);
        return;
      }
      w.KillTimer(TIMER_VIDEO_RECONNECT);
      entry = PANE_CONNECTED;
      break;

    case CONN_FAILED:
      if (!AnyVideoInUse())
        RecordPanelDisableButtons();
      else
        RecordPanelEnableAllChannelButtons();
      if (c == m_currentChannel) AudioPanelDisableAudioButtons();
      ch.m_loggedIn[KIND_VIDEO] = 0;
      if (ch.m_wanted[KIND_VIDEO]) {
        ch.m_reconnectMode[KIND_VIDEO] = 1;
        if (ch.m_loggedIn[KIND_CONTROL]) {
          entry = PANE_RECONNECTING;
          w.SetTimer(TIMER_VIDEO_RECONNECT, UINT(NetTiming().reconnectMs));
        }
      } else {
        ch.m_reconnectMode[KIND_VIDEO] = 0;
        entry = PANE_IDLE;
        RepaintIdlePane(*this, c);
      }
      break;

    case CONN_CLOSED:
      w.m_scheduleRecording = 0;
      w.m_video.ClearPictureSlots();
      if (!AnyVideoInUse())
        RecordPanelDisableButtons();
      else if (c == m_currentChannel)
        RecordPanelEnableAllChannelButtons();
      if (c == m_currentChannel) AudioPanelDisableAudioButtons();
      ch.m_loggedIn[KIND_VIDEO] = 0;
      if (ch.m_wanted[KIND_VIDEO]) {
        // A lost video connection brings the channel down through its control connection.
        if (ch.m_loggedIn[KIND_CONTROL])
          ch.Close(KIND_CONTROL);
        else
          ch.m_reconnectMode[KIND_VIDEO] = 1;
      }
      RepaintIdlePane(*this, c);
      break;
  }
}

void CViewerDlg::OnVoiceRecvState(DWORD state, int c) {
  if (!ValidState(state, c)) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  auto& entry = w.m_connectionStates[KIND_VOICE_RECV];
  switch (state) {
    case CONN_CONNECTING:
      if (entry != PANE_RECONNECTING) entry = PANE_CONNECTING;
      break;
    case CONN_CONNECTED:
      w.KillTimer(TIMER_VOICE_RECV_RECONNECT);
      entry = PANE_CONNECTED;
      if (!ch.m_wanted[KIND_CONTROL]) {
        ch.m_reconnectMode[KIND_VOICE_RECV] = 0;
        ch.Close(KIND_VOICE_RECV);
      }
      break;
    case CONN_FAILED:
    case CONN_CLOSED:
      ch.m_loggedIn[KIND_VOICE_RECV] = 0;
      if (ch.m_wanted[KIND_VOICE_RECV]) {
        ch.m_reconnectMode[KIND_VOICE_RECV] = 1;
        if (ch.m_loggedIn[KIND_CONTROL]) {
          entry = PANE_RECONNECTING;
          w.SetTimer(TIMER_VOICE_RECV_RECONNECT, UINT(NetTiming().reconnectMs));
        }
      } else {
        ch.m_reconnectMode[KIND_VOICE_RECV] = 0;
        entry = PANE_IDLE;
        if (c == m_currentChannel) AudioPanelDisableSpeakerVolume();
      }
      break;
  }
}

void CViewerDlg::OnVoiceSendState(DWORD state, int c) {
  if (!ValidState(state, c)) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  auto& entry = w.m_connectionStates[KIND_VOICE_SEND];
  switch (state) {
    case CONN_CONNECTING:
      if (entry != PANE_RECONNECTING) entry = PANE_CONNECTING;
      break;
    case CONN_CONNECTED:
      w.KillTimer(TIMER_VOICE_SEND_RECONNECT);
      entry = PANE_CONNECTED;
      if (!ch.m_wanted[KIND_CONTROL]) {
        ch.m_reconnectMode[KIND_VOICE_SEND] = 0;
        ch.Close(KIND_VOICE_SEND);
      }
      break;
    case CONN_FAILED:
    case CONN_CLOSED:
      // Never retried on its own: it comes back with the next control login after a loss, or when
      // talking is switched on again.
      ch.m_loggedIn[KIND_VOICE_SEND] = 0;
      ch.m_reconnectMode[KIND_VOICE_SEND] = 0;
      entry = PANE_IDLE;
      if (c == m_currentChannel) AudioPanelDisableMicVolume();
      break;
  }
}

int CViewerDlg::SendMotionSensitivity(int level) {
  static const BYTE kBodies[8][4] = {{7, 40, 80, 10}, {6, 32, 52, 6}, {5, 28, 44, 5}, {4, 24, 36, 4},
                                     {3, 20, 28, 3},  {2, 16, 20, 2}, {1, 12, 12, 1}, {0, 8, 4, 1}};
  if (level < 0 || level > 7) return 0;
  return ChannelAt(m_currentChannel).SendCommand(KIND_CONTROL, "SMI", kBodies[level], 4);
}

// What the channel windows and the connections read of the main dialog.

CLockedReplyList& CViewerDlg::ReplyQueue(ConnectionKind kind) { return m_replyQueues[kind & 3]; }

CString CViewerDlg::ServerAddress(int channel) {
  return (channel >= 0 && channel < kChannels) ? m_slots.address[channel] : CString();
}

int CViewerDlg::ServerPort(int channel, ConnectionKind kind) {
  if (channel < 0 || channel >= kChannels) return 0;
  switch (kind) {
    case KIND_CONTROL: return int(m_slots.controlPort[channel]);
    case KIND_VIDEO: return int(m_slots.videoPort[channel]);
    case KIND_VOICE_RECV: return int(m_slots.voiceSendPort[channel]);
    case KIND_VOICE_SEND: return int(m_slots.voiceRecvPort[channel]);
    default: return 0;
  }
}

void CViewerDlg::SetCurrentChannel(int channel) {
  if (channel >= 0 && channel < kChannels) m_currentChannel = BYTE(channel);
}

BYTE CViewerDlg::RelayOutputs(int channel) {
  return (channel >= 0 && channel < kChannels) ? m_relayOutputs[channel] : 0;
}

int CViewerDlg::SensorAlarmOutput(int channel) {
  return (channel >= 0 && channel < kChannels) ? m_sensorList[channel].output : 4;
}
