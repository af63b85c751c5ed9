// What the servers say on the channels' control connections, acted on by the main dialog on the
// UI thread: the login, keep-alives, and the status and configuration reports.
#include <cstring>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "common/relay_outputs.h"
#include "shell/viewer_dlg.h"

namespace {

// A value the device sends as a signed byte.
int32_t Signed(BYTE b) { return int32_t(int8_t(b)); }

constexpr UINT IDB_SETUP_BUTTON_IN_USE = 185;
constexpr UINT IDB_SCHEDULE_BUTTON_IN_USE = 269;
constexpr BYTE kRelayReport = 'g';
constexpr BYTE kSensorReport = 'f';
constexpr BYTE kRelayCommand = 'j';

}  // namespace

void CViewerDlg::DispatchControlReplies(WPARAM, LPARAM) {
  CLockedReplyList& queue = m_replyQueues[KIND_CONTROL];
  while (queue.m_count > 0) {
    ReplyMessage m;
    if (!queue.GetAt(0, &m)) break;
    CommandCode code;
    if (m.code) code = CommandCode::FromBytes(m.code);
    std::vector<BYTE> body;
    if (m.body && m.length > 0) body.assign(m.body, m.body + m.length);
    DWORD channel = m.channel;
    FreeReplyMessage(&m);
    queue.RemoveAt(0);
    // The message is off the queue before it is acted on: a message box opened below runs a
    // nested loop that may drain the rest.
    if (channel < DWORD(kChannels)) DispatchControlReply(int(channel), code, body.data(), int(body.size()));
  }
}

void CViewerDlg::DispatchControlReply(int c, CommandCode code, const BYTE* body, int n) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ChannelConfig& cfg = w.m_config;

  if (code == CMD_CNS) {
    if (n != 4 || RefuseUnreadableLogin(c)) return;
    std::memcpy(&m_loginKeys[c], body, 4);
    w.m_controlConnection.SendLogin(m_slots.userId[c], m_slots.password[c], &m_loginKeys[c]);
  } else if (code == CMD_LGS) {
    OnLoginAccepted(c, n);
  } else if (code == CMD_LGW) {
    if (n != 0) return;
    m_loggedIn[c][KIND_CONTROL] = 0;
    m_wanted[c][KIND_CONTROL] = 0;
    w.m_controlConnection.Close();
    ShowConnectionFailure(c, KIND_CONTROL, kControlLoginFailedMessage);
  } else if (code == CMD_CLS) {
    if (n == 0) m_loggedIn[c][KIND_CONTROL] = 0;
  } else if (code == CMD_STA) {
    w.m_controlConnection.SendCommand("STA", nullptr, 0);
  } else if (code == CMD_NVS) {
    if (n != 1) return;
    if (body[0] & 0x02) PostMessage(UM_MOTION_TRACKING_ALARM, WPARAM(c), 0);
    w.m_isNtsc = (body[0] & 0x04) ? 0 : 1;
  } else if (code == CMD_SCF) {
    if (n == 3) OnSensorReport(c, body[0], body[1], body[2]);
  } else if (code == CMD_RUC) {
    if (n == 1) cfg.userCount = body[0];
  } else if (code == CMD_RST) {
    if (n != 7 || cfg.loginLevel != 1) return;
    COleDateTime t;
    int year = body[0] | body[1] << 8;
    bool valid = t.SetDateTime(year, body[2], body[3], body[4], body[5], body[6]) == 0;
    cfg.serverTime = valid ? t.m_dt : 0.0;
    w.CheckRecordSchedule();
  } else if (code == CMD_RSC) {
    OnConfigItem(c, body, n);
  } else if (code == CMD_RSS) {
    OnSettingItem(c, body, n);
  } else if (code == CMD_RSM) {
    OnMotionItem(c, body, n);
  } else if (code == CMD_RSU) {
    if (n != 1) return;
    cfg.loginLevel = Signed(body[0]);
    if (cfg.loginLevel == 1) {
      // Full rights on any channel bring the PTZ controls up, at the current channel's speed.
      EnablePtzPad();
      EnablePtzPanelButtons();
      SetSpeedSliderPos(m_channelWnds[m_currentChannel].m_config.rssItems[0].item38);
      EnableSpeedSlider();
    }
  }
  // "RSN", "AUS", "AUF", "DUS", "DUF", "MUS", "MUF", "UCS", "UCF", "SSA", "FSA", "CSA" are
  // accepted and need nothing; any other code is ignored.
}

void CViewerDlg::OnLoginAccepted(int c, int n) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ShowChannelButtonConnected(c);
  m_loggedIn[c][KIND_CONTROL] = 1;
  if (n != 0) return;

  if (m_reconnectMode[c][KIND_CONTROL] == 1) {
    // The login ends a reconnection: every other connection that was wanted or lost comes back.
    for (ConnectionKind k : {KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND})
      if (m_reconnectMode[c][k] == 1 || m_wanted[c][k]) ConnectKind(c, k);
  } else {
    m_reconnectMode[c][KIND_CONTROL] = 0;
    ConnectVideo(c);
  }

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
      BYTE body[2] = {kRelayCommand, SwitchRelayOutput(m_relayOutputs[c], e.output, true)};
      wnd.m_controlConnection.SendCommand("PTZ", body, 2);
    }
    for (int i = 0; i < 8; ++i) SetIoIndicator(c, i, ((v >> i) & 1) ? kIndicatorSensorOn : kIndicatorOff);
    if (m_sensorAlarmSwitch != 0 && wnd.m_config.loginLevel == 1 && e.setup != 0) {
      m_recordCause = 0;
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

void CViewerDlg::OnConfigItem(int c, const BYTE* body, int n) {
  if (n < 1) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ChannelConfig& cfg = w.m_config;
  BYTE item = body[0];
  // The sliders follow whichever channel reported.
  auto slider = [&](ImageSlider s, int value) {
    SetImageSlider(s, value);
    RepaintImagePanel();
  };
  if (item == 25) {
    // The camera name is the server's text: kept as it came, up to its first NUL. Whoever shows it
    // or builds a path from it treats it as untrusted.
    const char* text = reinterpret_cast<const char*>(body + 1);
    cfg.cameraName = CString(text, int(strnlen(text, size_t(n - 1))));
    return;
  }
  if (item == 18) {
    if (n != 3) return;
    cfg.bitRate = WORD(body[1] * 256 + body[2]);
    slider(SLIDER_BIT_RATE, cfg.bitRate);
    return;
  }
  if (n != 2) return;
  BYTE b = body[1];
  switch (item) {
    case 16: cfg.item16 = b; break;
    case 17: cfg.videoStandard = b; break;
    case 19: {
      int32_t format = Signed(b);
      // A recording file holds one picture format.
      if (format != cfg.videoFormat) w.CloseRecordingFile();
      cfg.videoFormat = format;
      slider(SLIDER_RESOLUTION, format);
      break;
    }
    case 20:
      cfg.quality = b;
      slider(SLIDER_QUALITY, b);
      break;
    case 21:
      cfg.rateControlMode = Signed(b);
      SetImageSlider(SLIDER_RATE_CONTROL, cfg.rateControlMode);
      ShowRateControl(m_channelWnds[m_currentChannel].m_config.rateControlMode);
      RepaintImagePanel();
      break;
    case 22: cfg.pictureReference = Signed(b); break;
    case 23: w.m_verticalFlip = Signed(b); break;
    case 24: cfg.frameRate = b; break;
    case 26:
      cfg.cameraFlip = Signed(b);
      slider(SLIDER_CAMERA_FLIP, cfg.cameraFlip);
      break;
    case 27:
      cfg.ptDirection = Signed(b);
      slider(SLIDER_PT_DIRECTION, cfg.ptDirection);
      break;
    case 28: cfg.item28 = Signed(b); break;
    default: break;
  }
}

void CViewerDlg::OnSettingItem(int c, const BYTE* body, int n) {
  if (n < 2) return;
  BYTE item = body[0], index = body[1];
  int want = item == 38 ? 4 : (item >= 32 && item <= 37 ? 3 : 0);
  // The block holds two records: a higher index names none and is ignored.
  if (want == 0 || n != want || index > 1) return;
  RssItemRecord& r = m_channelWnds[size_t(c)].m_config.rssItems[index];
  switch (item) {
    case 32: r.item32 = body[2]; break;
    case 33: r.item33 = body[2]; break;
    case 34: r.item34 = Signed(body[2]); break;
    case 35: r.item35 = Signed(body[2]); break;
    case 36: r.item36 = Signed(body[2]); break;
    case 37: r.item37 = Signed(body[2]); break;
    case 38:
      r.item38 = WORD(body[2] + 256 * body[3]);
      SetSpeedSliderPos(r.item38);
      break;
    default: break;
  }
}

void CViewerDlg::OnMotionItem(int c, const BYTE* body, int n) {
  if (n < 1) return;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  ChannelConfig& cfg = w.m_config;
  BYTE item = body[0];
  if (item == 65) {
    if (n != 55) return;
    MotionMask mask;
    std::memcpy(mask.bytes, body + 1, sizeof(mask.bytes));
    cfg.motionMask = mask;
    return;
  }
  if (n != 2) return;
  if (item >= 66 && item <= 71) {
    cfg.motionBytes[item - 66] = body[1];
    return;
  }
  if (item != 64) return;
  cfg.motionMode = Signed(body[1]);
  if (c != m_currentChannel) return;
  MotionDetectionEnableButtons();
  MotionTrackingEnableButton();
  MotionDetectionEnableSensitivity(1);
  if (cfg.motionMode == 1) {
    MotionDetectionShowButtons(TRUE);
    w.EditMotionArea(2);
    m_motionAreaEditing[c] = 0;
  } else if (cfg.motionMode == 2) {
    MotionTrackingEnableButton();
    MotionTrackingShowToggle(TRUE);
  } else {
    MotionDetectionShowButtons(FALSE);
    MotionDetectionEnableSensitivity(0);
    MotionTrackingShowToggle(FALSE);
  }
}

void CViewerDlg::ShowConnectionFailure(int channel, ConnectionKind kind, const char* text) {
  if (!g_UiReady || channel < 0 || channel >= kChannels) return;
  int& open = m_failureBoxOpen[channel][kind & 3];
  if (open) return;
  open = 1;
  ShowMessageBox(this, text, kFailureCaption, MB_OK);
  open = 0;
}
