// The connections' state messages: each goes to its channel's state machine (video/channel.cpp),
// which asks the main dialog and the channel's pane, below, for what shows of it.
#include "common/globals.h"
#include "net/timing.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr UINT IDB_SETUP_BUTTON = 186;
constexpr UINT IDB_SCHEDULE_BUTTON = 271;
constexpr UINT IDB_CONNECT_TOGGLE = 150;

// The window side of one channel's connection states.
class StateSide final : public ConnectionStateListener {
 public:
  // Built on the stack for one event and handed to the channel by reference. It indexes
  // m_channelWnds at once, so whoever builds it must have checked the channel's range first.
  StateSide(CViewerDlg& d, int c) : m_dlg(d), m_c(c), m_wnd(d.m_channelWnds[size_t(c)]) {}

  // Carries out one step the channel's state machine asks for. Steps on the dialog's panels go to
  // m_dlg, steps on the picture pane to m_wnd; kind matters just to the failure box, the two
  // reconnect timer steps and kConnect.
  void Do(PaneAction action, ConnectionKind kind) override {
    CViewerDlg& d = m_dlg;
    CMPEG4Wnd& w = m_wnd;
    switch (action) {
      case PaneAction::kChannelButtonDisconnected: d.ShowChannelButtonDisconnected(m_c); break;
      case PaneAction::kIoIndicatorsOff:
        // Indicators 0 to 7 are the sensor inputs and 8 to 11 the relay outputs, numbered as in
        // OnSensorReport.
        for (int i = 0; i < 12; ++i) d.SetIoIndicator(m_c, i, kIndicatorOff);
        break;
      case PaneAction::kSetupButtonsEnabled:
        d.SetGeneralSetupButton(IDB_SETUP_BUTTON, TRUE);
        d.SetRecordScheduleButton(IDB_SCHEDULE_BUTTON, TRUE);
        break;
      case PaneAction::kConnectToggleRedrawn:
        d.SetConnectToggleBitmap(IDB_CONNECT_TOGGLE);
        d.RedrawConnectToggle();
        break;
      case PaneAction::kConnectToggleReleased: d.ShowConnectToggleReleased(); break;
      case PaneAction::kConnectToggleEnabled:
        d.SetConnectToggleBitmap(IDB_CONNECT_TOGGLE);
        d.EnableConnectToggle();
        break;
      case PaneAction::kMotionControlsDisabled:
        d.MotionDetectionDisableControls();
        d.MotionTrackingDisableButton();
        break;
      case PaneAction::kTellNotFound: d.ShowConnectionFailure(m_c, kind, kServerNotFoundMessage); break;
      case PaneAction::kRepaint: w.RepaintBackground(); break;
      case PaneAction::kChannelButtonReleased: d.ShowChannelButtonReleased(m_c); break;
      case PaneAction::kStopScheduleRecording:
        // The flag is tested before it is cleared, so a recording that the schedule did not start
        // goes on. kClearScheduleRecording drops the mark without stopping anything.
        if (w.m_scheduleRecording) w.SetRecording(0);
        w.m_scheduleRecording = 0;
        break;
      case PaneAction::kClearScheduleRecording: w.m_scheduleRecording = 0; break;
      case PaneAction::kStopRecording: w.SetRecording(0); break;
      case PaneAction::kRecordButtonDisabled: d.SetRecordButton(IDB_RECORD_BUTTON_DISABLED, FALSE); break;
      case PaneAction::kReleaseFrameSlots: w.ReleaseFrameSlots(); break;
      case PaneAction::kClearPictureSlots: w.m_video.ClearPictureSlots(); break;
      case PaneAction::kRecordChannelButtonsDisabled: d.RecordPanelDisableButtons(); break;
      case PaneAction::kRecordChannelButtonsEnabled: d.RecordPanelEnableAllChannelButtons(); break;
      case PaneAction::kAudioButtonsDisabled: d.AudioPanelDisableAudioButtons(); break;
      case PaneAction::kSpeakerVolumeDisabled: d.AudioPanelDisableSpeakerVolume(); break;
      case PaneAction::kMicVolumeDisabled: d.AudioPanelDisableMicVolume(); break;
      // The timer belongs to the pane's window and its id comes from the kind. kKillReconnect must
      // derive the same id on the same window, or the retry would still fire.
      case PaneAction::kArmReconnect: w.SetTimer(ReconnectTimerOf(kind), UINT(NetTiming().reconnectMs)); break;
      case PaneAction::kKillReconnect: w.KillTimer(ReconnectTimerOf(kind)); break;
      // Leads back into the channel object through ConnectKind, so the channel's state must
      // already be consistent when it asks for this.
      case PaneAction::kConnect: d.ConnectKind(m_c, kind); break;
    }
  }
  bool IsCurrentChannel() override { return m_c == m_dlg.m_currentChannel; }
  bool AnyInUse(ConnectionKind kind) override { return m_dlg.AnyInUse(kind) != 0; }

 private:
  CViewerDlg& m_dlg;
  int m_c;
  CMPEG4Wnd& m_wnd;
};

}  // namespace

// Looks across all channels, not just the current one, and stops at the first whose connection of
// this kind is active.
BOOL CViewerDlg::AnyInUse(ConnectionKind kind) {
  for (int c = 0; c < kChannels; ++c)
    if (ChannelAt(c).IsActive(kind)) return TRUE;
  return FALSE;
}

// Address and port are read from m_slots on each call, so a reconnection takes the settings as
// they are then. The channel must already be in range: it is not tested here.
void CViewerDlg::ConnectKind(int channel, ConnectionKind kind) {
  CString address = ServerAddress(channel);
  ChannelAt(channel).Connect(kind, address, ServerPort(channel, kind), GetSafeHwnd());
}

void CViewerDlg::ConnectVideo(int channel) {
  if (channel < 0 || channel >= kChannels) return;
  // ConnectKind does not mark the kind as wanted, so a connection asked for here has to be marked
  // first.
  ChannelAt(channel).Want(KIND_VIDEO);
  ConnectKind(channel, KIND_VIDEO);
}

void CViewerDlg::OnConnectionState(ConnectionKind kind, DWORD state, int channel) {
  // The state is unsigned, so this one comparison also drops a negative number converted to DWORD.
  // The channel test has to come before StateSide, which indexes with it.
  if (state > CONN_CLOSED || channel < 0 || channel >= kChannels) return;
  StateSide side(*this, channel);
  ChannelAt(channel).OnConnectionState(kind, state, side);
}

void CViewerDlg::OnLoginResult(int channel, ConnectionKind kind, LoginResult result) {
  if (channel < 0 || channel >= kChannels) return;
  StateSide side(*this, channel);
  ChannelAt(channel).OnLogin(kind, result, side);
}

// Takes back what Want recorded, for any kind. The channel gets a StateSide here too, so it can
// have the window follow the change.
void CViewerDlg::Unwant(int channel, ConnectionKind kind) {
  if (channel < 0 || channel >= kChannels) return;
  StateSide side(*this, channel);
  ChannelAt(channel).Unwant(kind, side);
}

void CViewerDlg::OnControlState(DWORD state, int c) { OnConnectionState(KIND_CONTROL, state, c); }
void CViewerDlg::OnVideoState(DWORD state, int c) { OnConnectionState(KIND_VIDEO, state, c); }
void CViewerDlg::OnVoiceRecvState(DWORD state, int c) { OnConnectionState(KIND_VOICE_RECV, state, c); }
void CViewerDlg::OnVoiceSendState(DWORD state, int c) { OnConnectionState(KIND_VOICE_SEND, state, c); }

// The level picks the row sent as the four-byte body of "SMI" on the current channel's control
// connection: level 0 sends 7, 40, 80, 10 and level 7 sends 0, 8, 4, 1. A level outside 0 to 7
// sends nothing and returns 0.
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

// The voice kinds take the slot with the opposite name: receiving uses voiceSendPort and sending
// uses voiceRecvPort. A bad channel or kind gives port 0.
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
  // A bad number leaves the previous channel in place, since other methods index m_channelWnds
  // with m_currentChannel without a test of their own.
  if (channel >= 0 && channel < kChannels) m_currentChannel = BYTE(channel);
}

// Bit i stands for relay output i, as OnSensorReport keeps it: 0x05 means the first and third are
// on.
BYTE CViewerDlg::RelayOutputs(int channel) {
  return (channel >= 0 && channel < kChannels) ? m_relayOutputs[channel] : 0;
}

int CViewerDlg::SensorAlarmOutput(int channel) {
  // Relay outputs count from 0 to 3, so the 4 returned for a bad channel names none of them.
  return (channel >= 0 && channel < kChannels) ? m_sensorList[channel].output : 4;
}
