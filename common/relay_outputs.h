// A channel's relay outputs: one byte, bit n for output n. Outputs are numbered as the sensor
// settings store them, 0 to 3; 4 names none.
#pragma once

#include "platform/core/types.h"

constexpr int kRelayOutputCount = 4;

// The relay byte with output switched on or off; an output outside 0-3 leaves the byte as it is.
constexpr BYTE SwitchRelayOutput(BYTE outputs, int output, bool on) {
  if (output < 0 || output >= kRelayOutputCount) return outputs;
  const BYTE bit = BYTE(1u << output);
  return on ? BYTE(outputs | bit) : BYTE(outputs & ~bit);
}

// The "PTZ" body that sets a channel's relay outputs: 'j' and the outputs byte with output switched
// on or off (SwitchRelayOutput). The length of the body, 2.
constexpr int kRelayCommandBodySize = 2;
constexpr int RelayCommandBody(BYTE outputs, int output, bool on, BYTE body[kRelayCommandBodySize]) {
  body[0] = 'j';
  body[1] = SwitchRelayOutput(outputs, output, on);
  return kRelayCommandBodySize;
}
