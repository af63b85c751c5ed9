#include "panels/address_book/group_connect.h"

bool ConnectGroupSites(int current, const std::vector<SiteRecord>& members, const GroupConnectSteps& steps) {
  int candidate = current;
  // Steps on while the candidate is in use, not past the current channel; false when all are.
  auto findFree = [&] {
    while (steps.inUse(candidate)) {
      candidate = (candidate + 1) % kBookChannels;
      if (candidate == current) break;
    }
    return !steps.inUse(candidate);
  };
  bool member = false;
  for (const SiteRecord& site : members) {
    member = true;
    if (!findFree()) break;
    const SiteReady ready = steps.prepare(site);
    if (ready == SiteReady::EndAll) break;
    if (ready == SiteReady::Skip) continue;
    if (!findFree()) break;
    steps.connect(candidate, site);
    candidate = (candidate + 1) % kBookChannels;
    if (candidate == current) break;
  }
  return member;
}
