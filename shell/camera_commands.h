// The bodies of the "PTZ" commands that the PTZ pad, the speed slider and the PTZ panel send to the
// current channel's server (16-bit values little-endian).
#pragma once

#include "platform/core/types.h"

// The kinds of the PTZ panel's buttons (the wParam of UM_PTZ_BUTTON).
enum PtzButtonKind : int {
  PTZ_MOVE = 0,  // preset functions: act on the chosen preset
  PTZ_DEL,
  PTZ_SAVE,
  PTZ_PATTERN,  // tour functions: act on the chosen number
  PTZ_SWING,
  PTZ_GROUP,
  PTZ_ZOOM_IN,  // held: a command on press, its stop on release
  PTZ_ZOOM_OUT,
  PTZ_FOCUS_IN,
  PTZ_FOCUS_OUT,
  PTZ_IRIS_IN,
  PTZ_IRIS_OUT,
  PTZ_OUTPUT_1,  // relay output toggles 0-3
  PTZ_OUTPUT_4 = PTZ_OUTPUT_1 + 3,
};

constexpr int kPtzBodyMax = 3;

// The pad's codes: the eight directions and the stop that ends every press. Other codes send
// nothing (0).
int PtzPadBody(WPARAM code, BYTE body[kPtzBodyMax]);
// A PTZ panel button pressed or released. For a relay output the body carries the channel's relay
// byte with that output switched, which the caller also stores. 0 for a kind that sends nothing.
int PtzButtonBody(int kind, bool pressed, WORD preset, WORD number, BYTE relayOutputs, BYTE body[kPtzBodyMax]);
// The speed slider set to a position (0-1000).
int PtzSpeedBody(int position, BYTE body[kPtzBodyMax]);
