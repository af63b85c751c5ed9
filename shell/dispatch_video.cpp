// The main dialog's side of live video: the video and voice connections' replies (login with the
// control key, keep-alives), the decode and display threads' start, the on-screen-text switches
// and the snapshot request.
#include "common/globals.h"
#include "platform/settings/settings.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr char kVoiceSendLoginFailedMessage[] = "Fail to voice send log in";
constexpr char kVoiceRecvLoginFailedMessage[] = "Fail to voice receive log in";

}  // namespace

void CViewerDlg::DispatchVideoReplies(WPARAM, LPARAM) {
  // In slices as on the other kinds: a keep-alive flood is answered as it comes, the window
  // painting between the slices.
  DrainReplies(KIND_VIDEO, &CViewerDlg::m_videoDrainScheduled, &CViewerDlg::DispatchVideoReplies);
}

void CViewerDlg::DispatchVideoReply(int c, CommandCode code) {
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  CChannel& ch = ChannelAt(c);
  if (code == CMD_CNS) {
    // Every connection of a channel logs in with the key of the channel's control connection.
    ch.SendLogin(KIND_VIDEO, m_slots.userId[c], m_slots.password[c]);
  } else if (code == CMD_LGS) {
    // The reassembly was started afresh as the acceptance was read (CVideoConnection::QueueReply).
    w.m_config.videoStandard = 0;
    OnLoginResult(c, KIND_VIDEO, LoginResult::kAccepted);
    if (c == m_currentChannel)
      ShowVideoLoginPanels(c);
    else if (!ChannelAt(m_currentChannel).IsLoggedIn(KIND_VIDEO))
      RecordPanelEnableAllChannelButtons();
  } else if (code == CMD_CLS) {
    OnLoginResult(c, KIND_VIDEO, LoginResult::kEnded);
  } else if (code == CMD_LGW) {
    // Refused: no message; the connection stays wanted, so its closing brings the channel down.
    OnLoginResult(c, KIND_VIDEO, LoginResult::kRefused);
  } else if (code == CMD_STA) {
    ch.SendCommand(KIND_VIDEO, "STA", nullptr, 0);
  }
}

// The voice connections' replies: a handful per login, and keep-alives.

void CViewerDlg::DispatchVoiceRecvReplies(WPARAM, LPARAM) {
  DrainReplies(KIND_VOICE_RECV, &CViewerDlg::m_voiceRecvDrainScheduled, &CViewerDlg::DispatchVoiceRecvReplies);
}

void CViewerDlg::DispatchVoiceSendReplies(WPARAM, LPARAM) {
  DrainReplies(KIND_VOICE_SEND, &CViewerDlg::m_voiceSendDrainScheduled, &CViewerDlg::DispatchVoiceSendReplies);
}

void CViewerDlg::DispatchVoiceReply(ConnectionKind kind, int c, CommandCode code) {
  CChannel& ch = ChannelAt(c);
  const bool talk = kind == KIND_VOICE_SEND;
  const bool current = c == m_currentChannel;
  // Both connections answer alike; they differ in their frames and in what a login switches on.
  if (code == CMD_CNS) {
    // The key of the channel's control connection, as for the video connection.
    ch.SendLogin(kind, m_slots.userId[c], m_slots.password[c]);
  } else if (code == CMD_LGS) {
    OnLoginResult(c, kind, LoginResult::kAccepted);
    if (talk) {
      m_voiceSendChannel = BYTE(c);
      StartVoiceSendThread();
    }
    if (current) AudioPanelShowVolume(talk, TRUE);
  } else if (code == CMD_CLS) {
    OnLoginResult(c, kind, LoginResult::kEnded);
  } else if (code == CMD_LGW) {
    // Refused: the connection stays wanted, so its closing is handled like a loss.
    OnLoginResult(c, kind, LoginResult::kRefused);
    ShowConnectionFailure(c, kind, talk ? kVoiceSendLoginFailedMessage : kVoiceRecvLoginFailedMessage);
    if (current) AudioPanelShowVolume(talk, FALSE);
  } else if (code == CMD_STA) {
    ch.SendCommand(kind, "STA", nullptr, 0);
  }
}

void CViewerDlg::ShowVideoLoginPanels(int c) {
  const ChannelConfig& cfg = m_channelWnds[size_t(c)].m_config;
  auto show = [this](ImageSlider s, int position) {
    SetImageSlider(s, position);
    EnableImageSlider(s, TRUE);
  };
  show(SLIDER_RESOLUTION, cfg.videoFormat != 0 ? 1 : 0);
  show(SLIDER_CAMERA_FLIP, cfg.cameraFlip == 1 ? 1 : 0);
  show(SLIDER_PT_DIRECTION, cfg.ptDirection == 1 ? 1 : 0);
  if (cfg.rateControlMode == 0) {
    SetImageSlider(SLIDER_RATE_CONTROL, 0);
    EnableImageSlider(SLIDER_BIT_RATE, FALSE);
    show(SLIDER_QUALITY, cfg.quality);
  } else {
    SetImageSlider(SLIDER_RATE_CONTROL, 1);
    EnableImageSlider(SLIDER_QUALITY, FALSE);
    show(SLIDER_BIT_RATE, cfg.bitRate);
  }
  EnableImageSlider(SLIDER_RATE_CONTROL, TRUE);
  SetSpeedSliderPos(cfg.rssItems[0].item38);
  RecordPanelEnableButtons();
  AudioPanelEnableAudioButtons();
  if (m_channelWnds[size_t(c)].m_recording) ShowRecordButtonPressed();
  RepaintImagePanel();
}

void CViewerDlg::InitLiveChannels() {
  m_videoDecoder.SetDecoderMutex(m_decoderMutex);
  m_videoDecoder.SetMainWindow(GetSafeHwnd());
  for (int ch = 0; ch < kChannels; ++ch) {
    CMPEG4Wnd& w = m_channelWnds[size_t(ch)];
    // The channel number and the master switch on; the optional texts follow UM_OSD_ON.
    w.m_osdOn = 1;
    w.m_osdChannel = 1;
    w.m_osdChannelWithTexts = 0;
    w.m_osdDateTime = 0;
    w.m_osdCameraName = 0;
    w.m_osdStatus = 0;
    w.m_osdConnectUser = 0;
    w.m_osdFrameRate = 0;
    m_videoDecoder.SetChannel(ch, &w.m_video);
  }
  m_videoDecoder.StartVideoDecodeThread();
}

void CViewerDlg::StartDisplayThreads() {
  for (auto& w : m_channelWnds) w.StartDisplayThread();
}

int CViewerDlg::ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp,
                                      int* fieldBits, int* width, int* height, int* hasMotion) {
  return m_videoDecoder.ParseVideoFrameHeader(channel, codec, data, length, timeStamp, fieldBits, width, height,
                                              hasMotion);
}

void CViewerDlg::OnOsdOn() {
  int dateTime = int(ReadNumberSetting("DateTime", 1));
  int function = int(ReadNumberSetting("Function", 1));
  int frameRate = int(ReadNumberSetting("FrameRate", 0));
  int cameraName = int(ReadNumberSetting("CameraName", 1));
  int connectUser = int(ReadNumberSetting("ConnectUser", 1));
  for (auto& w : m_channelWnds) {
    w.m_osdDateTime = dateTime;
    w.m_osdStatus = function;
    w.m_osdFrameRate = frameRate;
    w.m_osdCameraName = cameraName;
    w.m_osdConnectUser = connectUser;
    w.m_osdOn = 1;
  }
}

void CViewerDlg::OnOsdOff() {
  for (auto& w : m_channelWnds) w.m_osdOn = 0;
}

void CViewerDlg::OnSnapshot() {
  int c = m_currentChannel;
  // The file name is chosen once the picture has been taken.
  if (ChannelAt(c).IsLoggedIn(KIND_VIDEO)) m_channelWnds[size_t(c)].RequestSnapshot("");
}
