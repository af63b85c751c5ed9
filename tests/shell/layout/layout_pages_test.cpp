// The layouts' pages and panes, what the servers are told, and the page and scan steps, as tables.
#include "shell/layout_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <numeric>

namespace {

// Both ends are included, so Range(7, 15) holds nine channels. The last must not be more than one
// below the first: the negative count would become a huge size_t and the vector would throw.
std::vector<int> Range(int first, int last) {
  std::vector<int> v(size_t(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Sets the video flags alone, which is all the scan rows vary. The channel indexes the array
// unchecked, so a row must name channels that exist.
ChannelFlags WithVideo(std::initializer_list<int> channels) {
  ChannelFlags f;
  for (int c : channels) f.videoInUse[c] = true;
  return f;
}

// The layout constant is used directly as the index, so this order must match the constants'
// values, and a new layout needs an entry here before a row uses it.
const char* Name(int layout) {
  static const char* names[] = {"1x1", "2x2", "3x3", "4x4"};
  return names[layout];
}

TEST(LayoutPages, EachLayoutShowsTheChannelsOfThePageInReadingOrder) {
  struct Row {
    int layout, current;
    // The page already on the screen. It matters to 3x3 only, where the pages 0-8 and 7-15
    // overlap: 7 and 8 are on both, so the current channel alone cannot tell which page is meant.
    Page3x3 shown;
    // For 2x2 the page is the group of four around the current channel: 6 / 4 = 1, so it starts at
    // 4 and holds 4 to 7.
    std::vector<int> page;
  } rows[] = {
      {LAYOUT_1X1, 0, PAGE_3X3_NONE, {0}},
      {LAYOUT_1X1, 15, PAGE_3X3_NONE, {15}},
      {LAYOUT_2X2, 0, PAGE_3X3_NONE, {0, 1, 2, 3}},
      {LAYOUT_2X2, 6, PAGE_3X3_NONE, {4, 5, 6, 7}},
      {LAYOUT_2X2, 11, PAGE_3X3_NONE, {8, 9, 10, 11}},
      {LAYOUT_2X2, 12, PAGE_3X3_NONE, {12, 13, 14, 15}},
      // 3x3 from another layout: 0-8 on the first page, 9-15 on the second (pane 0 holds 7).
      {LAYOUT_3X3, 0, PAGE_3X3_NONE, Range(0, 8)},
      {LAYOUT_3X3, 8, PAGE_3X3_NONE, Range(0, 8)},
      {LAYOUT_3X3, 9, PAGE_3X3_NONE, Range(7, 15)},
      {LAYOUT_3X3, 15, PAGE_3X3_NONE, Range(7, 15)},
      // Shown again (Esc, leaving full screen): 7 and 8 keep the page they are on.
      {LAYOUT_3X3, 7, PAGE_3X3_SECOND, Range(7, 15)},
      {LAYOUT_3X3, 8, PAGE_3X3_SECOND, Range(7, 15)},
      {LAYOUT_3X3, 7, PAGE_3X3_FIRST, Range(0, 8)},
      {LAYOUT_3X3, 8, PAGE_3X3_FIRST, Range(0, 8)},
      // A channel that is not on the page shown brings its own page.
      {LAYOUT_3X3, 6, PAGE_3X3_SECOND, Range(0, 8)},
      {LAYOUT_3X3, 9, PAGE_3X3_FIRST, Range(7, 15)},
      {LAYOUT_4X4, 9, PAGE_3X3_NONE, Range(0, 15)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << Name(r.layout) << " current " << r.current << " shown " << r.shown);
    std::vector<int> page = PageChannels(r.layout, r.current, r.shown);
    EXPECT_EQ(page, r.page);
    // The expected page is read from the row's own channel list: a 3x3 page that starts with 0 is
    // the first, one that starts with 7 the second. The other layouts have no such page. front()
    // needs a list that is not empty, which each row has.
    Page3x3 want = r.layout != LAYOUT_3X3 ? PAGE_3X3_NONE : r.page.front() == 0 ? PAGE_3X3_FIRST : PAGE_3X3_SECOND;
    EXPECT_EQ(PageOf(r.layout, page), want);
  }
}

TEST(LayoutPages, PanesShareTheVideoAreaAndTheScreen) {
  // The second screen starts at 1920, so a pane that forgot its area's origin would fail: 4x4 pane
  // 5 is column 1, row 1, at 1920 + 320 = 2240 and 0 + 256.
  const PanePlace screen{0, 0, 1280, 1024}, wide{0, 0, 1600, 1200}, second{1920, 0, 1280, 1024};
  struct Row {
    int layout, pane;
    // Panes count along the rows, and the size is divided before it is multiplied. For 3x3 pane 8
    // of the 1280x1024 screen, 1280 / 3 = 426 and 1024 / 3 = 341, so it starts at 852, 682.
    PanePlace area, want;
  } rows[] = {
      {LAYOUT_1X1, 0, kVideoArea, {19, 32, 1092, 880}},
      {LAYOUT_2X2, 0, kVideoArea, {19, 32, 546, 440}},
      {LAYOUT_2X2, 3, kVideoArea, {565, 472, 546, 440}},
      {LAYOUT_3X3, 1, kVideoArea, {383, 32, 364, 293}},
      {LAYOUT_3X3, 4, kVideoArea, {383, 325, 364, 293}},
      {LAYOUT_3X3, 8, kVideoArea, {747, 618, 364, 293}},
      {LAYOUT_4X4, 0, kVideoArea, {19, 32, 273, 220}},
      {LAYOUT_4X4, 15, kVideoArea, {838, 692, 273, 220}},
      {LAYOUT_1X1, 0, screen, {0, 0, 1280, 1024}},
      {LAYOUT_2X2, 3, wide, {800, 600, 800, 600}},
      // The screen divided with integer division: the last pixels of a row stay uncovered.
      {LAYOUT_3X3, 8, screen, {852, 682, 426, 341}},
      {LAYOUT_4X4, 5, second, {2240, 256, 320, 256}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << Name(r.layout) << " pane " << r.pane << " of " << r.area.width << "x"
                                    << r.area.height);
    // The area chooses the function under test. This works because none of the screen rectangles
    // equals the video area.
    PanePlace got = r.area == kVideoArea ? WindowPane(r.layout, r.pane) : ScreenPane(r.layout, r.pane, r.area);
    EXPECT_EQ(got, r.want) << got.left << "," << got.top << " " << got.width << "x" << got.height;
  }
  // The 4x4 panes are the main window's grid.
  for (int c = 0; c < 16; ++c) {
    PanePlace p = WindowPane(LAYOUT_4X4, c);
    // Channel 6, for example, is column 2, row 1: left 19 + 546 = 565, top 32 + 220 = 252.
    EXPECT_EQ(p, (PanePlace{19 + 273 * (c % 4), 32 + 220 * (c / 4), 273, 220})) << c;
  }
}

TEST(LayoutPages, OnlyLoggedInServersAreToldAndARecordingOneIsNotToldItIsHidden) {
  ChannelFlags f;
  for (int c : {1, 5, 9, 12}) f.controlLoggedIn[c] = true;
  f.recording[9] = true;   // hidden while recording: it keeps sending its video
  f.recording[5] = true;   // shown while recording: told as any other
  struct Row {
    const char* what;
    std::vector<int> page;
    // Pairs of channel and 1 for shown or 0 for hidden, the hidden ones first. With 4 to 7 shown,
    // 1 and 12 get 0 and 5 gets 1; 9 is hidden too but is left out because it records.
    ImcCommands want;
  } rows[] = {
      {"2x2 second group", {4, 5, 6, 7}, {{1, 0}, {12, 0}, {5, 1}}},
      {"1x1 on a channel that is not logged in", {3}, {{1, 0}, {12, 0}}},
      // 5 is off this page but records: no IMC 0.
      {"3x3 second page", Range(7, 15), {{1, 0}, {9, 1}, {12, 1}}},
      {"4x4", Range(0, 15), {{1, 1}, {5, 1}, {9, 1}, {12, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(PageImc(r.page, f), r.want);
  }
  // Even with all sixteen channels shown, the commands depend on the login flags.
  EXPECT_TRUE(PageImc(Range(0, 15), ChannelFlags{}).empty()) << "nobody logged in, nobody told";
}

TEST(LayoutPages, PageButtonsStepThroughThePagesAndWrap) {
  struct Row {
    int layout, current;
    Page3x3 shown;
    // In 2x2 a step makes the first channel of the neighbouring group current, so 5 goes back to 0
    // and on to 8. In 1x1 and 4x4 it moves by one channel, and 0 goes back to 15. Rows without a
    // page expect the one a default PageStep has.
    PageStep previous, next;
  } rows[] = {
      {LAYOUT_1X1, 0, PAGE_3X3_NONE, {true, 15}, {true, 1}},
      {LAYOUT_1X1, 15, PAGE_3X3_NONE, {true, 14}, {true, 0}},
      {LAYOUT_2X2, 2, PAGE_3X3_NONE, {true, 12}, {true, 4}},
      {LAYOUT_2X2, 5, PAGE_3X3_NONE, {true, 0}, {true, 8}},
      {LAYOUT_2X2, 11, PAGE_3X3_NONE, {true, 4}, {true, 12}},
      {LAYOUT_2X2, 13, PAGE_3X3_NONE, {true, 8}, {true, 0}},
      // 3x3: both buttons go to the other page; the second page makes 7 current.
      {LAYOUT_3X3, 3, PAGE_3X3_FIRST, {true, 7, PAGE_3X3_SECOND}, {true, 7, PAGE_3X3_SECOND}},
      {LAYOUT_3X3, 8, PAGE_3X3_FIRST, {true, 7, PAGE_3X3_SECOND}, {true, 7, PAGE_3X3_SECOND}},
      {LAYOUT_3X3, 7, PAGE_3X3_SECOND, {true, 0, PAGE_3X3_FIRST}, {true, 0, PAGE_3X3_FIRST}},
      {LAYOUT_3X3, 14, PAGE_3X3_SECOND, {true, 0, PAGE_3X3_FIRST}, {true, 0, PAGE_3X3_FIRST}},
      {LAYOUT_4X4, 0, PAGE_3X3_NONE, {true, 15}, {true, 1}},
      {LAYOUT_4X4, 15, PAGE_3X3_NONE, {true, 14}, {true, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << Name(r.layout) << " current " << r.current << " shown " << r.shown);
    // Both steps start from the same state and take no channel flags, so the buttons also reach
    // pages without video.
    PageStep p = PreviousPage(r.layout, r.current, r.shown), n = NextPage(r.layout, r.current, r.shown);
    EXPECT_EQ(p.moves, r.previous.moves);
    EXPECT_EQ(p.current, r.previous.current);
    EXPECT_EQ(p.page, r.previous.page);
    EXPECT_EQ(n.moves, r.next.moves);
    EXPECT_EQ(n.current, r.next.current);
    EXPECT_EQ(n.page, r.next.page);
    // The page the step asks for holds its current channel.
    std::vector<int> page = PageChannels(r.layout, n.current, n.page);
    // The step's channel and page must work together when passed back to PageChannels. For the
    // second 3x3 page that means 7 with PAGE_3X3_SECOND, since 7 is on the first page as well.
    EXPECT_NE(std::find(page.begin(), page.end(), n.current), page.end());
  }
}

TEST(LayoutPages, AutoScanGoesOnToTheNextPageWithVideoOrStays) {
  struct Row {
    const char* what;
    int layout, current;
    Page3x3 shown;
    // A channel on both 3x3 pages counts for each, so with video on 8 alone the scan keeps
    // changing between the two.
    ChannelFlags flags;
    // A step moves when the current channel changes, even if the same panes stay up: from 10 with
    // video only there, the scan comes round to its own group and makes 8 current. From 8 nothing
    // changes, so it does not move. Without video anywhere 10 stays current and is not set back to
    // 8.
    PageStep want;
  } rows[] = {
      {"1x1: the next channel with video", LAYOUT_1X1, 3, PAGE_3X3_NONE, WithVideo({3, 12}), {true, 12}},
      {"1x1: round past 15", LAYOUT_1X1, 12, PAGE_3X3_NONE, WithVideo({3, 12}), {true, 3}},
      {"1x1: from a channel without video", LAYOUT_1X1, 5, PAGE_3X3_NONE, WithVideo({3, 12}), {true, 12}},
      {"1x1: the only channel with video stays", LAYOUT_1X1, 5, PAGE_3X3_NONE, WithVideo({5}), {false, 5}},
      {"1x1: no video anywhere", LAYOUT_1X1, 5, PAGE_3X3_NONE, ChannelFlags{}, {false, 5}},
      // Video only on channel 10: every step lands on the group 8-11 and stays there.
      {"2x2: video on 10, from 10", LAYOUT_2X2, 10, PAGE_3X3_NONE, WithVideo({10}), {true, 8}},
      {"2x2: video on 10, from 8", LAYOUT_2X2, 8, PAGE_3X3_NONE, WithVideo({10}), {false, 8}},
      {"2x2: video on 10, from 1", LAYOUT_2X2, 1, PAGE_3X3_NONE, WithVideo({10}), {true, 8}},
      {"2x2: video on 10, from 13", LAYOUT_2X2, 13, PAGE_3X3_NONE, WithVideo({10}), {true, 8}},
      {"2x2: the next group with video", LAYOUT_2X2, 8, PAGE_3X3_NONE, WithVideo({2, 10}), {true, 0}},
      {"2x2: no video anywhere", LAYOUT_2X2, 10, PAGE_3X3_NONE, ChannelFlags{}, {false, 10}},
      {"3x3: second page for video on 8", LAYOUT_3X3, 2, PAGE_3X3_FIRST, WithVideo({8}), {true, 7, PAGE_3X3_SECOND}},
      {"3x3: first page for video on 8", LAYOUT_3X3, 7, PAGE_3X3_SECOND, WithVideo({8}), {true, 0, PAGE_3X3_FIRST}},
      {"3x3: video only on the second page", LAYOUT_3X3, 7, PAGE_3X3_SECOND, WithVideo({12}),
       {false, 7, PAGE_3X3_SECOND}},
      {"3x3: video only on the first page", LAYOUT_3X3, 4, PAGE_3X3_FIRST, WithVideo({2}), {false, 4, PAGE_3X3_FIRST}},
      {"4x4: the current channel moves on", LAYOUT_4X4, 14, PAGE_3X3_NONE, WithVideo({1, 9}), {true, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PageStep s = ScanStep(r.layout, r.current, r.shown, r.flags);
    EXPECT_EQ(s.moves, r.want.moves);
    EXPECT_EQ(s.current, r.want.current);
    EXPECT_EQ(s.page, r.want.page);
  }
}

TEST(LayoutPages, ScanIntervalIsKeptToOneSecondToAnHour) {
  struct Row {
    // The limit has to apply before a 32-bit multiplication: 4294968 * 1000 is 704 more than 2^32,
    // so the wrapped result would be 704 ms. Zero is raised to one second.
    uint32_t seconds, ms;
  } rows[] = {{0, 1000}, {1, 1000}, {30, 30000}, {3600, 3600000}, {3601, 3600000},
              // Would wrap the milliseconds round to a few: a timer without a pause.
              {4294968, 3600000}, {0xFFFFFFFFu, 3600000}};
  for (const Row& r : rows) EXPECT_EQ(ScanIntervalMs(r.seconds), r.ms) << r.seconds;
}

}  // namespace
