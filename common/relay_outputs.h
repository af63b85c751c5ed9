// A channel's relay outputs: one byte, bit n for output n. Outputs are numbered as the sensor
// settings store them, 0 to 3; 4 names none. Every path that switches an output on or off (the PTZ
// panel, the sensor alarm and its end, disconnecting, leaving) goes through here, so none of them
// can count from 1.
#pragma once

#include "platform/core/types.h"

constexpr int kRelayOutputCount = 4;

// The relay byte with output switched on or off; an output outside 0-3 leaves the byte as it is.
constexpr BYTE SwitchRelayOutput(BYTE outputs, int output, bool on) {
  if (output < 0 || output >= kRelayOutputCount) return outputs;
  const BYTE bit = BYTE(1u << output);
  return on ? BYTE(outputs | bit) : BYTE(outputs & ~bit);
}
