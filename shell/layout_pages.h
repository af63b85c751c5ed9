// Which channel panes a layout shows and where: the pages of the 1x1, 2x2, 3x3 and 4x4 layouts,
// the panes in the main window and on the screen, what each server is told about its channel
// being on screen ("IMC"), the page buttons' and the auto-scan's steps, and the scan interval.
// Plain values in and out; the main dialog applies them to its windows (layout.cpp).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

constexpr int kLayoutChannels = 16;

enum LayoutKind : int { LAYOUT_1X1 = 0, LAYOUT_2X2 = 1, LAYOUT_3X3 = 2, LAYOUT_4X4 = 3 };

// The 3x3 page on screen: none (another layout is shown), the first (channels 0-8) or the second
// (channels 7-15). The two overlap in channels 7 and 8.
enum Page3x3 : int { PAGE_3X3_NONE = 0, PAGE_3X3_FIRST = 1, PAGE_3X3_SECOND = 2 };

struct PanePlace {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PanePlace&) const = default;
};

// The video area of the main window, which the panes of every layout share.
constexpr PanePlace kVideoArea{19, 32, 1092, 880};

// Panes across (and down): 1, 2, 3 or 4.
int PanesAcross(int layout);

// The channels of the page that holds `current`, in pane order (reading order, increasing).
// In 3x3, channels 7 and 8 are on both pages: they stay on the page shown now, and coming from
// another layout they are on the first.
std::vector<int> PageChannels(int layout, int current, Page3x3 shown);
// The 3x3 page that these channels make (PAGE_3X3_NONE for the other layouts).
Page3x3 PageOf(int layout, const std::vector<int>& channels);

// Pane i of the layout in the main window's video area, and on a screen of the given rectangle
// (the screen divided by 1 to 4 each way, integer division).
PanePlace WindowPane(int layout, int i);
PanePlace ScreenPane(int layout, int i, const PanePlace& screen);

// What the servers are told as a page is shown: IMC 0 to a channel that leaves the screen,
// unless it records (its video goes on into the file), then IMC 1 to each channel of the page;
// only channels whose control connection is logged in are told.
struct ChannelFlags {
  bool controlLoggedIn[kLayoutChannels] = {};
  bool recording[kLayoutChannels] = {};
  bool videoInUse[kLayoutChannels] = {};
};
// (channel, 0 or 1) in the order they are sent.
using ImcCommands = std::vector<std::pair<int, int>>;
ImcCommands PageImc(const std::vector<int>& page, const ChannelFlags& flags);

// A page step: the current channel afterwards and the 3x3 page to show. `moves` is false when
// nothing changes (an auto-scan step that found no other page with video).
struct PageStep {
  bool moves = false;
  int current = 0;
  Page3x3 page = PAGE_3X3_NONE;
};
// The previous and next page buttons.
PageStep PreviousPage(int layout, int current, Page3x3 shown);
PageStep NextPage(int layout, int current, Page3x3 shown);
// An auto-scan step: on to the next page that holds a channel whose video connection is in use.
PageStep ScanStep(int layout, int current, Page3x3 shown, const ChannelFlags& flags);

// "ScanInterval" in seconds, kept to 1 to 3600 (0 would step without a pause, and a larger value
// would overflow the timer's milliseconds), as the timer's period in milliseconds.
constexpr uint32_t kScanIntervalMin = 1;
constexpr uint32_t kScanIntervalMax = 3600;
uint32_t ScanIntervalMs(uint32_t seconds);
