/*
 * Computes page contents, pane rectangles, page steps and IMC commands from the arguments alone,
 * keeping no state between calls. PageChannels picks the channels, ScreenPane places them by their
 * index in that list, and PageImc turns the same list into commands. The step functions return the
 * new current channel, which the caller feeds back into PageChannels. A current channel outside
 * 0-15 is treated as 0 there and in the steps.
 */
#include "shell/layout_pages.h"

#include <algorithm>

namespace {

bool Valid(int channel) { return channel >= 0 && channel < kLayoutChannels; }

bool AnyInUse(const ChannelFlags& flags, int first, int last) {
  for (int c = first; c <= last; ++c)
    if (flags.videoInUse[c]) return true;
  return false;
}

// The page on screen, also when the caller has not kept it (another layout was shown).
Page3x3 Shown3x3(int current, Page3x3 shown) {
  if (shown != PAGE_3X3_NONE) return shown;
  return current <= 8 ? PAGE_3X3_FIRST : PAGE_3X3_SECOND;
}

}  // namespace

// The clamp keeps the result between 1 and 4, so ScreenPane never divides by zero.
int PanesAcross(int layout) { return std::clamp(layout, int(LAYOUT_1X1), int(LAYOUT_4X4)) + 1; }

std::vector<int> PageChannels(int layout, int current, Page3x3 shown) {
  if (!Valid(current)) current = 0;
  std::vector<int> page;
  switch (layout) {
    case LAYOUT_1X1:
      page.push_back(current);
      break;
    case LAYOUT_2X2:
      // Integer division finds the group's first channel: current 6 gives 4, so the page is 4 to
      // 7.
      for (int c = current / 4 * 4; c < current / 4 * 4 + 4; ++c) page.push_back(c);
      break;
    case LAYOUT_3X3: {
      // 7 and 8 keep the page they are on: the second page's first pane is 7, and re-showing
      // the layout (leaving full screen, Esc) must not jump back to the first page.
      bool second = current >= 9 || (current >= 7 && shown == PAGE_3X3_SECOND);
      for (int c = second ? 7 : 0; c < (second ? 16 : 9); ++c) page.push_back(c);
      break;
    }
    default:
      for (int c = 0; c < kLayoutChannels; ++c) page.push_back(c);
      break;
  }
  return page;
}

Page3x3 PageOf(int layout, const std::vector<int>& channels) {
  if (layout != LAYOUT_3X3 || channels.empty()) return PAGE_3X3_NONE;
  return channels.front() == 0 ? PAGE_3X3_FIRST : PAGE_3X3_SECOND;
}

PanePlace WindowPane(int layout, int i) { return ScreenPane(layout, i, kVideoArea); }

PanePlace ScreenPane(int layout, int i, const PanePlace& screen) {
  int n = PanesAcross(layout);
  int w = screen.width / n, h = screen.height / n;
  // In 3x3 within kVideoArea a pane is 364 by 293; pane 5 is column 2, row 1, so left is 19 + 728
  // = 747 and top is 32 + 293 = 325. Division remainders stay uncovered at the right and bottom.
  return PanePlace{screen.left + (i % n) * w, screen.top + (i / n) * h, w, h};
}

ImcCommands PageImc(const std::vector<int>& page, const ChannelFlags& flags) {
  ImcCommands out;
  bool onPage[kLayoutChannels] = {};
  for (int c : page)
    if (Valid(c)) onPage[c] = true;
  for (int c = 0; c < kLayoutChannels; ++c)
    if (!onPage[c] && flags.controlLoggedIn[c] && !flags.recording[c]) out.push_back({c, 0});
  for (int c : page)
    if (Valid(c) && flags.controlLoggedIn[c]) out.push_back({c, 1});
  return out;
}

PageStep PreviousPage(int layout, int current, Page3x3 shown) {
  if (!Valid(current)) current = 0;
  switch (layout) {
    case LAYOUT_2X2:
      // Adding 3 modulo 4 goes back one group without a negative value: current 2 is in group 0
      // and leads to group 3, channel 12.
      return PageStep{true, (current / 4 + 3) % 4 * 4, PAGE_3X3_NONE};
    case LAYOUT_3X3:
      // With two pages, backward and forward reach the same one.
      return NextPage(layout, current, shown);
    default:
      return PageStep{true, (current + kLayoutChannels - 1) % kLayoutChannels, PAGE_3X3_NONE};
  }
}

PageStep NextPage(int layout, int current, Page3x3 shown) {
  if (!Valid(current)) current = 0;
  switch (layout) {
    case LAYOUT_2X2:
      return PageStep{true, (current / 4 + 1) % 4 * 4, PAGE_3X3_NONE};
    case LAYOUT_3X3:
      if (Shown3x3(current, shown) == PAGE_3X3_FIRST) return PageStep{true, 7, PAGE_3X3_SECOND};
      return PageStep{true, 0, PAGE_3X3_FIRST};
    default:
      return PageStep{true, (current + 1) % kLayoutChannels, PAGE_3X3_NONE};
  }
}

PageStep ScanStep(int layout, int current, Page3x3 shown, const ChannelFlags& flags) {
  if (!Valid(current)) current = 0;
  PageStep stay{false, current, layout == LAYOUT_3X3 ? Shown3x3(current, shown) : PAGE_3X3_NONE};
  switch (layout) {
    case LAYOUT_2X2: {
      // The next group of four with video; the own group again when it is the only one.
      for (int i = 1; i <= 4; ++i) {
        int first = (current / 4 + i) % 4 * 4;
        // The last round tests the own group. With current 6 and video only in 4 to 7, the step
        // still moves, to channel 4.
        if (AnyInUse(flags, first, first + 3))
          return first == current ? stay : PageStep{true, first, PAGE_3X3_NONE};
      }
      return stay;
    }
    case LAYOUT_3X3:
      // Channels 7 and 8 count for both pages, so video on 7 alone keeps the scan alternating.
      if (stay.page == PAGE_3X3_FIRST)
        return AnyInUse(flags, 7, 15) ? PageStep{true, 7, PAGE_3X3_SECOND} : stay;
      return AnyInUse(flags, 0, 8) ? PageStep{true, 0, PAGE_3X3_FIRST} : stay;
    default:
      // 1x1 and 4x4: the next channel with video; the current one stays when no other has any.
      for (int i = 1; i < kLayoutChannels; ++i) {
        // The loop ends before returning to the current channel: from 14 it tries 15, 0, and so on
        // up to 13.
        int c = (current + i) % kLayoutChannels;
        if (flags.videoInUse[c]) return PageStep{true, c, PAGE_3X3_NONE};
      }
      return stay;
  }
}

uint32_t ScanIntervalMs(uint32_t seconds) {
  // Clamping comes before multiplying, so the largest result is 3,600,000, which fits in 32 bits.
  return std::clamp(seconds, kScanIntervalMin, kScanIntervalMax) * 1000u;
}
