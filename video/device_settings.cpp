/*
 * Turns a setting and the operator's value into the bytes of a command, or into the message that
 * refuses it, and maps a reported configuration back to a slider position. Both functions work
 * from their arguments alone and send or store nothing. The login level is tested first, then the
 * range, then the rate-control mode, so the first check that fails picks the message.
 */
#include "video/device_settings.h"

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
      // The mode tested is the one in config, so a switch to mode 0 must have reached config
      // before a quality is accepted.
      if (config.rateControlMode != 0) return Refused(kQualityModeMessage);
      return Body(kItemQuality, BYTE(v16));
    case SETTING_BIT_RATE: {
      if (v16 < 1 || v16 > 170) return Refused(kBitRateRangeMessage);
      if (config.rateControlMode != 1) return Refused(kBitRateModeMessage);
      DeviceCommand c;
      c.body[0] = kItemBitRate;
      // 170 goes out as 18, 0, 170.
      c.body[1] = BYTE(uint16_t(v16) >> 8);  // big-endian
      c.body[2] = BYTE(v16);
      c.length = 3;
      return c;
    }
    case SETTING_CAMERA_FLIP: return Body(kItemCameraFlip, BYTE(value));
    case SETTING_PT_DIRECTION: return Body(kItemPtDirection, BYTE(value));
  }
  // A setting outside the enum ends here with neither a refusal nor a body: length is 0.
  return DeviceCommand{};
}

int DeviceSettingPosition(DeviceSetting setting, const ChannelConfig& config) {
  switch (setting) {
    case SETTING_VIDEO_FORMAT: return config.videoFormat != 0 ? 1 : 0;
    // Only 1 counts as flipped, while the other switches take any non-zero value as on.
    case SETTING_CAMERA_FLIP: return config.cameraFlip == 1 ? 1 : 0;
    case SETTING_PT_DIRECTION: return config.ptDirection != 0 ? 1 : 0;
    case SETTING_RATE_CONTROL_MODE: return config.rateControlMode != 0 ? 1 : 0;
    case SETTING_IMAGE_QUALITY: return config.quality;
    case SETTING_BIT_RATE: return config.bitRate;
  }
  return 0;
}
