// Which channels the sites of a group go to. From the current channel on, each site takes the
// next channel whose control connection is not in use, 15 wrapping to 0; the search never passes
// the current channel a second time, so a group larger than the free channels is connected as
// far as they go.
#pragma once

#include <functional>
#include <vector>

#include "lists/address_book.h"

constexpr int kBookChannels = 16;

// In the lookup's failure box, after the sites that could not be looked up: the group's sites left
// unconnected because a lookup failed before them.
constexpr char kDdnsNotConnectedMessage[] = "Not connected after a failed dynamic DNS look-up";

enum class SiteReady {
  Ready,   // the site can be connected (its address looked up where it has to be)
  Skip,    // this site cannot be used; the channel stays free for the next one
  EndAll,  // the lookup failed or was cancelled: no further site of the group is connected
};

struct GroupConnectSteps {
  std::function<bool(int channel)> inUse;
  // Readies a site before it is connected; may let the event loop run (the lookup), so the
  // channel found before is looked at again afterwards.
  std::function<SiteReady(const SiteRecord& site)> prepare;
  std::function<void(int channel, const SiteRecord& site)> connect;
};

// members: the group's sites in list order. True when the group had a member.
bool ConnectGroupSites(int currentChannel, const std::vector<SiteRecord>& members, const GroupConnectSteps& steps);
