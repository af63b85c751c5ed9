// The schedule dialog on a real X server over sixteen live lists: entries added, changed, deleted
// and refused through the controls, the grid's texts and colours, and the file OK writes.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "dialog_support.h"
#include "lists/schedule_record_dlg.h"
#include "platform/ui/app.h"
#include "platform/core/archive.h"
#include "tests/tools/test_files.h"

namespace fs = std::filesystem;
using namespace dlgtest;

namespace {

// A point of a cycle as the controls take it; -1 leaves a list without a selection.
struct Point {
  int month = 0, day = 0, weekday = 0, hour = 0, minute = 0;  // month and day from 0, as stored
};

class ScheduleDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitWindows(); }
  void SetUp() override {
    path = testfiles::Path("ScheduleRecord.lst");
    // Opening the dialog reads this file, so one left by an earlier test would replace the entries
    // that a test puts into the lists.
    fs::remove(path);
    // The dialog works on these lists directly. Tests fill owned before opening and look at it
    // afterwards, without asking the dialog.
    for (int ch = 0; ch < kScheduleChannels; ++ch) lists[size_t(ch)] = &owned[ch];
  }
  // With no file at the path, the lists keep what the test gave them. A failed ASSERT here leaves
  // this helper but not the test that called it.
  void Open(CScheduleRecordDlg& dlg) {
    ASSERT_TRUE(dlg.Create(IDD_SCHEDULE_RECORD, nullptr));
    dlg.ShowWindow(SW_SHOW);
    Pump(30);
  }
  // What the operator sets: channel (0-15), the cycle's radio (-1: none), the two points.
  static void Set(CScheduleRecordDlg& dlg, int channel, int cycle, const Point& s, const Point& e) {
    // The cycle is set before the points because it decides which of the lists are enabled. For a
    // cycle of -1 the radios are cleared one by one, since no click leaves a group without a
    // choice.
    if (channel != dlg.m_channel.GetCurSel()) Choose(dlg.m_channel, channel);
    if (cycle >= 0)
      Click(dlg.m_cycleButtons[size_t(cycle)]);
    else
      for (CRadioButton& b : dlg.m_cycleButtons) b.SetCheck(BST_UNCHECKED);
    auto pick = [](CComboBox& c, int v) {
      if (v < 0)
        c.SetCurSel(-1);
      else
        Choose(c, v);
    };
    pick(dlg.m_startMonth, s.month);
    pick(dlg.m_startDay, s.day);
    pick(dlg.m_startWeekday, s.weekday);
    pick(dlg.m_startHour, s.hour);
    pick(dlg.m_startMinute, s.minute);
    pick(dlg.m_endMonth, e.month);
    pick(dlg.m_endDay, e.day);
    pick(dlg.m_endWeekday, e.weekday);
    pick(dlg.m_endHour, e.hour);
    pick(dlg.m_endMinute, e.minute);
  }
  // Month, day, hour and minute are cut to a byte, so 200 passes but -1 would turn into 255. The
  // weekday goes through uncast, which lets a test ask for -3.
  static ScheduleEntry Entry(int channel, int cycle, const Point& s, const Point& e) {
    ScheduleEntry x;
    x.channel = BYTE(channel);
    x.cycle = cycle;
    x.startMonth = BYTE(s.month);
    x.startDay = BYTE(s.day);
    x.startWeekday = s.weekday;
    x.startHour = BYTE(s.hour);
    x.startMinute = BYTE(s.minute);
    x.endMonth = BYTE(e.month);
    x.endDay = BYTE(e.day);
    x.endWeekday = e.weekday;
    x.endHour = BYTE(e.hour);
    x.endMinute = BYTE(e.minute);
    return x;
  }
  std::vector<ScheduleEntry> Held(int channel) {
    std::vector<ScheduleEntry> out;
    owned[channel].ForEach(0, [&](const ScheduleEntry& e) { out.push_back(e); });
    return out;
  }

  CLockedScheduleList owned[kScheduleChannels];
  ScheduleListArray lists;
  std::string path;
  // Collects the texts of the message boxes. Take hands over those shown since the last Take, and
  // Queue sets the answer for a question still to come.
  MessageBoxes boxes;
};

// The arguments run from the largest unit to the smallest, with month, day and weekday counted
// from 0: DHM(4, 10, 0) is the 5th at 10:00.
Point HM(int h, int m) { return Point{0, 0, 0, h, m}; }
Point WHM(int wd, int h, int m) { return Point{0, 0, wd, h, m}; }
Point DHM(int d, int h, int m) { return Point{0, d, 0, h, m}; }
Point MDHM(int mo, int d, int h, int m) { return Point{mo, d, 0, h, m}; }

TEST_F(ScheduleDialog, EntriesAreCheckedAsTheyAreAdded) {
  // A window is valid when its start lies before its end inside one cycle; it does not wrap round.
  // Sunday 10:00 to Monday 09:00 runs from weekday 6 to weekday 0 and is refused, just as 22:00 to
  // 02:00 is for a Day. Equal points are refused too, while one minute is enough.
  struct Case {
    const char* what;
    int cycle;
    Point start, end;
    bool valid;
  } cases[] = {
      {"Day 08:30 to 08:30", CYCLE_DAY, HM(8, 30), HM(8, 30), false},
      {"Day 08:30 to 08:31", CYCLE_DAY, HM(8, 30), HM(8, 31), true},
      {"Day 22:00 to 02:00 crosses midnight", CYCLE_DAY, HM(22, 0), HM(2, 0), false},
      {"Week Sunday 10:00 to Monday 09:00", CYCLE_WEEK, WHM(6, 10, 0), WHM(0, 9, 0), false},
      {"Week Monday 23:00 to Tuesday 01:00", CYCLE_WEEK, WHM(0, 23, 0), WHM(1, 1, 0), true},
      {"Month the 5th 10:00 to the 5th 09:00", CYCLE_MONTH, DHM(4, 10, 0), DHM(4, 9, 0), false},
      {"Month the 1st to the 31st", CYCLE_MONTH, DHM(0, 0, 0), DHM(30, 23, 59), true},
      {"Year 31 December to 1 January", CYCLE_YEAR, MDHM(11, 30, 0, 0), MDHM(0, 0, 0, 0), false},
      {"Year 1 March 00:00 to 00:01", CYCLE_YEAR, MDHM(2, 0, 0, 0), MDHM(2, 0, 0, 1), true},
      // Lists without a selection give -1: no weekday, no hour of the table.
      {"Week without a start weekday", CYCLE_WEEK, WHM(-1, 10, 0), WHM(1, 9, 0), false},
      {"Day without a start hour", CYCLE_DAY, HM(-1, 10), HM(9, 0), false},
      {"no cycle chosen", -1, HM(8, 0), HM(9, 0), false},
  };
  for (const Case& c : cases) {
    // The cases share the lists. OK is not clicked in this test, so no file appears at path and
    // the next dialog opens on empty lists.
    for (auto& l : owned) l.RemoveAll();
    CScheduleRecordDlg dlg(lists, path);
    Open(dlg);
    Set(dlg, 1, c.cycle, c.start, c.end);
    ClickItem(dlg, IDC_SCHEDULE_ADD);
    Pump(20);
    EXPECT_EQ(owned[1].m_count, c.valid ? 1u : 0u) << c.what;
    // GetRows counts the header row, so one entry makes two rows.
    EXPECT_EQ(dlg.m_grid.GetRows(), c.valid ? 2 : 1) << c.what;
    EXPECT_EQ(boxes.Take(), c.valid ? std::vector<std::string>{} : std::vector<std::string>{kInvalidScheduleMessage})
        << c.what;
    if (c.valid) {
      ScheduleEntry held;
      owned[1].GetAt(0, &held);
      // The fields its cycle does not use hold 0.
      Point s = c.start, e = c.end;
      if (c.cycle != CYCLE_YEAR) s.month = e.month = 0;
      if (c.cycle != CYCLE_YEAR && c.cycle != CYCLE_MONTH) s.day = e.day = 0;
      if (c.cycle != CYCLE_WEEK) s.weekday = e.weekday = 0;
      EXPECT_EQ(held, Entry(1, c.cycle, s, e)) << c.what;
    }
  }
}

TEST_F(ScheduleDialog, TheSameWindowTwiceOnlyOnAnotherChannel) {
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  // The first window is stored, the second is refused as a duplicate on channel 0, and the third
  // is stored because channel 1 is compared with its own list. That leaves one message for three
  // clicks.
  for (int ch : {0, 0, 1}) {
    Set(dlg, ch, CYCLE_DAY, HM(8, 0), HM(9, 0));
    ClickItem(dlg, IDC_SCHEDULE_ADD);
  }
  Pump(20);
  EXPECT_EQ(owned[0].m_count, 1u);
  EXPECT_EQ(owned[1].m_count, 1u);
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{kInvalidScheduleMessage});
}

TEST_F(ScheduleDialog, GridTextsAfterAddAndAfterARebuild) {
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  Set(dlg, 2, CYCLE_DAY, HM(9, 5), HM(10, 0));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  // Shown one higher than set: month 2 and day 4 appear as 03 Month 05 Day.
  Set(dlg, 2, CYCLE_YEAR, MDHM(2, 4, 7, 0), MDHM(2, 5, 8, 30));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  Set(dlg, 2, CYCLE_WEEK, WHM(0, 23, 0), WHM(1, 1, 0));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  // The end hour 9 is earlier than the start hour 10, but the end day is later, and the day
  // decides first.
  Set(dlg, 2, CYCLE_MONTH, DHM(4, 10, 0), DHM(6, 9, 0));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  using R = std::vector<std::string>;
  // Right after Add the Day, Month and Year points start with a blank.
  EXPECT_EQ(Row(dlg.m_grid, 0), (R{"No", "Cycle", "Start", "End"}));
  EXPECT_EQ(Row(dlg.m_grid, 1), (R{"1", "Day", " 09:05", " 10:00"}));
  EXPECT_EQ(Row(dlg.m_grid, 2), (R{"2", "Year", " 03 Month 05 Day 07:00", " 03 Month 06 Day 08:30"}));
  EXPECT_EQ(Row(dlg.m_grid, 3), (R{"3", "Week", "Mon 23:00", "Tue 01:00"}));
  EXPECT_EQ(Row(dlg.m_grid, 4), (R{"4", "Month", " 05 Day 10:00", " 07 Day 09:00"}));
  // The rebuild makes the texts afresh from the list, without the leading blank. The Week row had
  // none, so it is not compared again.
  dlg.RefreshGrid();
  EXPECT_EQ(Row(dlg.m_grid, 1), (R{"1", "Day", "09:05", "10:00"}));
  EXPECT_EQ(Row(dlg.m_grid, 2), (R{"2", "Year", "03 Month 05 Day 07:00", "03 Month 06 Day 08:30"}));
  EXPECT_EQ(Row(dlg.m_grid, 4), (R{"4", "Month", "05 Day 10:00", "07 Day 09:00"}));
  // The controls show the last entry, its cycle's lists enabled.
  EXPECT_EQ(dlg.m_cycleButtons[CYCLE_MONTH].GetCheck(), BST_CHECKED);
  EXPECT_EQ(dlg.m_startDay.GetCurSel(), 4);
  EXPECT_TRUE(dlg.m_startDay.IsWindowEnabled());
  EXPECT_FALSE(dlg.m_startMonth.IsWindowEnabled());
  EXPECT_FALSE(dlg.m_startWeekday.IsWindowEnabled());
  // The last entry's row is also the current one, which is the row that Update and Delete act on.
  EXPECT_EQ(dlg.m_grid.GetRow(), 4);
}

TEST_F(ScheduleDialog, OpeningHighlightsTheFirstRowAndAClickLoadsARow) {
  owned[0].AddTail(Entry(0, CYCLE_DAY, HM(8, 0), HM(9, 0)));
  owned[0].AddTail(Entry(0, CYCLE_WEEK, WHM(2, 6, 15), WHM(4, 18, 45)));
  owned[0].AddTail(Entry(0, CYCLE_DAY, HM(20, 0), HM(21, 0)));
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  // The colour calls answer for the grid's current cell, so this moves it to column 2 of the row
  // asked for. Moving it from code does not load that row into the controls; a click does.
  auto colours = [&](long row) {
    dlg.m_grid.SetRow(row);
    dlg.m_grid.SetCol(2);
    return std::make_pair(dlg.m_grid.GetCellBackColor(), dlg.m_grid.GetCellForeColor());
  };
  // Row 1 dark (RGB(1,1,1), not the grid's own colour), the others white; the controls show the last.
  EXPECT_EQ(colours(1), std::make_pair(RGB(1, 1, 1), RGB(255, 255, 255)));
  EXPECT_EQ(colours(2), std::make_pair(RGB(255, 255, 255), RGB(1, 1, 1)));
  // Hour 20 belongs to the third entry, although the highlight is on the first row.
  EXPECT_EQ(dlg.m_startHour.GetCurSel(), 20);
  // On the screen as well.
  dlg.m_grid.SetRow(0);
  Pump(30);
  const QImage shot = dlg.m_grid.Widget()->grab().toImage();
  // GetCellLeft and GetCellTop also answer for the current cell, so row 1 has to be current again
  // before they are called.
  dlg.m_grid.SetRow(1);
  dlg.m_grid.SetCol(2);
  const int dx = dlg.m_grid.GetLogPixelsX(), dy = dlg.m_grid.GetLogPixelsY();
  // The grid gives positions in twips, 1440 to the inch. At 96 dots per inch 15 twips make one
  // pixel, so a cell at 1500 twips starts at pixel 100. The 3 and 2 added move the point off the
  // cell's edge.
  const QPoint inRow1(int(dlg.m_grid.GetCellLeft() * dx / 1440) + 3, int(dlg.m_grid.GetCellTop() * dy / 1440) + 2);
  // The mask drops the alpha byte. Red, green and blue are equal here, so their order does not
  // matter.
  EXPECT_EQ(shot.pixel(inRow1) & 0xFFFFFF, 0x010101u);

  // Row 2 is the Week entry. The click loads it into the controls and moves the highlight, so row
  // 1 must turn white again.
  ClickCell(dlg.m_grid, 2, 1);
  EXPECT_EQ(dlg.m_cycleButtons[CYCLE_WEEK].GetCheck(), BST_CHECKED);
  EXPECT_EQ(dlg.m_cycleButtons[CYCLE_DAY].GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(dlg.m_startWeekday.GetCurSel(), 2);
  EXPECT_EQ(dlg.m_endWeekday.GetCurSel(), 4);
  EXPECT_EQ(dlg.m_startMinute.GetCurSel(), 15);
  EXPECT_EQ(dlg.m_endHour.GetCurSel(), 18);
  EXPECT_EQ(dlg.m_startMonth.GetCurSel(), 0);  // unused, shown as its 0
  EXPECT_TRUE(dlg.m_startWeekday.IsWindowEnabled());
  EXPECT_EQ(colours(2).first, RGB(1, 1, 1));
  EXPECT_EQ(colours(1).first, RGB(255, 255, 255));
}

TEST_F(ScheduleDialog, UpdateAndDelete) {
  owned[3].AddTail(Entry(3, CYCLE_DAY, HM(8, 0), HM(9, 0)));
  owned[3].AddTail(Entry(3, CYCLE_DAY, HM(10, 0), HM(11, 0)));
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  // The grid shows one channel at a time, so channel 3 must be chosen before its rows can be
  // clicked.
  Choose(dlg.m_channel, 3);
  ClickCell(dlg.m_grid, 1, 1);
  ClickItem(dlg, IDC_SCHEDULE_UPDATE);  // unchanged: a duplicate of itself
  Pump(20);
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{kInvalidScheduleMessage});
  // The refused update left row 1 current, so changing the end to 09:30 and clicking again stores
  // into that same entry.
  Choose(dlg.m_endMinute, 30);
  ClickItem(dlg, IDC_SCHEDULE_UPDATE);
  EXPECT_EQ(Held(3)[0], Entry(3, CYCLE_DAY, HM(8, 0), HM(9, 30)));
  EXPECT_EQ(Row(dlg.m_grid, 1), (std::vector<std::string>{"1", "Day", " 08:00", " 09:30"}));
  // Deleting the first entry moves the second up to index 0, and the grid is left with the header
  // and one row.
  ClickItem(dlg, IDC_SCHEDULE_DELETE);
  EXPECT_EQ(Held(3), std::vector<ScheduleEntry>{Entry(3, CYCLE_DAY, HM(10, 0), HM(11, 0))});
  EXPECT_EQ(dlg.m_grid.GetRows(), 2);
  ClickItem(dlg, IDC_SCHEDULE_DELETE);  // the row left current by the rebuild
  EXPECT_TRUE(Held(3).empty());
  // With only the header row, Update and Delete do nothing.
  EXPECT_EQ(dlg.m_grid.GetRow(), 0);
  // Row 0 is the header and stands for no entry. Both buttons must return without touching the
  // list and without a message.
  ClickItem(dlg, IDC_SCHEDULE_UPDATE);
  ClickItem(dlg, IDC_SCHEDULE_DELETE);
  Pump(20);
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_TRUE(Held(3).empty());
}

TEST_F(ScheduleDialog, ValuesOutsideTheirTablesShowAsQuestionMarks) {
  // These entries go straight into the list, past the checks of Add, as the dialog itself would
  // refuse them.
  ScheduleEntry odd = Entry(0, 7, HM(8, 0), HM(9, 0));
  ScheduleEntry week = Entry(0, CYCLE_WEEK, WHM(9, 8, 0), WHM(-3, 9, 0));
  ScheduleEntry year = Entry(0, CYCLE_YEAR, MDHM(40, 200, 30, 99), MDHM(1, 1, 1, 1));
  owned[0].AddTail(odd);
  owned[0].AddTail(week);
  owned[0].AddTail(year);
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  using R = std::vector<std::string>;
  // With an unknown cycle there is no telling which fields make up a point, so the whole point
  // becomes one question mark. With a known cycle each bad part is replaced by itself and the good
  // parts stay readable.
  EXPECT_EQ(Row(dlg.m_grid, 1), (R{"1", "?", "?", "?"}));
  EXPECT_EQ(Row(dlg.m_grid, 2), (R{"2", "Week", "? 08:00", "? 09:00"}));
  EXPECT_EQ(Row(dlg.m_grid, 3), (R{"3", "Year", "? Month ? Day ?:?", "02 Month 02 Day 01:01"}));
  // Loaded into the controls, they select nothing there, and cannot be stored back.
  ClickCell(dlg.m_grid, 2, 1);
  EXPECT_EQ(dlg.m_startWeekday.GetCurSel(), CB_ERR);
  // The start weekday has no selection, so the update is refused like an entry with a missing
  // weekday. Together with the Add below, made without a cycle, this gives the two messages
  // expected at the end.
  ClickItem(dlg, IDC_SCHEDULE_UPDATE);
  ClickCell(dlg.m_grid, 1, 1);
  for (const CRadioButton& b : dlg.m_cycleButtons) EXPECT_EQ(b.GetCheck(), BST_UNCHECKED);
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  Pump(20);
  EXPECT_EQ(boxes.Take(), (R{kInvalidScheduleMessage, kInvalidScheduleMessage}));
  EXPECT_EQ(Held(0), (std::vector<ScheduleEntry>{odd, week, year}));
}

// The file as its format table lays it out, from the entries.
testfiles::Bytes FileBytes(const std::vector<ScheduleEntry>& entries) {
  testfiles::Bytes b;
  // Writes four bytes, low byte first: 3 becomes 03 00 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  u32(uint32_t(entries.size()));
  for (const ScheduleEntry& e : entries) {
    u32(uint32_t(e.cycle));
    b.push_back(e.channel);
    u32(uint32_t(e.endWeekday));
    b.insert(b.end(), {e.endDay, e.endHour, e.endMinute, e.endMonth, e.startDay, e.startHour, e.startMinute,
                       e.startMonth});
    u32(uint32_t(e.startWeekday));
  }
  return b;
}

TEST_F(ScheduleDialog, OkWritesTheFileByteForByte) {
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  // Channel 2's entries are added before channel 0's, so the file's order has to come from the
  // channels and not from the order of the clicks.
  Set(dlg, 2, CYCLE_WEEK, WHM(1, 6, 30), WHM(5, 22, 15));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  Set(dlg, 2, CYCLE_YEAR, MDHM(10, 20, 1, 2), MDHM(11, 30, 23, 59));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  Set(dlg, 0, CYCLE_DAY, HM(0, 0), HM(23, 59));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  ClickItem(dlg, IDOK);
  // OK hides the dialog, and the object lives on until the test ends.
  EXPECT_FALSE(dlg.IsWindowVisible());
  const testfiles::Bytes written = testfiles::ReadBytes(path);
  ASSERT_EQ(written.size(), 67u);  // 4 + 3 x 21: channel 0's entry first, then channel 2's in order
  EXPECT_EQ(written, FileBytes({Entry(0, CYCLE_DAY, HM(0, 0), HM(23, 59)),
                                Entry(2, CYCLE_WEEK, WHM(1, 6, 30), WHM(5, 22, 15)),
                                Entry(2, CYCLE_YEAR, MDHM(10, 20, 1, 2), MDHM(11, 30, 23, 59))}));
  EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(ScheduleDialog, CancelKeepsTheEditsUntilTheNextOpeningReadsTheFile) {
  owned[4].AddTail(Entry(4, CYCLE_DAY, HM(1, 0), HM(2, 0)));
  {
    CScheduleRecordDlg dlg(lists, path);
    Open(dlg);
    ClickItem(dlg, IDOK);  // the file holds channel 4's one entry
  }
  {
    CScheduleRecordDlg dlg(lists, path);
    Open(dlg);
    Set(dlg, 4, CYCLE_DAY, HM(3, 0), HM(4, 0));
    // This goes into the live list at once. Cancel does not take it back; it just leaves the file
    // unwritten.
    ClickItem(dlg, IDC_SCHEDULE_ADD);
    ClickItem(dlg, IDCANCEL);
    EXPECT_FALSE(dlg.IsWindowVisible());
  }
  EXPECT_EQ(owned[4].m_count, 2u);  // the channel goes on with it
  EXPECT_EQ(testfiles::ReadBytes(path).size(), 4u + 21u);
  {
    // Opening is enough here: it reads the file and replaces the list, so the entry from 03:00 to
    // 04:00 disappears.
    CScheduleRecordDlg dlg(lists, path);
    Open(dlg);
  }
  EXPECT_EQ(Held(4), std::vector<ScheduleEntry>{Entry(4, CYCLE_DAY, HM(1, 0), HM(2, 0))});
}

TEST_F(ScheduleDialog, OkThatCannotWriteTellsAndKeepsTheEdits) {
  // The folder does not exist, so the file cannot be created. At the opening this counts as a
  // missing file and brings no message, which leaves the one from OK.
  const std::string unwritable = testfiles::Path("no-such-folder/ScheduleRecord.lst");
  CScheduleRecordDlg dlg(lists, unwritable);
  Open(dlg);
  Set(dlg, 5, CYCLE_DAY, HM(3, 0), HM(4, 0));
  ClickItem(dlg, IDC_SCHEDULE_ADD);
  ClickItem(dlg, IDOK);
  Pump(20);
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{kScheduleNotSavedMessage});
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_EQ(owned[5].m_count, 1u);
  EXPECT_EQ(dlg.m_grid.GetRows(), 2);
}

TEST_F(ScheduleDialog, ADamagedFileIsNeverOverwritten) {
  // A count of 9, one whole record of channel 6, then 3 bytes.
  testfiles::Bytes damaged = FileBytes({Entry(6, CYCLE_DAY, HM(1, 0), HM(2, 0))});
  // Changes the low byte of the count from 1 to 9. With the 3 bytes added below, the file ends
  // inside its second record.
  damaged[0] = 9;
  damaged.insert(damaged.end(), {1, 2, 3});
  testfiles::WriteBytes(path, damaged);
  owned[4].AddTail(Entry(4, CYCLE_DAY, HM(5, 0), HM(6, 0)));
  CScheduleRecordDlg dlg(lists, path);
  Open(dlg);
  // Told at the opening; the lists hold what the file held before the damage.
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{kScheduleFileDamagedMessage});
  EXPECT_EQ(Held(6), std::vector<ScheduleEntry>{Entry(6, CYCLE_DAY, HM(1, 0), HM(2, 0))});
  // The count could be read, so the lists were replaced, including that of channel 4, for which
  // the file has no record.
  EXPECT_EQ(owned[4].m_count, 0u);
  // The answer is queued before the click because the question comes up while OK is being handled.
  // No keeps the dialog open and the file as it was.
  boxes.Queue(QMessageBox::No);
  ClickItem(dlg, IDOK);
  Pump(20);
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{kScheduleFileInTheWayQuestion});
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_EQ(testfiles::ReadBytes(path), damaged);
  // Yes moves the damaged file to its new name first and then saves, so its bytes are still there
  // whatever the save writes.
  boxes.Queue(QMessageBox::Yes);
  ClickItem(dlg, IDOK);
  Pump(20);
  CString kept;
  kept.Format(kScheduleFileKeptMessage, (path + ".damaged").c_str());
  EXPECT_EQ(boxes.Take(), (std::vector<std::string>{kScheduleFileInTheWayQuestion, kept.str()}));
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_EQ(testfiles::ReadBytes(path + ".damaged"), damaged);
  // Channel 4's entry is missing here because the opening had already dropped it from the lists.
  EXPECT_EQ(testfiles::ReadBytes(path), FileBytes({Entry(6, CYCLE_DAY, HM(1, 0), HM(2, 0))}));
}

}  // namespace
