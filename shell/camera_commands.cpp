// The main dialog's commands for the current channel's server: the PTZ pad and speed slider, the
// PTZ panel (presets, tours, zoom, focus, iris, relay outputs), the Image panel's six settings, and
// the motion detection, motion area and motion tracking switches. A channel whose control
// connection is not logged in gets nothing: no command goes out and nothing is stored or begun.
#include "shell/camera_commands.h"

#include "common/relay_outputs.h"
#include "shell/viewer_dlg.h"

namespace {

constexpr BYTE kPadStop = 41;
constexpr BYTE kSpeedCommand = 'i';
constexpr BYTE kRelayCommand = 'j';
// Kinds 0-5: the preset functions Move, Del, Save and the tour functions Pattern, Swing, Group.
constexpr BYTE kChoiceCommands[6] = {'K', 'h', 'J', 'k', 'O', 'P'};
// Kinds 6-11 in pairs (zoom, focus, iris): the code of each button on press, the pair's stop.
constexpr BYTE kHeldPress[6] = {24, 25, 26, 27, 28, 29};
constexpr BYTE kHeldRelease[3] = {45, 47, 49};

constexpr UINT kFirstImageSetting = 1013;

int Word(BYTE command, int value, BYTE body[kPtzBodyMax]) {
  body[0] = command;
  body[1] = BYTE(value);
  body[2] = BYTE(value >> 8);
  return 3;
}

}  // namespace

int PtzPadBody(WPARAM code, BYTE body[kPtzBodyMax]) {
  const bool direction = (code >= 20 && code <= 23) || (code >= 33 && code <= 36);
  if (!direction && code != kPadStop) return 0;
  body[0] = BYTE(code);
  return 1;
}

int PtzButtonBody(int kind, bool pressed, WORD preset, WORD number, BYTE relayOutputs, BYTE body[kPtzBodyMax]) {
  if (kind < 0 || kind > PTZ_OUTPUT_4) return 0;
  if (kind <= PTZ_SAVE) return Word(kChoiceCommands[kind], preset, body);
  if (kind <= PTZ_GROUP) return Word(kChoiceCommands[kind], number, body);
  if (kind <= PTZ_IRIS_OUT) {
    body[0] = pressed ? kHeldPress[kind - PTZ_ZOOM_IN] : kHeldRelease[(kind - PTZ_ZOOM_IN) / 2];
    return 1;
  }
  body[0] = kRelayCommand;
  body[1] = SwitchRelayOutput(relayOutputs, kind - PTZ_OUTPUT_1, pressed);
  return 2;
}

int PtzSpeedBody(int position, BYTE body[kPtzBodyMax]) { return Word(kSpeedCommand, position, body); }

bool CViewerDlg::OnDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int c = m_currentChannel % kChannels;
  CMPEG4Wnd& w = m_channelWnds[size_t(c)];
  const bool loggedIn = ChannelAt(c).IsLoggedIn(KIND_CONTROL) != 0;
  BYTE body[kPtzBodyMax];
  auto sendPtz = [&](int n) {
    if (n > 0 && loggedIn) w.m_channel.SendCommand(KIND_CONTROL, "PTZ", body, n);
  };
  auto sendMotionMode = [&](BYTE mode) {
    const BYTE b[2] = {kMotionModeCommand, mode};
    if (loggedIn) w.m_channel.SendCommand(KIND_CONTROL, "SDM", b, 2);
  };
  switch (message) {
    case UM_PTZ_PAD:
      sendPtz(PtzPadBody(wParam, body));
      return true;
    case UM_PTZ_BUTTON: {
      const int kind = int(wParam);
      const int n = PtzButtonBody(kind, lParam != 0, PtzChosenPreset(), PtzChosenNumber(), m_relayOutputs[c], body);
      // The new relay state is stored before it is sent; the server's report confirms it.
      if (n > 0 && loggedIn && kind >= PTZ_OUTPUT_1) m_relayOutputs[c] = body[1];
      sendPtz(n);
      return true;
    }
    case UM_SLIDER_CHANGED: {
      if (wParam != IDC_SPEED_SLIDER) return false;
      const int position = int(lParam);
      m_speedSliderTip.Format("%d", position);
      m_speedTip.UpdateTipText(m_speedSliderTip, &m_speedSlider);
      sendPtz(PtzSpeedBody(position, body));
      return true;
    }
    case UM_IMAGE_SETTING: {
      if (wParam < kFirstImageSetting || wParam >= kFirstImageSetting + kDeviceSettingCount) return false;
      if (!loggedIn) return true;
      using Setter = int (CMPEG4Wnd::*)(int);
      static constexpr Setter kSetters[kDeviceSettingCount] = {
          &CMPEG4Wnd::SetVideoFormat,     &CMPEG4Wnd::SetCameraFlip,   &CMPEG4Wnd::SetPtDirection,
          &CMPEG4Wnd::SetRateControlMode, &CMPEG4Wnd::SetImageQuality, &CMPEG4Wnd::SetBitRate};
      const auto setting = DeviceSetting(wParam - kFirstImageSetting);
      // Quality and bit rate take the low byte of the value; the switches their slider's position.
      const int value = setting >= SETTING_IMAGE_QUALITY ? int(BYTE(lParam)) : int(lParam);
      if (value != DeviceSettingPosition(setting, w.m_config)) (w.*kSetters[setting])(value);
      return true;
    }
    case UM_MOTION_DETECTION_ON: sendMotionMode(1); return true;
    case UM_MOTION_TRACKING_ON: sendMotionMode(2); return true;
    case UM_MOTION_DETECTION_OFF:
    case UM_MOTION_TRACKING_OFF: sendMotionMode(0); return true;
    case UM_MOTION_AREA_EDIT_ON:
      if (!loggedIn) return true;
      w.EditMotionArea(0);
      m_motionAreaEditing[c] = 1;
      return true;
    case UM_MOTION_AREA_EDIT_OFF:
      // An area that cannot reach its server is not applied: the edit ends as it began.
      w.EditMotionArea(loggedIn ? 1 : 2);
      m_motionAreaEditing[c] = 0;
      return true;
    case UM_MOTION_SENSITIVITY:
      if (loggedIn) SendMotionSensitivity(int(wParam));
      return true;
    default: return false;
  }
}
