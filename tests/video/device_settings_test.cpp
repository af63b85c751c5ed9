// The device configuration senders: the "SDC" body each builds, and which values, rights and modes
// each refuses with which message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/device_settings.h"

namespace {

using Bytes = std::vector<BYTE>;

// One row of the table: a request (setting and value), the channel state it is made in, and the
// expected outcome. An accepted row has a body and a null refusal, a refused row an empty body and
// a message.
struct Case {
  const char* name;
  DeviceSetting setting;
  int value;
  // Level 1 is the one the accepted rows use; 0 and 2 are both refused, whatever the setting.
  int loginLevel;
  // 0 is VBR and 1 is CBR. It decides two settings: quality 5 is sent under 0 but refused under 1,
  // and bit rate 50 is refused under 0.
  int rateControlMode;
  // The setting's code comes first, then the value: one byte, or two for the bit rate with the
  // high byte first, so 170 gives 18, 0, 170.
  Bytes body;            // empty: refused
  const char* refusal;   // the message of a refusal
};

// Rows that break two rules at once pin the order of the checks: quality 0 under CBR must report
// the range, not the mode, and the same value from a guest must report the rights.
const Case kCases[] = {
    {"D1", SETTING_VIDEO_FORMAT, 1, 1, 0, {19, 1}, nullptr},
    {"CIF", SETTING_VIDEO_FORMAT, 0, 1, 1, {19, 0}, nullptr},
    {"format 2", SETTING_VIDEO_FORMAT, 2, 1, 0, {}, kVideoFormatRangeMessage},
    // The format sender tests the whole value: 65537 is not 1.
    {"format 65537", SETTING_VIDEO_FORMAT, 65537, 1, 0, {}, kVideoFormatRangeMessage},
    {"format -1", SETTING_VIDEO_FORMAT, -1, 1, 0, {}, kVideoFormatRangeMessage},
    {"VBR", SETTING_RATE_CONTROL_MODE, 0, 1, 1, {21, 0}, nullptr},
    {"CBR", SETTING_RATE_CONTROL_MODE, 1, 1, 0, {21, 1}, nullptr},
    {"mode 2", SETTING_RATE_CONTROL_MODE, 2, 1, 0, {}, kRateControlRangeMessage},
    // The others read the low 16 bits as a signed number: 65537 is 1.
    {"mode 65537", SETTING_RATE_CONTROL_MODE, 65537, 1, 0, {21, 1}, nullptr},
    {"quality 1 VBR", SETTING_IMAGE_QUALITY, 1, 1, 0, {20, 1}, nullptr},
    {"quality 31 VBR", SETTING_IMAGE_QUALITY, 31, 1, 0, {20, 31}, nullptr},
    {"quality 0 VBR", SETTING_IMAGE_QUALITY, 0, 1, 0, {}, kQualityRangeMessage},
    {"quality 32 VBR", SETTING_IMAGE_QUALITY, 32, 1, 0, {}, kQualityRangeMessage},
    {"quality 0 CBR: the range first", SETTING_IMAGE_QUALITY, 0, 1, 1, {}, kQualityRangeMessage},
    {"quality 5 CBR", SETTING_IMAGE_QUALITY, 5, 1, 1, {}, kQualityModeMessage},
    {"quality 65541 is 5", SETTING_IMAGE_QUALITY, 65541, 1, 0, {20, 5}, nullptr},
    {"bit rate 170 CBR", SETTING_BIT_RATE, 170, 1, 1, {18, 0, 170}, nullptr},
    {"bit rate 1 CBR", SETTING_BIT_RATE, 1, 1, 1, {18, 0, 1}, nullptr},
    {"bit rate 171", SETTING_BIT_RATE, 171, 1, 1, {}, kBitRateRangeMessage},
    {"bit rate 0", SETTING_BIT_RATE, 0, 1, 1, {}, kBitRateRangeMessage},
    {"bit rate 65535 is -1", SETTING_BIT_RATE, 65535, 1, 1, {}, kBitRateRangeMessage},
    {"bit rate 50 VBR", SETTING_BIT_RATE, 50, 1, 0, {}, kBitRateModeMessage},
    {"flip 1", SETTING_CAMERA_FLIP, 1, 1, 0, {26, 1}, nullptr},
    {"flip 256 is its low byte", SETTING_CAMERA_FLIP, 256, 1, 0, {26, 0}, nullptr},
    {"flip 7: any value", SETTING_CAMERA_FLIP, 7, 1, 1, {26, 7}, nullptr},
    {"direction 1", SETTING_PT_DIRECTION, 1, 1, 0, {27, 1}, nullptr},
    {"direction 0x1FF", SETTING_PT_DIRECTION, 0x1FF, 1, 0, {27, 0xFF}, nullptr},
    // Rights come before everything else.
    {"guest: format", SETTING_VIDEO_FORMAT, 1, 2, 0, {}, kNotAuthorisedMessage},
    {"guest: quality out of range", SETTING_IMAGE_QUALITY, 0, 2, 0, {}, kNotAuthorisedMessage},
    {"guest: bit rate in the wrong mode", SETTING_BIT_RATE, 50, 2, 0, {}, kNotAuthorisedMessage},
    {"guest: flip", SETTING_CAMERA_FLIP, 1, 2, 0, {}, kNotAuthorisedMessage},
    {"not yet reported: direction", SETTING_PT_DIRECTION, 1, 0, 0, {}, kNotAuthorisedMessage},
};

TEST(DeviceCommands, BodiesAndRefusals) {
  for (const Case& c : kCases) {
    // A fresh configuration for each row, so no level or mode carries over from the row before.
    ChannelConfig config;
    config.loginLevel = c.loginLevel;
    config.rateControlMode = c.rateControlMode;
    DeviceCommand d = BuildDeviceCommand(c.setting, c.value, config);
    // Comparing exactly the first length bytes means a refused command must also have length 0,
    // not just a message.
    EXPECT_EQ(Bytes(d.body, d.body + d.length), c.body) << c.name;
    // A std::string cannot be built from a null pointer, so null becomes empty text on both sides;
    // messages are compared by their text, not their address.
    EXPECT_EQ(std::string(d.refusal ? d.refusal : ""), std::string(c.refusal ? c.refusal : "")) << c.name;
  }
}

// The slider position each reported value stands for, as the panels show it.
TEST(DeviceCommands, SliderPositionOfAReportedValue) {
  // The out-of-range rows show that the two-way settings differ: -1 gives position 1 for the
  // format and the direction, but 0 for the flip, where 1 alone counts as on.
  struct Row {
    DeviceSetting setting;
    int reported;
    int position;
  } rows[] = {
      {SETTING_VIDEO_FORMAT, 0, 0},      {SETTING_VIDEO_FORMAT, 1, 1},   {SETTING_VIDEO_FORMAT, -1, 1},
      {SETTING_CAMERA_FLIP, 1, 1},       {SETTING_CAMERA_FLIP, 2, 0},    {SETTING_CAMERA_FLIP, -1, 0},
      {SETTING_PT_DIRECTION, 1, 1},      {SETTING_PT_DIRECTION, -1, 1},  {SETTING_PT_DIRECTION, 0, 0},
      {SETTING_RATE_CONTROL_MODE, 3, 1}, {SETTING_IMAGE_QUALITY, 17, 17}, {SETTING_BIT_RATE, 300, 300},
  };
  for (const Row& r : rows) {
    // The reported number goes into every field, so the position is right only if the setting
    // picks its own field and rule.
    ChannelConfig c;
    c.videoFormat = r.reported;
    c.cameraFlip = r.reported;
    c.ptDirection = r.reported;
    c.rateControlMode = r.reported;
    // The cast keeps the low byte: the bit rate row's 300 becomes 44 here, which does not matter
    // as that row reads bitRate, where 300 fits.
    c.quality = BYTE(r.reported);
    c.bitRate = WORD(r.reported);
    EXPECT_EQ(DeviceSettingPosition(r.setting, c), r.position) << r.setting << " " << r.reported;
  }
}

}  // namespace
