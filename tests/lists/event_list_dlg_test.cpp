// The event list dialogs on a real X server, over a fixture list whose recordings are files on
// disk: the choices, Search, Clear, what the closing saves, and which recordings a double click
// opens (with a stand-in opener that records what it is given).
#include <gtest/gtest.h>

#include <QTest>
#include <QUrl>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dialog_support.h"
#include "event_fixture.h"
#include "lists/event_list_dlg.h"
#include "platform/ui/app.h"
#include "tests/tools/test_files.h"
#include "video/record_path.h"

namespace fs = std::filesystem;
using namespace dlgtest;
using namespace eventfixture;

namespace {

// Stands in for the application behind the dialogs. It owns the lists, so they outlive a dialog,
// and saves and opened log the calls the dialogs make; flags choose whether saving and opening
// succeed.
class FakeHost : public EventListHost {
 public:
  CLockedEventList& EventList(EventListKind kind) override { return lists[kind]; }
  // The kind is noted before the save is tried, so a closing that fails still shows in saves. With
  // saveWorks false no file is written.
  bool SaveOnClose(EventListKind kind) override {
    saves.push_back(kind);
    return saveWorks && SaveEventFile(SavedFile(kind).c_str(), lists[kind]);
  }
  std::vector<std::string> RecordRoots() override { return roots; }
  // The path is noted whatever the answer, so a test can tell a call that failed from one never
  // made. With desktop set, openWorks has no say.
  bool OpenRecordingFile(const std::string& realPath) override {
    opened.push_back(realPath);
    return desktop ? OpenWithDesktop(realPath) : openWorks;
  }
  // The enum's number goes into the name, so the kinds never overwrite one another's file.
  static std::string SavedFile(EventListKind kind) { return testfiles::Path("saved-" + std::to_string(kind) + ".lst"); }

  CLockedEventList lists[kEventListCount];
  std::vector<EventListKind> saves;
  bool saveWorks = true;
  std::vector<std::string> roots;
  std::vector<std::string> opened;
  bool openWorks = true;
  bool desktop = false;  // the real opener, to whatever desktop the test puts on PATH
};

// Reads the file back into a fresh list, so a test checks what reached the disk and not what the
// host still holds. The check is an EXPECT because an ASSERT cannot stand in a function that
// returns a value.
std::vector<std::string> SavedPaths(EventListKind kind) {
  CLockedEventList back;
  EXPECT_EQ(LoadEventFile(FakeHost::SavedFile(kind).c_str(), &back), ListLoad::Loaded);
  std::vector<std::string> out;
  back.ForEach(0, [&](const EventRecord& r) { out.emplace_back(FieldText(r.path)); });
  return out;
}

// The window system is started once for the suite, while root, host and boxes are new for each
// test. A dialog is declared inside the test body, so it goes before the host it points to.
class EventListDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitWindows(); }
  void SetUp() override {
    root = testfiles::FreshFolder("Record");
    // The one permitted root is the folder Logged writes into, so the fixture's own recordings
    // count as inside it.
    host.roots = {root};
  }
  // A record of the fixture whose file is on disk (or not).
  EventRecord Logged(int channel1, const char* camera, int y, int m, int d, int h, BYTE sensor = 0, bool file = true) {
    // Record wants channels 0-15, hence the minus one. The minute follows the hour (14 gives 21,
    // 23 gives 30), so records of different hours differ in both.
    EventRecord r = Record(root, channel1 - 1, camera, y, m, d, h, 7 + h, sensor);
    if (file) {
      // The folder comes from the path as the record holds it, so the file lies exactly where the
      // dialog will look.
      fs::create_directories(fs::path(r.path).parent_path());
      std::ofstream(r.path) << "RIFF";
    }
    return r;
  }
  // Records 0, 3 and 6 share channel 3, Gate and 5 July 2007, the day first offered for that
  // channel. The others each leave that group by one level: 1 by month, 2 by camera, 4 by channel
  // and year, 5 by day. Tests count on this order, and on an empty list if they use the numbers as
  // positions.
  void Fill(EventListKind kind) {
    CLockedEventList& l = host.lists[kind];
    l.AddTail(Logged(3, "Gate", 2007, 7, 5, 14, 0x01));   // 0
    l.AddTail(Logged(3, "Gate", 2007, 12, 24, 9, 0x02));  // 1
    l.AddTail(Logged(3, "Yard", 2007, 7, 5, 10));         // 2
    l.AddTail(Logged(3, "Gate", 2007, 7, 5, 15, 0x81));   // 3
    l.AddTail(Logged(5, "Gate", 2008, 1, 1, 0));          // 4
    l.AddTail(Logged(3, "Gate", 2007, 7, 6, 8));          // 5
    l.AddTail(Logged(3, "Gate", 2007, 7, 5, 20));         // 6
  }
  // The position is the one in the list as it stands now. Once records are removed, a number no
  // longer means the same record of Fill.
  std::string PathAt(EventListKind kind, uint32_t i) {
    EventRecord r;
    host.lists[kind].GetAt(i, &r);
    return std::string(FieldText(r.path));
  }
  // %X is the locale's own time form, so the expected text is formatted here rather than written
  // out.
  static std::string TimeText(const EventRecord& r) { return COleDateTime(r.date).Format("%X").str(); }
  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  void Open(CEventListDlg& dlg) {
    ASSERT_TRUE(dlg.Create(dlg.TemplateId(), nullptr));
    dlg.ShowWindow(SW_SHOW);
    Pump(30);
  }

  std::string root;
  FakeHost host;
  MessageBoxes boxes;
};

const EventListKind kKinds[] = {EVENT_LIST_SENSOR_ALARM, EVENT_LIST_MOTION_DETECTION, EVENT_LIST_MOTION_TRACKING,
                                EVENT_LIST_USER_RECORD};

TEST_F(EventListDialog, AnEmptyListStillOffersEveryChannel) {
  for (EventListKind kind : kKinds) {
    {
      // The inner block ends the dialog before saves is read, since the save comes with its
      // closing.
      CEventListDlg dlg(kind, &host);
      Open(dlg);
      std::vector<std::string> channels = Items(dlg.m_channel);
      ASSERT_EQ(channels.size(), 16u);
      EXPECT_EQ(channels.front(), "Channel-1");
      EXPECT_EQ(channels.back(), "Channel-16");
      EXPECT_EQ(dlg.m_channel.GetCurSel(), 0);
      // The channels are a fixed set, but the levels below are drawn from the records, so here
      // they have nothing to offer.
      for (CComboBox* c : {&dlg.m_camera, &dlg.m_year, &dlg.m_month, &dlg.m_day}) EXPECT_EQ(c->GetCount(), 0);
      // Only the sensor list has a Sensor column. File Name is therefore column 3 there and column
      // 2 in the other kinds, which the later tests rely on.
      const std::vector<std::string> titles =
          kind == EVENT_LIST_SENSOR_ALARM ? std::vector<std::string>{"No", "Time", "Sensor", "File Name"}
                                          : std::vector<std::string>{"No", "Time", "File Name"};
      EXPECT_EQ(Row(dlg.m_grid, 0), titles);
      ClickItem(dlg, IDC_EVENT_SEARCH);
      EXPECT_EQ(dlg.m_grid.GetRows(), 1);
      EXPECT_EQ(Row(dlg.m_grid, 0), titles);
      EXPECT_EQ(dlg.GetWindowText(), kind == EVENT_LIST_SENSOR_ALARM       ? "Sensor Alarm List"
                                     : kind == EVENT_LIST_MOTION_DETECTION ? "Motion Detection List"
                                     : kind == EVENT_LIST_MOTION_TRACKING  ? "Motion Tracking List"
                                                                           : "Record List");
    }
    // Its closing saved the list's own file once.
    ASSERT_FALSE(host.saves.empty());
    EXPECT_EQ(host.saves.back(), kind);
  }
  // Four dialogs, four saves: one that saved twice would show here, though not in the check of the
  // last kind.
  EXPECT_EQ(host.saves.size(), 4u);
  EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(EventListDialog, ChoicesSearchAndWhatTheClosingSaves) {
  // Positions 0 and 1 are Gate's 5 July at 14 h and its 24 December, so one missing file is of the
  // chosen day and one is not.
  Fill(EVENT_LIST_SENSOR_ALARM);
  // The two records at the head lost their files; Search drops them, of whatever day.
  const std::string gone0 = PathAt(EVENT_LIST_SENSOR_ALARM, 0), gone1 = PathAt(EVENT_LIST_SENSOR_ALARM, 1);
  fs::remove(gone0);
  fs::remove(gone1);
  {
    CSensorAlarmListDlg dlg(&host);
    Open(dlg);
    Choose(dlg.m_channel, 2);  // Channel-3
    EXPECT_EQ(Items(dlg.m_camera), (std::vector<std::string>{"Gate", "Yard"}));
    EXPECT_EQ(Items(dlg.m_year), (std::vector<std::string>{"2007"}));
    // December is still offered although its only file is gone: the choices come from the records,
    // and the disk is not asked before Search.
    EXPECT_EQ(Items(dlg.m_month), (std::vector<std::string>{"7", "12"}));
    EXPECT_EQ(Items(dlg.m_day), (std::vector<std::string>{"5", "6"}));
    for (CComboBox* c : {&dlg.m_camera, &dlg.m_year, &dlg.m_month, &dlg.m_day}) EXPECT_EQ(c->GetCurSel(), 0);

    ClickItem(dlg, IDC_EVENT_SEARCH);
    // Seven less two: the December record went too, though the day searched was 5 July.
    EXPECT_EQ(host.lists[EVENT_LIST_SENSOR_ALARM].m_count, 5u);
    // Numbered from 1 in the list's order; the gone record is not among them.
    ASSERT_EQ(dlg.m_grid.GetRows(), 3);
    EventRecord r3, r6;
    // With the first two gone, Fill's record 3 stands at position 1 and its record 6 at position
    // 4.
    host.lists[EVENT_LIST_SENSOR_ALARM].GetAt(1, &r3);
    host.lists[EVENT_LIST_SENSOR_ALARM].GetAt(4, &r6);
    // The sensor byte is shown as a decimal number: 0x81 is 129.
    EXPECT_EQ(Row(dlg.m_grid, 1), (std::vector<std::string>{"1", TimeText(r3), "129", std::string(r3.path)}));
    EXPECT_EQ(Row(dlg.m_grid, 2), (std::vector<std::string>{"2", TimeText(r6), "0", std::string(r6.path)}));
    // The alignment read is that of the current cell, so row and column must be set first.
    dlg.m_grid.SetRow(1);
    dlg.m_grid.SetCol(3);
    EXPECT_EQ(dlg.m_grid.GetCellAlignment(), flexAlignLeftCenter);
    dlg.m_grid.SetCol(1);
    EXPECT_EQ(dlg.m_grid.GetCellAlignment(), flexAlignCenterCenter);

    // December offers its own days only.
    Choose(dlg.m_month, 1);
    // The month itself stays on offer, because Search does not rebuild the levels; choosing it
    // does rebuild the days, and finds none.
    EXPECT_EQ(Items(dlg.m_day), std::vector<std::string>{});  // its one record is gone
    Choose(dlg.m_month, 0);
    Choose(dlg.m_day, 1);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    ASSERT_EQ(dlg.m_grid.GetRows(), 2);
    // Position 3 is now Fill's record 5, the one of 6 July.
    EXPECT_EQ(dlg.m_grid.GetTextMatrix(1, 3), PathAt(EVENT_LIST_SENSOR_ALARM, 3));
  }
  // Search's removals reached the file when the dialog went.
  std::vector<std::string> saved = SavedPaths(EVENT_LIST_SENSOR_ALARM);
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), gone0), 0);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), gone1), 0);
}

TEST_F(EventListDialog, ClearWithoutSearchRemovesTheChosenDay) {
  Fill(EVENT_LIST_USER_RECORD);
  // Taken before Clear, which moves this record to an earlier position.
  const std::string keep = PathAt(EVENT_LIST_USER_RECORD, 5);
  {
    CRecordListDlg dlg(&host);
    Open(dlg);
    Choose(dlg.m_channel, 2);
    // No Search has filled the grid, so Clear must go by the choices and not by the rows shown.
    ClickItem(dlg, IDC_EVENT_CLEAR);  // Gate, 5 July 2007: records 0, 3 and 6
    EXPECT_EQ(host.lists[EVENT_LIST_USER_RECORD].m_count, 4u);
    // The choices stay; the day shows nothing now.
    EXPECT_EQ(Items(dlg.m_day), (std::vector<std::string>{"5", "6"}));
    // The 5th stays on offer though emptied, since the days are only rebuilt when a level above is
    // chosen again. The Search that follows therefore shows the header alone.
    EXPECT_EQ(dlg.m_day.GetCurSel(), 0);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    EXPECT_EQ(dlg.m_grid.GetRows(), 1);
    Choose(dlg.m_day, 1);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    ASSERT_EQ(dlg.m_grid.GetRows(), 2);
    EXPECT_EQ(dlg.m_grid.GetTextMatrix(1, 2), keep);
  }
  EXPECT_EQ(SavedPaths(EVENT_LIST_USER_RECORD).size(), 4u);
  EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(EventListDialog, AChannelChangeEmptiesTheGridExceptInTheSensorList) {
  for (EventListKind kind : {EVENT_LIST_SENSOR_ALARM, EVENT_LIST_MOTION_DETECTION}) {
    Fill(kind);
    CEventListDlg dlg(kind, &host);
    Open(dlg);
    Choose(dlg.m_channel, 2);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    // The header row and records 0, 3 and 6.
    ASSERT_EQ(dlg.m_grid.GetRows(), 4);
    // Index 4 is Channel-5, which has a record of its own, so an emptied grid comes from the
    // change of channel and not from a lack of records.
    Choose(dlg.m_channel, 4);
    EXPECT_EQ(dlg.m_grid.GetRows(), kind == EVENT_LIST_SENSOR_ALARM ? 4 : 1);
    EXPECT_EQ(dlg.m_grid.GetTextMatrix(0, 0), "No");
  }
}

TEST_F(EventListDialog, ADoubleClickOpensTheRowsRecording) {
  Fill(EVENT_LIST_SENSOR_ALARM);
  Fill(EVENT_LIST_MOTION_TRACKING);
  {
    CSensorAlarmListDlg dlg(&host);
    Open(dlg);
    Choose(dlg.m_channel, 2);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    DoubleClickCell(dlg.m_grid, 2, 1);  // Time: nothing in the sensor list
    EXPECT_TRUE(host.opened.empty());
    DoubleClickCell(dlg.m_grid, 2, 3);  // File Name
    // Row 2 is the second of records 0, 3 and 6.
    EXPECT_EQ(host.opened, std::vector<std::string>{PathAt(EVENT_LIST_SENSOR_ALARM, 3)});
  }
  // The host outlives the dialog, so its log must be emptied before the next one is tested.
  host.opened.clear();
  {
    CMotionTrackingEventListDlg dlg(&host);
    Open(dlg);
    Choose(dlg.m_channel, 2);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    DoubleClickCell(dlg.m_grid, 3, 0);  // anywhere in a data row
    DoubleClickCell(dlg.m_grid, 1, 1);
    EXPECT_EQ(host.opened,
              (std::vector<std::string>{PathAt(EVENT_LIST_MOTION_TRACKING, 6), PathAt(EVENT_LIST_MOTION_TRACKING, 0)}));
    // The last click was on column 1, yet the current column ends as 2, File Name in this list.
    EXPECT_EQ(dlg.m_grid.GetCol(), 2);
    // The header row opens nothing.
    host.opened.clear();
    // The handler is called directly with the header as the current row, so the row test is
    // reached without a mouse click.
    dlg.m_grid.SetRow(0);
    dlg.OnDblClickGrid();
    EXPECT_TRUE(host.opened.empty());
  }
  EXPECT_TRUE(boxes.Take().empty());
}

TEST_F(EventListDialog, OnlyRecordingsInsideTheRecordFolderOpen) {
  const std::string outside = testfiles::FreshFolder("elsewhere");
  std::ofstream(outside + "/secret.avi") << "RIFF";
  std::ofstream(outside + "/run.sh") << "#!/bin/sh";
  const std::string day = root + "/Channel-7/Odd/20070705";
  fs::create_directories(day);
  std::ofstream(day + "/notes.txt") << "text";
  std::ofstream(day + "/2007070501_0.avi") << "RIFF";
  // The link's own path lies inside the root and ends in .avi; only following it shows that the
  // target is elsewhere.
  fs::create_symlink(outside + "/secret.avi", day + "/2007070502_0.avi");
  fs::create_symlink(outside + "/run.sh", day + "/2007070503_0.avi");
  // A folder with a recording's name: the extension alone must not be enough.
  fs::create_directories(day + "/2007070504_0.avi");
  struct Case {
    std::string path;
    const char* message;  // null: opened
  } cases[] = {
      {day + "/2007070501_0.avi", nullptr},
      {outside + "/secret.avi", kRecordingOutsideMessage},
      {root + "/../elsewhere/secret.avi", kRecordingOutsideMessage},
      {day + "/2007070502_0.avi", kRecordingOutsideMessage},  // a link leading out
      {day + "/2007070503_0.avi", kRecordingOutsideMessage},
      {day + "/notes.txt", kRecordingNotAviMessage},
      {day + "/2007070504_0.avi", kRecordingNotAviMessage},  // a folder
  };
  for (const Case& c : cases) {
    // Camera and date are the same for every case, so a single Search shows them all and case i
    // stands in row i + 1. Only the path is replaced.
    EventRecord r = Record(root, 6, "Odd", 2007, 7, 5, 1);
    std::snprintf(r.path, sizeof r.path, "%s", c.path.c_str());
    host.lists[EVENT_LIST_USER_RECORD].AddTail(r);
  }
  CRecordListDlg dlg(&host);
  Open(dlg);
  Choose(dlg.m_channel, 6);
  ClickItem(dlg, IDC_EVENT_SEARCH);
  // Every path exists on disk, whether through a link, through ".." or as a folder, so Search's
  // removal of missing files drops none of them.
  ASSERT_EQ(dlg.m_grid.GetRows(), long(std::size(cases)) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    host.opened.clear();
    DoubleClickCell(dlg.m_grid, long(i) + 1, 2);
    Pump(30);
    std::vector<std::string> shown = boxes.Take();
    if (!cases[i].message) {
      // The host is given the resolved path, so the expected one is resolved too.
      EXPECT_EQ(host.opened, std::vector<std::string>{fs::canonical(cases[i].path).string()});
      EXPECT_TRUE(shown.empty());
      continue;
    }
    EXPECT_TRUE(host.opened.empty()) << cases[i].path;
    CString expected;
    // The message names the path as it was recorded, not the one it resolves to.
    expected.Format(cases[i].message, cases[i].path.c_str());
    EXPECT_EQ(shown, std::vector<std::string>{expected.str()}) << cases[i].path;
  }
  // Gone since the Search, or nothing to open it with: told as well.
  fs::remove(day + "/2007070501_0.avi");
  DoubleClickCell(dlg.m_grid, 1, 2);
  Pump(30);
  CString missing;
  missing.Format(kRecordingMissingMessage, (day + "/2007070501_0.avi").c_str());
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{missing.str()});
}

TEST_F(EventListDialog, ANothingOpensRecordingIsTold) {
  host.lists[EVENT_LIST_USER_RECORD].AddTail(Logged(2, "Gate", 2007, 7, 5, 1));
  // The file exists inside the root, so the dialog does ask the host; the message follows from the
  // host's refusal.
  host.openWorks = false;
  CRecordListDlg dlg(&host);
  Open(dlg);
  Choose(dlg.m_channel, 1);
  ClickItem(dlg, IDC_EVENT_SEARCH);
  DoubleClickCell(dlg.m_grid, 1, 1);
  Pump(30);
  CString text;
  text.Format(kRecordingNotOpenedMessage, PathAt(EVENT_LIST_USER_RECORD, 0).c_str());
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{text.str()});
}

// Camera names from a server in any encoding: the recording's folder is made of the name as the
// recording makes it, and a double click hands the file to the desktop (an xdg-open of the test's
// own that notes what it is given).
TEST_F(EventListDialog, RecordingsOfCamerasWithAnyNameOpenOnTheDesktop) {
  const std::string bin = testfiles::FreshFolder("desktop");
  const std::string noted = bin + "/opened";
  {
    // The block closes the script, which writes it out before it is made executable and run.
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << noted << "'\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  // Its folder goes first on PATH, so this xdg-open is found before an installed one. The change
  // lasts for the rest of the test process.
  setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  host.desktop = true;
  // The literal before "etc" is split because a hex escape takes in every hex digit that follows,
  // and the e would be read as one.
  const std::string names[] = {"Caf\xE9", "\xFF\xFE", "\xC0\xAF" "etc", "evil\xE2\x80\xAE" "iva", "Caf\xC3\xA9"};
  std::vector<std::string> paths;
  for (size_t i = 0; i < std::size(names); ++i) {
    // The folder is named by SafePathComponent, while the next line puts the raw bytes back into
    // cameraName, so the two may differ within one record.
    EventRecord r = Record(root, 0, SafePathComponent(names[i]), 2007, 7, 5, int(i));
    std::snprintf(r.cameraName, sizeof r.cameraName, "%s", names[i].c_str());
    fs::create_directories(fs::path(r.path).parent_path());
    std::ofstream(r.path) << "RIFF";
    paths.push_back(fs::canonical(r.path).string());
    host.lists[EVENT_LIST_USER_RECORD].AddTail(r);
  }
  CRecordListDlg dlg(&host);
  Open(dlg);
  Choose(dlg.m_channel, 0);
  // One entry for each name: none was left out as damaged and no two were merged. Index i is
  // therefore names[i].
  ASSERT_EQ(dlg.m_camera.GetCount(), int(std::size(names)));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(paths[i]);
    Choose(dlg.m_camera, int(i));
    ClickItem(dlg, IDC_EVENT_SEARCH);
    ASSERT_EQ(dlg.m_grid.GetRows(), 2);
    DoubleClickCell(dlg.m_grid, 1, 2);
    Pump(30);
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{});
  }
  // What the desktop was given: the files as URLs, each line once it has run.
  std::vector<std::string> urls;
  // The script runs as a process of its own and may finish after the click returns. The file is
  // read afresh every 50 ms, for about 5 seconds at most, until there is a line for each
  // recording.
  for (int wait = 0; wait < 100 && urls.size() < paths.size(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    urls.clear();
    std::ifstream in(noted);
    for (std::string line; std::getline(in, line);) urls.push_back(line);
  }
  std::vector<std::string> given;
  for (const std::string& u : urls) given.push_back(QUrl(QString::fromStdString(u)).toLocalFile().toStdString());
  // The scripts may finish in any order, so both sides are sorted before they are compared.
  std::sort(given.begin(), given.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(given, paths);
}

TEST_F(EventListDialog, DamagedRecordsAreLeftOutAndNothingBreaks) {
  CLockedEventList& l = host.lists[EVENT_LIST_SENSOR_ALARM];
  // This one comes before Fill, so good records must still be found after a damaged one.
  l.AddTail(UnterminatedPath());
  Fill(EVENT_LIST_SENSOR_ALARM);
  l.AddTail(UnterminatedCamera());
  l.AddTail(BadDate(std::numeric_limits<double>::quiet_NaN()));
  l.AddTail(BadChannel());
  {
    CSensorAlarmListDlg dlg(&host);
    Open(dlg);
    Choose(dlg.m_channel, 2);
    ClickItem(dlg, IDC_EVENT_SEARCH);
    EXPECT_EQ(dlg.m_grid.GetRows(), 4);  // Gate's three of 5 July, none of the damaged
    // Find giving 0 means the path begins with the test's root, which no damaged record's path
    // does.
    for (long r = 1; r < 4; ++r) EXPECT_EQ(dlg.m_grid.GetTextMatrix(r, 3).Find(root.c_str()), 0);
    ClickItem(dlg, IDC_EVENT_CLEAR);
    // Seven good and four damaged make eleven; Clear takes the three of 5 July and leaves four of
    // each. The earlier Search did not drop the damaged ones as missing files either.
    EXPECT_EQ(l.m_count, 4u + 4u);  // the damaged stay, for the owner's save to refuse
  }
}

TEST_F(EventListDialog, AClosingThatCannotSaveTellsTheOperator) {
  host.saveWorks = false;
  { CMotionTrackingEventListDlg dlg(&host); Open(dlg); }
  CString text;
  // The message names the list's usual file, not the one the fake host would have written.
  text.Format(kEventListNotSavedMessage, "MotionTrackingList.lst");
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{text.str()});
}

TEST_F(EventListDialog, EscapeEndsTheModalRunAndTheListIsSaved) {
  Fill(EVENT_LIST_MOTION_DETECTION);
  {
    CMotionDetectionEventListDlg dlg(&host);
    // DoModal does not return until the dialog ends, so the steps are queued beforehand and run
    // inside its event loop.
    QTimer::singleShot(0, [&] {
      // The timer may fire before the window is up, so the steps wait for it; the null test comes
      // first because the widget may not exist yet.
      ASSERT_TRUE(PumpUntil([&] { return dlg.Widget() && dlg.Widget()->isVisible(); }, 3000));
      Choose(dlg.m_channel, 2);
      ClickItem(dlg, IDC_EVENT_CLEAR);
      QTest::keyClick(dlg.Widget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(host.saves, std::vector<EventListKind>{EVENT_LIST_MOTION_DETECTION});
  // Seven less the three of 5 July: leaving by Escape does not undo the Clear.
  EXPECT_EQ(SavedPaths(EVENT_LIST_MOTION_DETECTION).size(), 4u);
}

}  // namespace
