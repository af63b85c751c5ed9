// The device configuration commands of a channel window: each stream or image setting the operator
// changes goes to the channel's server as one "SDC" command, after the operator's rights, the
// value's range and the rate-control mode have been checked. The server answers with the new value
// ("RSC"), which updates the channel's configuration; the senders themselves change nothing.
#pragma once

#include "common/globals.h"
#include "net/channel_config.h"

// In the order of the Image panel's controls 1013 to 1018.
enum DeviceSetting : int {
  SETTING_VIDEO_FORMAT = 0,
  SETTING_CAMERA_FLIP,
  SETTING_PT_DIRECTION,
  SETTING_RATE_CONTROL_MODE,
  SETTING_IMAGE_QUALITY,
  SETTING_BIT_RATE,
};
constexpr int kDeviceSettingCount = 6;

constexpr char kNotAuthorisedMessage[] = "Can't authorized";
constexpr char kVideoFormatRangeMessage[] = "Invalid video format configuration";
constexpr char kRateControlRangeMessage[] = "Invalid image rate control mode configuration.";
constexpr char kQualityRangeMessage[] = "Invalid image quality configuration.";
constexpr char kQualityModeMessage[] = "You can set up the image quality only in a VBR mode.";
constexpr char kBitRateRangeMessage[] = "Invalid image bit rate configuration.";
constexpr char kBitRateModeMessage[] = "You can set up the image bit rate only in a CBR mode.";

// What a sender makes of a value: the "SDC" body, or the message it is refused with.
struct DeviceCommand {
  const char* refusal = nullptr;  // null: the body goes out
  BYTE body[3] = {};
  int length = 0;
};

DeviceCommand BuildDeviceCommand(DeviceSetting setting, int value, const ChannelConfig& config);

// Where the Image panel's slider of a setting stands for the value the channel reported: the four
// switches show 0 or 1, quality and bit rate their value. A new slider position is compared with
// this one: choosing the position the slider already showed sends nothing, whatever number the
// server used for it.
int DeviceSettingPosition(DeviceSetting setting, const ChannelConfig& config);
