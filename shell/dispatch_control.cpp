// What the servers say on the channels' control connections, acted on by the main dialog on the
// UI thread: the login, keep-alives, and the status and configuration reports.
#include <cstring>

#include "platform/core/datetime.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "shell/control_reply.h"
#include "common/relay_outputs.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr UINT IDB_SETUP_BUTTON_IN_USE = 185;
constexpr UINT IDB_SCHEDULE_BUTTON_IN_USE = 269;
constexpr BYTE kRelayReport = 'g';
constexpr BYTE kSensorReport = 'f';

// The longest the UI thread spends on one queue's replies before the event loop has its turn
// again. A login's reports take a fraction of it, and an answer sent never waits for its peer, so
// a flood of keep-alives is answered as it comes.
constexpr DWORD kReplySliceMs = 15;

// How long a failure box waits for failures that come with it, to name them in the same box.
constexpr int kFailureGatherMs = 300;

}  // namespace

bool CViewerDlg::ScheduleDrain(bool CViewerDlg::*scheduled, int ms, void (CViewerDlg::*drain)(WPARAM, LPARAM)) {
  if (this->*scheduled) return true;
  HWND self = GetSafeHwnd();
  if (!self) return false;
  this->*scheduled = true;
  PostToUiThreadAfter(ms, [self, scheduled, drain] {
    if (auto* dlg = dynamic_cast<CViewerDlg*>(CWnd::FromHandle(self))) {
      dlg->*scheduled = false;
      (dlg->*drain)(0, 0);
    }
  });
  return true;
}

void CViewerDlg::DrainReplies(ConnectionKind kind, bool CViewerDlg::*scheduled,
                              void (CViewerDlg::*again)(WPARAM, LPARAM)) {
  // A slice is on its way: the wake-ups of a burst leave the replies to it.
  if (this->*scheduled) return;
  for (;;) {
    bool more = DrainSlice(m_replyQueues[kind], kReplySliceMs, GetTickCount, [this, kind](const TakenReply& r) {
      if (r.channel >= DWORD(kChannels)) return;
      const int c = int(r.channel);
      if (kind == KIND_CONTROL)
        DispatchControlReply(c, r.code, r.body.data(), int(r.body.size()));
      else if (kind == KIND_VIDEO)
        DispatchVideoReply(c, r.code);
      else
        DispatchVoiceReply(kind, c, r.code);
    });
    // The rest after the event loop has painted and taken input; without a window, at once.
    if (!more || ScheduleDrain(scheduled, 0, again)) return;
  }
}

void CViewerDlg::DispatchControlReplies(WPARAM, LPARAM) {
  DrainReplies(KIND_CONTROL, &CViewerDlg::m_controlDrainScheduled, &CViewerDlg::DispatchControlReplies);
}

void CViewerDlg::DispatchControlReply(int c, CommandCode code, const BYTE* body, int n) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  ChannelConfig& cfg = w.m_config;
  ControlReply r = ReadControlReply(code, body, n);

  switch (r.action) {
    case ControlAction::LoginKey:
      if (RefuseUnreadableLogin(c)) break;
      std::memcpy(&ch.m_loginKey, r.key, 4);
      ch.SendLogin(KIND_CONTROL, m_slots.userId[c], m_slots.password[c]);
      break;
    case ControlAction::LoginAccepted: OnLoginAccepted(c, r.withBody); break;
    case ControlAction::LoginRefused:
      // The channel is given up: nothing retries it, and its pane ends idle.
      OnLoginResult(c, KIND_CONTROL, LoginResult::kRefused);
      ShowConnectionFailure(c, KIND_CONTROL, kControlLoginFailedMessage);
      break;
    case ControlAction::LoginEnded: OnLoginResult(c, KIND_CONTROL, LoginResult::kEnded); break;
    case ControlAction::KeepAlive: ch.SendCommand(KIND_CONTROL, "STA", nullptr, 0); break;
    case ControlAction::ServerStatus:
      if (r.value & 0x02) PostMessage(UM_MOTION_TRACKING_ALARM, WPARAM(c), 0);
      w.m_isNtsc = (r.value & 0x04) ? 0 : 1;
      break;
    case ControlAction::SwitchReport: OnSensorReport(c, r.kind, BYTE(r.value), r.second); break;
    case ControlAction::ServerTime:
      if (StoreControlReply(cfg, r)) w.CheckRecordSchedule();
      break;
    case ControlAction::ConfigItem: OnConfigItem(c, r); break;
    case ControlAction::SettingItem:
      StoreControlReply(cfg, r);
      if (r.item == 38) SetSpeedSliderPos(r.value);
      break;
    case ControlAction::MotionMode: OnMotionMode(c, r); break;
    case ControlAction::LoginLevel:
      StoreControlReply(cfg, r);
      if (cfg.loginLevel == 1) {
        // Full rights on any channel bring the PTZ controls up, at the current channel's speed.
        EnablePtzPad();
        EnablePtzPanelButtons();
        SetSpeedSliderPos(m_channelWnds[m_currentChannel].m_config.rssItems[0].item38);
        EnableSpeedSlider();
      }
      break;
    case ControlAction::UserCount:
    case ControlAction::CameraName:
    case ControlAction::MotionMask:
    case ControlAction::MotionByte: StoreControlReply(cfg, r); break;
    case ControlAction::Ignore: break;
  }
}

void CViewerDlg::OnLoginAccepted(int c, int n) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ShowChannelButtonConnected(c);
  // The video connection opens, or after a reconnection everything that was wanted or lost.
  OnLoginResult(c, KIND_CONTROL, n != 0 ? LoginResult::kAcceptedWithBody : LoginResult::kAccepted);
  if (n != 0) return;

  SetGeneralSetupButton(IDB_SETUP_BUTTON_IN_USE, FALSE);
  SetRecordScheduleButton(IDB_SCHEDULE_BUTTON_IN_USE, FALSE);

  if (c == m_currentChannel) {
    ShowConnectTogglePressed();
    if (w.m_config.loginLevel == 1) {
      MotionDetectionEnableControls();
      MotionTrackingEnableButton();
    }
  }
}

void CViewerDlg::OnSensorReport(int c, BYTE kind, BYTE v, BYTE w) {
  CMPEG4Wnd& wnd = m_channelWnds[size_t(c)];
  if (kind == kRelayReport) {
    for (int i = 0; i < 4; ++i) {
      BOOL on = (v >> i) & 1;
      SetIoIndicator(c, 8 + i, on ? kIndicatorRelayOn : kIndicatorOff);
      if (c == m_currentChannel) ShowPtzDigitalOutput(i + 1, on);
      if (on)
        m_relayOutputs[c] = BYTE(m_relayOutputs[c] | (1u << i));
      else
        m_relayOutputs[c] = BYTE(m_relayOutputs[c] & ~(1u << i));
    }
  } else if (kind == kSensorReport) {
    const SensorListEntry& e = m_sensorList[c];
    // The settings file is outside input: an input or output beyond the device's names none.
    if (m_sensorAlarmSwitch != 0 && e.setup != 0 && e.input < 8 && ((v >> e.input) & 1)) {
      BYTE body[kRelayCommandBodySize];
      ChannelAt(c).SendCommand(KIND_CONTROL, "PTZ", body, RelayCommandBody(m_relayOutputs[c], e.output, true, body));
    }
    for (int i = 0; i < 8; ++i) SetIoIndicator(c, i, ((v >> i) & 1) ? kIndicatorSensorOn : kIndicatorOff);
    if (m_sensorAlarmSwitch != 0 && wnd.m_config.loginLevel == 1 && e.setup != 0) {
      m_recordCause = RECORD_CAUSE_SENSOR_ALARM;
      TriggerSensorRecording(c, WORD(v + 256 * w));
    }
  }
}

void CViewerDlg::ShowRateControl(int mode) {
  const ChannelConfig& cur = m_channelWnds[m_currentChannel].m_config;
  if (mode == 0) {
    // VBR: the quality applies.
    EnableImageSlider(SLIDER_BIT_RATE, FALSE);
    SetImageSlider(SLIDER_QUALITY, cur.quality);
    EnableImageSlider(SLIDER_QUALITY, TRUE);
  } else {
    EnableImageSlider(SLIDER_QUALITY, FALSE);
    SetImageSlider(SLIDER_BIT_RATE, cur.bitRate);
    EnableImageSlider(SLIDER_BIT_RATE, TRUE);
  }
}

void CViewerDlg::OnConfigItem(int c, const ControlReply& r) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ChannelConfig& cfg = w.m_config;
  // A recording file holds one picture format.
  if (r.item == 19 && r.value != cfg.videoFormat) w.CloseRecordingFile();
  StoreControlReply(cfg, r);
  // The sliders follow whichever channel reported.
  auto slider = [&](ImageSlider s) {
    SetImageSlider(s, r.value);
    RepaintImagePanel();
  };
  switch (r.item) {
    case 18: slider(SLIDER_BIT_RATE); break;
    case 19: slider(SLIDER_RESOLUTION); break;
    case 20: slider(SLIDER_QUALITY); break;
    case 21:
      SetImageSlider(SLIDER_RATE_CONTROL, r.value);
      ShowRateControl(m_channelWnds[m_currentChannel].m_config.rateControlMode);
      RepaintImagePanel();
      break;
    case 23: w.m_verticalFlip = r.value; break;
    case 26: slider(SLIDER_CAMERA_FLIP); break;
    case 27: slider(SLIDER_PT_DIRECTION); break;
    default: break;
  }
}

void CViewerDlg::OnMotionMode(int c, const ControlReply& r) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ChannelConfig& cfg = w.m_config;
  StoreControlReply(cfg, r);
  if (c != m_currentChannel) return;
  MotionDetectionEnableButtons();
  MotionTrackingEnableButton();
  MotionDetectionEnableSensitivity(1);
  // The server runs one motion mode at a time: the key of the other shows off, so that its next
  // press switches that one on rather than both off.
  if (cfg.motionMode == 1) {
    MotionDetectionShowButtons(TRUE);
    MotionTrackingShowToggle(FALSE);
    w.EditMotionArea(2);
    m_motionAreaEditing[c] = 0;
  } else if (cfg.motionMode == 2) {
    MotionTrackingEnableButton();
    MotionTrackingShowToggle(TRUE);
    MotionDetectionShowDetectionOff();
  } else {
    MotionDetectionShowButtons(FALSE);
    MotionDetectionEnableSensitivity(0);
    MotionTrackingShowToggle(FALSE);
  }
}

void CViewerDlg::ShowConnectionFailure(int channel, ConnectionKind, const char* text) {
  ShowFailureBox(channel, text, MB_OK);
}

void CViewerDlg::ShowFailureBox(int channel, const char* text, UINT type) {
  if (!g_UiReady || channel < 0 || channel >= kChannels) return;
  m_failureBoxes.Add(text, channel, type);
  ScheduleFailureBoxes();
}

void CViewerDlg::ShowSiteFailure(const char* text, const std::vector<std::string>& sites) {
  if (!g_UiReady || sites.empty()) return;
  for (const std::string& site : sites) m_failureBoxes.Add(text, site);
  ScheduleFailureBoxes();
}

void CViewerDlg::ScheduleFailureBoxes() {
  if (m_failureBoxOpen || m_failureBoxesScheduled) return;  // the open box's loop takes it on
  HWND self = GetSafeHwnd();
  if (!self) {
    ShowFailureBoxes();
    return;
  }
  m_failureBoxesScheduled = true;
  PostToUiThreadAfter(kFailureGatherMs, [self] {
    if (auto* dlg = dynamic_cast<CViewerDlg*>(CWnd::FromHandle(self))) {
      dlg->m_failureBoxesScheduled = false;
      dlg->ShowFailureBoxes();
    }
  });
}

void CViewerDlg::ShowFailureBoxes() {
  if (m_failureBoxOpen) return;
  FailureBoxQueue::Box box;
  while (m_failureBoxes.Next(&box)) {
    // Past the channel windows' end the failures are silent, also those still waiting.
    if (!g_UiReady) {
      m_failureBoxes.Clear();
      return;
    }
    m_failureBoxOpen = true;
    ShowMessageBox(this, FailureBoxQueue::Text(box).c_str(), kFailureCaption, box.type ? box.type : MB_OK);
    m_failureBoxOpen = false;
  }
}
