// What a control reply asks for, read from its code and body: the command table's length rules
// and value decoding in one place, and the part of the effect that is the channel configuration's.
// The dialog does the rest (sends, flags, panels). No Qt here, so the dispatch fuzzer links it.
#pragma once

#include <cstdint>
#include <string>

#include "net/channel_config.h"
#include "net/protocol.h"

enum class ControlAction : uint8_t {
  Ignore,         // unknown code, a body of the wrong size, or an item nothing is done with
  LoginKey,       // "CNS": key
  LoginAccepted,  // "LGS": withBody
  LoginRefused,   // "LGW"
  LoginEnded,     // "CLS"
  KeepAlive,      // "STA"
  ServerStatus,   // "NVS": value (the status bits)
  SwitchReport,   // "SCF": kind, value, second
  UserCount,      // "RUC": value
  ServerTime,     // "RST": year to second
  ConfigItem,     // "RSC" one- or two-byte items: item, value
  CameraName,     // "RSC" 25: text
  SettingItem,    // "RSS": item, index (0 or 1), value
  MotionMode,     // "RSM" 64: value
  MotionMask,     // "RSM" 65: mask
  MotionByte,     // "RSM" 66-71: item, value
  LoginLevel,     // "RSU": value
};

struct ControlReply {
  ControlAction action = ControlAction::Ignore;
  BYTE key[4] = {};
  bool withBody = false;
  BYTE kind = 0, second = 0;  // "SCF"
  BYTE item = 0, index = 0;
  // The value as the field takes it: a byte, a signed byte widened, or two bytes combined.
  int32_t value = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, secondOfMinute = 0;
  std::string text;  // the camera name, up to its first NUL
  MotionMask mask;
};

ControlReply ReadControlReply(CommandCode code, const BYTE* body, int length);

// The configuration's share of the reply: the fields it sets, for the channel whose reply it is.
// "RST" counts only at full rights. True when a field was set. "RSC" 23 (the window's vertical
// flip) is no configuration field and is left to the caller.
bool StoreControlReply(ChannelConfig& config, const ControlReply& reply);
