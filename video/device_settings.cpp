#include "video/device_settings.h"

#include "platform/ui/app.h"
#include "video/mpeg4_wnd.h"

namespace {

constexpr BYTE kItemBitRate = 18;
constexpr BYTE kItemVideoFormat = 19;
constexpr BYTE kItemQuality = 20;
constexpr BYTE kItemRateControl = 21;
constexpr BYTE kItemCameraFlip = 26;
constexpr BYTE kItemPtDirection = 27;

DeviceCommand Refused(const char* message) {
  DeviceCommand c;
  c.refusal = message;
  return c;
}

DeviceCommand Body(BYTE item, BYTE value) {
  DeviceCommand c;
  c.body[0] = item;
  c.body[1] = value;
  c.length = 2;
  return c;
}

}  // namespace

DeviceCommand BuildDeviceCommand(DeviceSetting setting, int value, const ChannelConfig& config) {
  if (config.loginLevel != 1) return Refused(kNotAuthorisedMessage);
  // The rate-control, quality and bit-rate senders read the value as a signed 16-bit number.
  const int16_t v16 = int16_t(uint16_t(uint32_t(value) & 0xFFFF));
  switch (setting) {
    case SETTING_VIDEO_FORMAT:
      if (value != 0 && value != 1) return Refused(kVideoFormatRangeMessage);
      return Body(kItemVideoFormat, BYTE(value));
    case SETTING_RATE_CONTROL_MODE:
      if (v16 != 0 && v16 != 1) return Refused(kRateControlRangeMessage);
      return Body(kItemRateControl, BYTE(v16));
    case SETTING_IMAGE_QUALITY:
      if (v16 < 1 || v16 > 31) return Refused(kQualityRangeMessage);
      if (config.rateControlMode != 0) return Refused(kQualityModeMessage);
      return Body(kItemQuality, BYTE(v16));
    case SETTING_BIT_RATE: {
      if (v16 < 1 || v16 > 170) return Refused(kBitRateRangeMessage);
      if (config.rateControlMode != 1) return Refused(kBitRateModeMessage);
      DeviceCommand c;
      c.body[0] = kItemBitRate;
      c.body[1] = BYTE(uint16_t(v16) >> 8);  // big-endian
      c.body[2] = BYTE(v16);
      c.length = 3;
      return c;
    }
    case SETTING_CAMERA_FLIP: return Body(kItemCameraFlip, BYTE(value));
    case SETTING_PT_DIRECTION: return Body(kItemPtDirection, BYTE(value));
  }
  return DeviceCommand{};
}

int DeviceSettingPosition(DeviceSetting setting, const ChannelConfig& config) {
  switch (setting) {
    case SETTING_VIDEO_FORMAT: return config.videoFormat != 0 ? 1 : 0;
    case SETTING_CAMERA_FLIP: return config.cameraFlip == 1 ? 1 : 0;
    case SETTING_PT_DIRECTION: return config.ptDirection != 0 ? 1 : 0;
    case SETTING_RATE_CONTROL_MODE: return config.rateControlMode != 0 ? 1 : 0;
    case SETTING_IMAGE_QUALITY: return config.quality;
    case SETTING_BIT_RATE: return config.bitRate;
  }
  return 0;
}

int CMPEG4Wnd::SendDeviceCommand(const DeviceCommand& command) {
  if (command.refusal) {
    // A refusal is told by the window whose setting it is, only while the program's windows stand.
    if (g_UiReady) ShowMessageBox(this, command.refusal, kFailureCaption, MB_OK);
    return 0;
  }
  if (command.length == 0) return 0;
  return m_controlConnection.SendCommand("SDC", command.body, command.length);
}

int CMPEG4Wnd::SetDeviceSetting(DeviceSetting setting, int value) {
  return SendDeviceCommand(BuildDeviceCommand(setting, value, m_config));
}

int CMPEG4Wnd::SetBitRate(int value) { return SetDeviceSetting(SETTING_BIT_RATE, value); }
int CMPEG4Wnd::SetVideoFormat(int value) { return SetDeviceSetting(SETTING_VIDEO_FORMAT, value); }
int CMPEG4Wnd::SetImageQuality(int value) { return SetDeviceSetting(SETTING_IMAGE_QUALITY, value); }
int CMPEG4Wnd::SetRateControlMode(int value) { return SetDeviceSetting(SETTING_RATE_CONTROL_MODE, value); }
int CMPEG4Wnd::SetCameraFlip(int value) { return SetDeviceSetting(SETTING_CAMERA_FLIP, value); }
int CMPEG4Wnd::SetPtDirection(int value) { return SetDeviceSetting(SETTING_PT_DIRECTION, value); }
