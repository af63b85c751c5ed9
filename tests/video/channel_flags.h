// A channel's flags written as they stand, for the tests of its transition table that start it
// from states no session leaves (only a race or a half-done step does). Every other test moves a
// channel through its verbs.
#pragma once

#include "video/channel.h"

struct ChannelFlagsForTest {
  static void Wanted(CChannel& c, ConnectionKind k, int v) { c.m_wanted[k & 3] = v; }
  static void LoggedIn(CChannel& c, ConnectionKind k, int v) { c.m_loggedIn[k & 3] = v; }
  static void Mark(CChannel& c, ConnectionKind k, int v) { c.m_reconnectMode[k & 3] = v; }
};
