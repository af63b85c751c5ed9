// The Sensor, Motion Detection and Motion Tracking pages: their grids against the list files they
// load when the sheet is built and save by OK, edited by clicks on the cells; the Enabled switch;
// values without a name in the choice tables.
#include <QApplication>
#include <filesystem>
#include <fstream>

#include "tests/lists/dialog_support.h"
#include "tests/panels/setup/setup_support.h"

using namespace setuptest;

namespace {

// Reads a list file as raw bytes, past its loader. A file that cannot be opened gives an empty
// vector, so the callers assert the size before they slice it.
std::vector<uint8_t> FileBytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Gives each test list files that differ from the host's tables in memory, so the contents of a
// grid tell which of the two the sheet took them from.
class AlarmPages : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // What the files hold before the sheet is built.
    for (auto& e : host_.sensor) e = SensorListEntry{};
    // The fields are setup, input, output and record time, the last three as indexes into the
    // choices. Here 1, 2, 1, 3 shows as "On", "3", "2", "60" in row 3, because channel index 2
    // lies one row below the header row.
    host_.sensor[2] = {1, 2, 1, 3};
    host_.sensor[15] = {0, 7, 3, 1};
    host_.motionDetection[0] = {1, 2};
    host_.motionTracking[6] = {1, 1};
    // In the order sensor, motion detection, motion tracking: only motion detection is stored
    // switched off.
    host_.switches = {1, 0, 1};
    for (AlarmKind k : {ALARM_SENSOR, ALARM_MOTION_DETECTION, ALARM_MOTION_TRACKING})
      ASSERT_TRUE(host_.SaveAlarmList(k));
    // The tables as the sheet must not show them: it loads the files.
    for (auto& e : host_.sensor) e = {1, 0, 0, 0};
    for (auto& e : host_.motionDetection) e = {0, 3};
    for (auto& e : host_.motionTracking) e = {0, 3};
    host_.switches = {0, 1, 0};
    // Drops whatever the saving above recorded, so a test that reads the saves sees only what its
    // own sheet did.
    host_.saves.clear();
  }
  // Any tab other than 2 and 3 gives the motion tracking page, so callers pass 2, 3 or 4.
  static CAlarmSetupPage& Page(CSetupDlg& s, int tab) {
    if (tab == 2) return s.m_sensor;
    if (tab == 3) return s.m_motionDetection;
    return s.m_motionTracking;
  }
  // The rectangle of the current cell, in pixels of the grid.
  static QRect CellPixels(CMSFlexGrid& g, long row, long col) {
    // The cell measures are those of the current cell, so the wanted cell is made current first.
    // The grid's current cell stays moved afterwards.
    g.SetRow(row);
    g.SetCol(col);
    const int dx = g.GetLogPixelsX(), dy = g.GetLogPixelsY();
    // The grid measures in twips, 1440 to the inch. At 96 pixels per inch a column of 1200 twips
    // is 80 pixels wide and a row of 300 twips is 20 pixels high.
    return QRect(int(g.GetCellLeft() * dx / 1440), int(g.GetCellTop() * dy / 1440), int(g.GetCellWidth() * dx / 1440),
                 int(g.GetCellHeight() * dy / 1440));
  }
};

TEST_F(AlarmPages, EachGridShowsItsFileInItsColumns) {
  const struct {
    int tab;
    const char* title;
    std::vector<std::string> header;
    std::vector<long> twips;
    std::vector<std::vector<std::string>> rows;  // rows 1, 3 and 16
    bool enabled;
  } cases[] = {
      {2,
       "Sensor",
       {"Channel", "Setup", "Sensor", "Output", "Record Time"},
       {1200, 1700, 1700, 1700, 1700},
       {{"1", "Off", "None", "None", "5"}, {"3", "On", "3", "2", "60"}, {"16", "Off", "8", "4", "15"}},
       true},
      {3,
       "Motion Detection",
       {"Channel", "Setup", "Record Time"},
       {1200, 3550, 3550},
       {{"1", "On", "30"}, {"3", "Off", "5"}, {"16", "Off", "5"}},
       false},
      {4,
       "Motion Tracking",
       {"Channel", "Setup", "Record Time"},
       {1200, 3550, 3550},
       {{"1", "Off", "5"}, {"3", "Off", "5"}, {"16", "Off", "5"}},
       true},
  };
  {
    CSetupDlg sheet(&host_);
    // Checked before Run, so building the sheet alone must load the three lists, each once and in
    // this order.
    EXPECT_EQ(host_.loads, (std::vector<int>{ALARM_SENSOR, ALARM_MOTION_DETECTION, ALARM_MOTION_TRACKING}));
    Run(
        sheet,
        [&] {
          for (const auto& c : cases) {
            SCOPED_TRACE(c.title);
            ClickTab(sheet, c.tab);
            CAlarmSetupPage& page = Page(sheet, c.tab);
            EXPECT_EQ(page.GetTitle(), c.title);
            CAlarmComboGrid& g = page.Grid();
            // One header row and 16 channels, so channel index n is found in row n + 1.
            ASSERT_EQ(g.GetRows(), 17);
            ASSERT_EQ(g.GetCols(), long(c.header.size()));
            EXPECT_EQ(dlgtest::Row(g, 0), c.header);
            EXPECT_EQ(dlgtest::Row(g, 1), c.rows[0]);
            EXPECT_EQ(dlgtest::Row(g, 3), c.rows[1]);
            EXPECT_EQ(dlgtest::Row(g, 16), c.rows[2]);
            for (long col = 0; col < g.GetCols(); ++col) EXPECT_EQ(g.GetColWidth(col), c.twips[size_t(col)]) << col;
            for (long row = 0; row < 17; ++row) {
              EXPECT_EQ(g.GetRowHeight(row), 300) << row;
              for (long col = 0; col < g.GetCols(); ++col) {
                // The alignment is also read from the current cell, so the loop has to visit each
                // cell.
                g.SetRow(row);
                g.SetCol(col);
                EXPECT_EQ(g.GetCellAlignment(), flexAlignCenterCenter) << row << "," << col;
              }
            }
            EXPECT_EQ(Checked(&page, IDC_ALARM_ENABLED), c.enabled);
            // The grid is enabled only with its alarm kind. Motion detection is stored off, so its
            // grid is disabled here and yet shows its rows.
            EXPECT_EQ(g.IsWindowEnabled(), c.enabled);
            // Every row in view: the lists fit over any cell.
            EXPECT_TRUE(g.Widget()->rect().contains(CellPixels(g, 16, g.GetCols() - 1)));
          }
        },
        IDCANCEL);
  }
  // Cancelled, no grid saved its table.
  EXPECT_TRUE(host_.saves.empty());
}

TEST_F(AlarmPages, AClickedCellShowsItsListOverItAndAChoiceGoesIntoTheTable) {
  // The first three cases edit the same channel one after another, taking it from {1, 2, 1, 3} to
  // {1, 8, 4, 0}; the checks after the sheet has closed look for that result, so changing one of
  // these cases changes them too.
  const struct {
    int tab;
    long row, col;
    int before;  // the list's selection when it comes up
    int choose;
    std::string shown;
    // Returns the edited field widened to one type, so that a single comparison serves fields of
    // both kinds of table.
    std::function<int64_t(const AlarmTable&)> field;
  } cases[] = {
      {2, 3, 3, 1, 4, "None", [](const AlarmTable& t) { return t.sensor[2].output; }},
      {2, 3, 2, 2, 8, "None", [](const AlarmTable& t) { return t.sensor[2].input; }},
      {2, 3, 4, 3, 0, "5", [](const AlarmTable& t) { return t.sensor[2].recordTime; }},
      {2, 9, 4, 0, 3, "60", [](const AlarmTable& t) { return t.sensor[8].recordTime; }},
      {2, 1, 1, 0, 1, "On", [](const AlarmTable& t) { return t.sensor[0].setup; }},
      {3, 1, 2, 2, 1, "15", [](const AlarmTable& t) { return t.motion[0].recordTime; }},
      {4, 7, 1, 1, 0, "Off", [](const AlarmTable& t) { return t.motion[6].setup; }},
      {4, 16, 2, 0, 3, "60", [](const AlarmTable& t) { return t.motion[15].recordTime; }},
  };
  // Copied before the sheet is built, so the comparison in the loop would also notice if loading
  // the files changed these fields in the host's tables.
  const FakeHost before = host_;
  {
    CSetupDlg sheet(&host_);
    // The file has motion detection switched off. This is set after the constructor has loaded the
    // table, which would otherwise overwrite it, and before the page is shown.
    sheet.m_motionDetection.Grid().Table().on = 1;  // so its grid takes clicks
    Run(sheet, [&] {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tab) + ": " + std::to_string(c.row) + "," + std::to_string(c.col));
        ClickTab(sheet, c.tab);
        CAlarmComboGrid& g = Page(sheet, c.tab).Grid();
        dlgtest::ClickCell(g, c.row, c.col);
        Pump(20);
        CComboBox& list = g.List(c.col);
        ASSERT_TRUE(list.IsWindowVisible());
        // The lists are numbered by grid column from 1, as column 0 holds the channel numbers and
        // has no list.
        for (long other = 1; other <= g.EditableColumns(); ++other)
          if (other != c.col) {
            EXPECT_FALSE(g.List(other).IsWindowVisible()) << other;
          }
        EXPECT_EQ(list.Widget()->geometry(), CellPixels(g, c.row, c.col));
        EXPECT_EQ(list.GetCurSel(), c.before);
        Choose(list, c.choose);
        EXPECT_FALSE(list.IsWindowVisible());
        // In the sheet's table; the main dialog's keeps what is in force until OK.
        EXPECT_EQ(c.field(g.Table()), c.choose);
        EXPECT_EQ(c.field(host_.Held(g.Kind())), c.field(before.Held(g.Kind())));
        EXPECT_EQ(g.GetTextMatrix(c.row, c.col), c.shown.c_str());
      }
      // A click on a fixed cell shows no list.
      CAlarmComboGrid& g = sheet.m_sensor.Grid();
      ClickTab(sheet, 2);
      dlgtest::ClickCell(g, 5, 0);
      Pump(20);
      for (long col = 1; col <= g.EditableColumns(); ++col) EXPECT_FALSE(g.List(col).IsWindowVisible());
      // Row 0 holds the headings, so a click there must not bring up the list of column 2 either.
      dlgtest::ClickCell(g, 0, 2);
      Pump(20);
      for (long col = 1; col <= g.EditableColumns(); ++col) EXPECT_FALSE(g.List(col).IsWindowVisible());
    });
  }
  // Closed by OK, the main dialog's tables and the files hold the choices; a new sheet shows them.
  EXPECT_EQ(host_.sensor[2], (SensorListEntry{1, 8, 4, 0}));
  EXPECT_EQ(host_.motionTracking[15], (MotionListEntry{0, 3}));
  SensorListEntry sensor[16];
  DWORD on = 0;
  ASSERT_EQ(LoadSensorList(kSensorListFileName, &on, sensor), ListLoad::Loaded);
  EXPECT_EQ(sensor[2], (SensorListEntry{1, 8, 4, 0}));
  EXPECT_EQ(sensor[8].recordTime, 3);
  EXPECT_EQ(sensor[0].setup, 1u);
  MotionListEntry tracking[16];
  ASSERT_EQ(LoadMotionList(kMotionTrackingListFileName, &on, tracking), ListLoad::Loaded);
  // Only the setup was chosen for this channel, so its record time is still the 1 from the file.
  EXPECT_EQ(tracking[6], (MotionListEntry{0, 1}));
  EXPECT_EQ(tracking[15], (MotionListEntry{0, 3}));
  CSetupDlg again(&host_);
  Run(
      again,
      [&] {
        ClickTab(again, 4);
        EXPECT_EQ(again.m_motionTracking.Grid().GetTextMatrix(7, 1), "Off");
        EXPECT_EQ(again.m_motionTracking.Grid().GetTextMatrix(16, 2), "60");
      },
      IDCANCEL);
}

TEST_F(AlarmPages, AValueWithoutANameShowsAsUnknownAndIsKept) {
  {
    CSetupDlg sheet(&host_);
    // In the tables once the sheet has loaded them.
    sheet.m_sensor.Grid().Table().sensor[4] = {2, 9, 200, 7};
    sheet.m_motionTracking.Grid().Table().motion[1] = {5, 9};
    Run(
        sheet,
        [&] {
          ClickTab(sheet, 2);
          CAlarmComboGrid& g = sheet.m_sensor.Grid();
          EXPECT_EQ(dlgtest::Row(g, 5), (std::vector<std::string>{"5", "?", "?", "?", "?"}));
          // Every list is brought up and left without a choice. Having no selection, it must not
          // write CB_ERR or a default into the table when the next cell is clicked or the sheet
          // closes.
          for (long col = 1; col <= 4; ++col) {
            dlgtest::ClickCell(g, 5, col);
            Pump(20);
            ASSERT_TRUE(g.List(col).IsWindowVisible()) << col;
            EXPECT_EQ(g.List(col).GetCurSel(), CB_ERR) << col;
          }
          ClickTab(sheet, 4);
          EXPECT_EQ(dlgtest::Row(sheet.m_motionTracking.Grid(), 2), (std::vector<std::string>{"2", "?", "?"}));
        });
  }
  EXPECT_EQ(host_.sensor[4], (SensorListEntry{2, 9, 200, 7}));
  // Saved as they were: the loader of the files refuses such entries, the bytes say what is there.
  const std::vector<uint8_t> sensorFile = FileBytes(kSensorListFileName);
  ASSERT_EQ(sensorFile.size(), kSensorListFileSize);
  // The file starts with the 4 byte switch, followed by 8 bytes per channel, so channel index 4
  // takes bytes 36 to 43. They hold the setup in four bytes, lowest first, then input, output and
  // record time in one byte each, and a zero.
  const std::vector<uint8_t> entry(sensorFile.begin() + 4 + 4 * 8, sensorFile.begin() + 4 + 5 * 8);
  EXPECT_EQ(entry, (std::vector<uint8_t>{2, 0, 0, 0, 9, 200, 7, 0}));
  const std::vector<uint8_t> tracking = FileBytes(kMotionTrackingListFileName);
  ASSERT_EQ(tracking.size(), kMotionListFileSize);
  // Motion entries take 6 bytes, so channel index 1 starts at 4 + 6 = 10: four bytes of setup, the
  // record time and a zero.
  EXPECT_EQ(std::vector<uint8_t>(tracking.begin() + 10, tracking.begin() + 16),
            (std::vector<uint8_t>{5, 0, 0, 0, 9, 0}));
}

TEST_F(AlarmPages, EnabledSwitchesTheAlarmKindAndTheGridWithIt) {
  {
    CSetupDlg sheet(&host_);
    Run(sheet, [&] {
      ClickTab(sheet, 3);
      CAlarmSetupPage& page = sheet.m_motionDetection;
      CAlarmComboGrid& g = page.Grid();
      EXPECT_FALSE(Checked(&page, IDC_ALARM_ENABLED));
      // Unticked: a click shows no list, and the texts stay.
      dlgtest::ClickCell(g, 1, 1);
      Pump(20);
      EXPECT_FALSE(g.List(1).IsWindowVisible());
      EXPECT_EQ(dlgtest::Row(g, 1), (std::vector<std::string>{"1", "On", "30"}));
      ClickItem(&page, IDC_ALARM_ENABLED);
      EXPECT_EQ(g.Table().on, 1u);
      EXPECT_TRUE(g.IsWindowEnabled());
      dlgtest::ClickCell(g, 1, 1);
      Pump(20);
      EXPECT_TRUE(g.List(1).IsWindowVisible());
      // The sensor list is stored switched on, so this click tries the opposite direction.
      ClickTab(sheet, 2);
      ClickItem(&sheet.m_sensor, IDC_ALARM_ENABLED);
      EXPECT_EQ(sheet.m_sensor.Grid().Table().on, 0u);
      EXPECT_FALSE(sheet.m_sensor.Grid().IsWindowEnabled());
    });
  }
  // 7 is neither state of the switch, so a load that left the variable alone would fail the check.
  DWORD on = 7;
  MotionListEntry e[16];
  LoadMotionList(kMotionDetectionListFileName, &on, e);
  EXPECT_EQ(on, 1u);
  SensorListEntry s[16];
  // The variable still holds 1 from the list before, so here too an untouched value would be
  // noticed.
  LoadSensorList(kSensorListFileName, &on, s);
  EXPECT_EQ(on, 0u);
}

TEST_F(AlarmPages, UntickingMotionTrackingChangesOnlyTheSwitch) {
  CSetupDlg sheet(&host_);
  Run(sheet, [&] {
    ClickTab(sheet, 4);
    CAlarmSetupPage& page = sheet.m_motionTracking;
    CAlarmComboGrid& g = page.Grid();
    // Channel 3's setup list comes up (Off) and is left; then channel 7's record time is clicked.
    dlgtest::ClickCell(g, 3, 1);
    Pump(20);
    EXPECT_EQ(g.List(1).GetCurSel(), 0);
    dlgtest::ClickCell(g, 7, 2);
    Pump(20);
    // The current row is now channel 7, whose setup is On, while the setup list was last seen at
    // Off for channel 3. If unticking wrote that selection into the current row, channel 7 would
    // turn Off, which the row check below would catch.
    EXPECT_EQ(g.GetRow(), 7);
    ClickItem(&page, IDC_ALARM_ENABLED);
    EXPECT_EQ(g.Table().on, 0u);
    EXPECT_FALSE(g.IsWindowEnabled());
    // The record time list was up for channel 7, so unticking has to hide it as well as disable
    // the grid.
    for (long col = 1; col <= 2; ++col) EXPECT_FALSE(g.List(col).IsWindowVisible());
    EXPECT_EQ(dlgtest::Row(g, 7), (std::vector<std::string>{"7", "On", "15"}));
  });
  // The host's table held {0, 3} for every channel before the sheet was built, so these two values
  // show that OK handed over the sheet's table, loaded from the file and otherwise unchanged.
  EXPECT_EQ(host_.motionTracking[6], (MotionListEntry{1, 1}));
  EXPECT_EQ(host_.motionTracking[2], (MotionListEntry{0, 0}));
}

// Unticked before any cell was clicked (the current row is the header row): nothing but the switch.
TEST_F(AlarmPages, UntickingMotionTrackingBeforeAnyClick) {
  CSetupDlg sheet(&host_);
  MotionListEntry before[16];
  Run(sheet, [&] {
    ClickTab(sheet, 4);
    CAlarmSetupPage& page = sheet.m_motionTracking;
    CAlarmComboGrid& g = page.Grid();
    // Copied from the sheet's table, because the host's still holds the different values from
    // SetUp at this point.
    for (int ch = 0; ch < 16; ++ch) before[ch] = g.Table().motion[size_t(ch)];
    // A channel's index is its row less one, so the header row stands for no channel and unticking
    // has no entry it could rightly write to.
    EXPECT_EQ(g.GetRow(), 0);
    ClickItem(&page, IDC_ALARM_ENABLED);
    EXPECT_EQ(g.Table().on, 0u);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(g.Table().motion[size_t(ch)], before[ch]) << ch;
  });
  // After OK the host must hold the same entries, so closing the sheet has not written to a
  // channel either.
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(host_.motionTracking[size_t(ch)], before[ch]) << ch;
}

}  // namespace
