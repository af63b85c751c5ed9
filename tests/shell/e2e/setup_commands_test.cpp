// The main dialog's setup case: the launch-on-startup box from the desktop's autostart entry and
// the entry written or removed after OK (checked by desktop-file-validate), also after "Clear
// Connect Information"; what OK hands the channel windows; Cancel leaving the settings, the list
// files and the alarm tables as they were, and OK writing them; the server slots that "Clear
// Connect Information" empties as the shut-down and the next start read them, and the alarm
// tables through their files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "panels/setup/drive_select_dlg.h"
#include "panels/setup/setup_dlg.h"
#include "platform/settings/autostart.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/settings/user_folders.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "tests/lists/dialog_support.h"
#include "tests/panels/address_book/support.h"
#include "tests/panels/setup/setup_support.h"
#include "tests/shell/dispatch/support.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so callers may take a
// snapshot before the file exists. Binary mode keeps comparisons byte for byte.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets its own user folder and main dialog from SetUp. Open drives one setup sheet from
// start to finish, while modals_ answers the other modal windows and keeps the texts of message
// boxes, which the tests check at their end.
class SetupCommand : public ::testing::Test {
 protected:
  // The resource hooks are set once for the suite, ahead of the first dialog, since bitmaps,
  // dialog templates and strings are looked up through them.
  static void SetUpTestSuite() {
    dispatchtest::InitUi();
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
  }
  void SetUp() override {
    // A fatal assertion in a helper returns from that helper alone. The wrapper makes SetUp stop
    // too, before a main dialog is built on a half-made user folder.
    ASSERT_NO_FATAL_FAILURE(setuptest::EnterFreshUser(&root_));
    dlg = std::make_unique<CViewerDlg>();
  }
  // Sends UM_OPEN_SETUP; once the sheet is up, inside runs on it, then the button closes it.
  bool Open(const std::function<void(CSetupDlg&)>& inside, int button) {
    // Stays false if no setup sheet ever came up, which the callers' ASSERT_TRUE then reports.
    bool seen = false;
    // Polled rather than waited for: other modal windows (a message box) may come up first.
    QTimer poll;
    // Capturing locals by reference works because OnSetupMessage below does not return until the
    // sheet has closed, and the timer ends with this function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      // The widget carries its window handle as a number in this property. Going through
      // FromHandle and dynamic_cast tells the setup sheet from a message box, which gives null
      // here and is left for modals_.
      QVariant h = w ? w->property("vuroHwnd") : QVariant();
      auto* sheet =
          h.isValid() ? dynamic_cast<CSetupDlg*>(CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(h.toULongLong()))))
                      : nullptr;
      // Anything but a visible setup sheet means trying again at the next tick, 20 ms later. The
      // seen flag keeps the steps from running twice.
      if (!sheet || !w->isVisible() || seen) return;
      seen = true;
      // Stopped before inside runs, because the steps in it may process events themselves and a
      // further tick would arrive in the middle of them.
      poll.stop();
      EXPECT_EQ(sheet->GetWindowText(), "Setup");
      inside(*sheet);
      sheet->PressButton(button);
    });
    poll.start(20);
    EXPECT_TRUE(dlg->OnSetupMessage(UM_OPEN_SETUP, 0, 0));
    return seen;
  }
  // Sets the state directly instead of clicking, so the result does not depend on what the box
  // showed before. The assertion leaves just this function: the caller goes on and the sheet is
  // still closed.
  static void Tick(CWnd* page, UINT id, bool on) {
    auto* c = dynamic_cast<CControl*>(page->GetDlgItem(id));
    ASSERT_NE(c, nullptr) << id;
    c->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
  }
  // A control that is not found counts as unticked.
  static bool Ticked(CWnd* page, UINT id) {
    auto* c = dynamic_cast<CControl*>(page->GetDlgItem(id));
    return c && c->GetCheck() == BST_CHECKED;
  }

  // Filled in by EnterFreshUser; tests place their own folders and obstacles below it.
  std::string root_;
  std::unique_ptr<CViewerDlg> dlg;
  // Declared after dlg and therefore destroyed before it.
  abtest::Modals modals_;
};

TEST_F(SetupCommand, LaunchOnStartupFollowsAndWritesTheAutostartEntry) {
  const std::string program = AutostartProgramPath();
  std::string upper = program;
  // toupper is undefined for negative values, which a plain char may hold for bytes outside ASCII,
  // hence the cast.
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  // One row is one opening of the sheet. "turned off" starts with an entry for this program,
  // expects the box ticked, unticks it, presses OK and expects no entry; the same row with Cancel
  // expects the entry to remain.
  const struct {
    const char* what;
    const char* before;  // the entry's program, nullptr: no entry
    bool shown;
    bool choose;
    int button;
    const char* after;  // nullptr: no entry
  } cases[] = {
      {"turned on", nullptr, false, true, IDOK, "program"},
      {"turned off", "program", true, false, IDOK, nullptr},
      {"an entry in other letter case counts", "upper", true, false, IDOK, nullptr},
      {"left on", "program", true, true, IDOK, "program"},
      {"left off", nullptr, false, false, IDOK, nullptr},
      {"turned on, cancelled", nullptr, false, true, IDCANCEL, nullptr},
      {"turned off, cancelled", "program", true, false, IDCANCEL, "program"},
      {"an entry for another program is not ours to remove", "/elsewhere/vuro-viewer", false, false, IDOK,
       "/elsewhere/vuro-viewer"},
      {"and is replaced when turned on", "/elsewhere/vuro-viewer", false, true, IDOK, "program"},
  };
  // Turns the words "program" and "upper" into real paths and passes other text through. Comparing
  // with a std::string compares the characters, not the pointers. The argument must not be null,
  // so both callers check for that first.
  auto resolve = [&](const char* p) {
    return std::string(p == std::string("program") ? program : p == std::string("upper") ? upper : p);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the entry left by the previous row would decide what the box shows.
    DeleteAutostartEntry();
    if (c.before) {
      ASSERT_TRUE(WriteAutostartEntry(resolve(c.before)));
    }
    const std::string textBefore = Slurp(AutostartEntryPath());
    bool shown = false;
    ASSERT_TRUE(Open(
        [&](CSetupDlg& s) {
          // Read before Tick changes it, as this is the state derived from the entry.
          shown = Ticked(&s.m_general, IDC_LAUNCH_ON_STARTUP);
          Tick(&s.m_general, IDC_LAUNCH_ON_STARTUP, c.choose);
        },
        c.button));
    EXPECT_EQ(shown, c.shown);
    // Rows expecting no entry end here, which also keeps a null pointer from reaching resolve and
    // the string comparison below.
    if (!c.after) {
      EXPECT_FALSE(fs::exists(AutostartEntryPath()));
      continue;
    }
    ASSERT_TRUE(fs::exists(AutostartEntryPath()));
    EXPECT_TRUE(AutostartEntryMatches(resolve(c.after)));
    // Left as it was when nothing changed.
    if (c.before && std::string(c.before) == c.after) {
      // Comparing the whole text also catches an entry that was rewritten for the same program
      // with different contents.
      EXPECT_EQ(Slurp(AutostartEntryPath()), textBefore);
    }
    // Zero means the tool ran and accepted the entry; a tool that is not installed gives another
    // value and fails the test as well. The quotes keep a path with spaces in one piece.
    EXPECT_EQ(std::system(("desktop-file-validate '" + AutostartEntryPath() + "'").c_str()), 0)
        << Slurp(AutostartEntryPath());
  }
  EXPECT_TRUE(modals_.boxes.empty());
}

TEST_F(SetupCommand, AfterClearConnectInformationTheBoxAloneDecidesTheEntry) {
  const std::string program = AutostartProgramPath();
  // The clear acts at once and is not undone by Cancel. The last row shows it: an entry exists,
  // the clear removes it, the box is ticked again, but Cancel means that tick is never written, so
  // no entry is left.
  const struct {
    const char* what;
    bool before;  // an entry when the sheet opens
    bool tick;    // the box ticked after the clear
    int button;
    bool after;
  } cases[] = {
      {"ticked again", true, true, IDOK, true},
      {"left as the clear left it", true, false, IDOK, false},
      {"ticked, no entry before", false, true, IDOK, true},
      {"ticked again, cancelled: the clear has acted", true, true, IDCANCEL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(DeleteAutostartEntry());
    if (c.before) {
      ASSERT_TRUE(WriteAutostartEntry(program));
    }
    ASSERT_TRUE(Open(
        [&](CSetupDlg& s) {
          EXPECT_EQ(Ticked(&s.m_general, IDC_LAUNCH_ON_STARTUP), c.before);
          // A real click, so that the button's handler runs. The checks that follow are made while
          // the sheet is still open and show that the clear does not wait for OK.
          setuptest::ClickItem(&s.m_general, IDC_CLEAR_CONNECT_INFO);
          EXPECT_FALSE(fs::exists(AutostartEntryPath()));
          EXPECT_FALSE(Ticked(&s.m_general, IDC_LAUNCH_ON_STARTUP));
          // A click toggles the box, which the clear has just left unticked, so one click ticks
          // it.
          if (c.tick) setuptest::ClickItem(&s.m_general, IDC_LAUNCH_ON_STARTUP);
          EXPECT_EQ(Ticked(&s.m_general, IDC_LAUNCH_ON_STARTUP), c.tick);
        },
        c.button));
    EXPECT_EQ(fs::exists(AutostartEntryPath()), c.after);
    if (c.after) {
      EXPECT_TRUE(AutostartEntryMatches(program));
    }
  }
  EXPECT_TRUE(modals_.boxes.empty());
}

// What the sheet may change: the settings file, the three list files and the main dialog's alarm
// tables.
struct Held {
  std::string settings;
  std::array<std::string, 3> files;
  // In the order sensor, motion detection, motion tracking, the same as the files above.
  std::array<DWORD, 3> switches;
  std::vector<SensorListEntry> sensor;
  std::vector<MotionListEntry> detection, tracking;
};

// Copies everything, so a snapshot stays as it was while the dialog goes on changing. A list file
// that does not exist is held as an empty string.
Held Hold(const CViewerDlg& d) {
  return {Slurp(SettingsFilePath()),
          {Slurp(kSensorListFileName), Slurp(kMotionDetectionListFileName), Slurp(kMotionTrackingListFileName)},
          {d.m_sensorAlarmSwitch, d.m_motionDetectionSwitch, d.m_motionTrackingSwitch},
          std::vector<SensorListEntry>(std::begin(d.m_sensorList), std::end(d.m_sensorList)),
          std::vector<MotionListEntry>(std::begin(d.m_motionDetectionList), std::end(d.m_motionDetectionList)),
          std::vector<MotionListEntry>(std::begin(d.m_motionTrackingList), std::end(d.m_motionTrackingList))};
}

// A list file's table as the next start loads it.
template <class Entry>
std::vector<Entry> InFile(const char* name, DWORD* on) {
  // The span has a fixed length, so the vector must have exactly kChannels entries before it is
  // made.
  std::vector<Entry> e(kChannels);
  std::span<Entry, kChannels> table(e.data(), kChannels);
  // The loader is chosen by entry type at compile time. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value; after a failed load the table is still
  // returned.
  if constexpr (std::is_same_v<Entry, SensorListEntry>)
    EXPECT_EQ(LoadSensorList(name, on, table), ListLoad::Loaded);
  else
    EXPECT_EQ(LoadMotionList(name, on, table), ListLoad::Loaded);
  return e;
}

// Every change is made twice: first with Cancel, where two snapshots must be equal, then with OK,
// where the row's own check must find it in the settings, files or dialog. Rows build on each
// other, since what one row's OK wrote is still there for the next.
TEST_F(SetupCommand, CancelLeavesEverythingAsItWasAndOKWritesWhatThePagesHold) {
  const std::string driveD = root_ + "/driveD";
  fs::create_directories(driveD);
  const std::vector<DriveLetter> drives = {{'C', UserHomeFolder(), 0}, {'D', driveD, 0}};
  // A cell of a grid: its list comes up over it and the choice is taken.
  auto choose = [](CAlarmSetupPage& page, long row, long col, int choice) {
    // Row 0 of the grid is its heading, so row n edits table entry n - 1: choose(s.m_sensor, 3, 3,
    // 2) must end up as m_sensorList[2].output == 2.
    CAlarmComboGrid& g = page.Grid();
    dlgtest::ClickCell(g, row, col);
    setuptest::Pump(20);
    // The list appears after the events of the click are processed, hence the pump before this
    // check.
    ASSERT_TRUE(g.List(col).IsWindowVisible());
    setuptest::Choose(g.List(col), choice);
  };
  const struct {
    const char* what;
    // Index of the page in the sheet: 0 General, 1 Recording, 2 Sensor, 3 Motion Detection, 4
    // Motion Tracking.
    int page;
    // Runs once before Cancel and once before OK, so it must reach the same result both times. A
    // toggling click does so because Cancel leaves the stored value alone and the second sheet
    // starts from it again.
    std::function<void(CSetupDlg&)> change;
    std::function<bool(CViewerDlg&)> written;  // after OK
  } cases[] = {
      {"the scan interval", 0,
       [](CSetupDlg& s) { setuptest::KeyOn(&s.m_general.m_scanInterval, Qt::Key_Right, 3); },
       [](CViewerDlg&) { return ReadNumberSetting("ScanInterval", 0) == 4; }},
      {"a new start-up password", 0,
       [](CSetupDlg& s) { setuptest::TypeInto(&s.m_general, IDC_STARTUP_PASSWORD, "n3w one"); },
       [](CViewerDlg&) { return ReadPasswordSetting("Password", "quoxe").text == "n3w one"; }},
      {"Delete Old Files", 1, [](CSetupDlg& s) { setuptest::ClickItem(&s.m_recording, IDC_DELETE_OLD_FILES); },
       [](CViewerDlg& d) {
         return ReadNumberSetting("DeleteOldFiles", 0) == 1 && d.m_channelWnds[0].m_deleteOldFilesSetting == 1;
       }},
      {"the disk margin", 1, [](CSetupDlg& s) { setuptest::KeyOn(&s.m_recording.m_diskMargin, Qt::Key_Left, 5); },
       [](CViewerDlg&) { return ReadNumberSetting("DiskMargin", 0) == 15; }},
      {"the record drives", 1,
       [&](CSetupDlg& s) {
         // Replaces the source of the drive list with the two folders made above, so the result
         // does not depend on the machine's real drives.
         s.m_recording.m_drives = [&] { return drives; };
         // Queued before the click that opens the drive dialog, because that dialog is modal and
         // the step has to be ready when it appears. The dlg in here is the drive dialog and hides
         // the fixture's member.
         modals_.Then([](CDialog* d) {
           auto* dlg = dynamic_cast<CDriveSelectDlg*>(d);
           ASSERT_NE(dlg, nullptr);
           ASSERT_EQ(dlg->m_list.GetItemCount(), 2);
           dlg->m_list.SetCheck(0, FALSE);
           dlg->m_list.SetCheck(1, TRUE);
           setuptest::ClickItem(dlg, IDOK);
         });
         setuptest::ClickItem(&s.m_recording, IDC_SELECT_DRIVES);
         // Waits for the queued step to have been taken, then gives the dialog a moment to close
         // and the page to show the new folder text.
         PumpUntil([&] { return modals_.StepsLeft() == 0; }, 3000);
         setuptest::Pump(50);
         EXPECT_EQ(s.m_recording.GetDlgItemText(IDC_RECORD_FOLDER), "HDD:D");
       },
       [](CViewerDlg& d) {
         // The last channel stands for the handover to the channel windows, next to the two stored
         // settings.
         return ReadTextSetting("Drive", kTextSettingBytes, "x") == "D" &&
                ReadTextSetting("Folder", kTextSettingBytes, "x") == "HDD:D" &&
                d.m_channelWnds[15].m_recordFolderSetting == "HDD:D";
       }},
      {"a Sensor cell", 2, [&](CSetupDlg& s) { choose(s.m_sensor, 3, 3, 2); },
       [](CViewerDlg& d) {
         // InFile needs somewhere to put the switch; this row checks just the table entry, in
         // memory and in the file.
         DWORD on = 0;
         return d.m_sensorList[2].output == 2 && InFile<SensorListEntry>(kSensorListFileName, &on)[2].output == 2;
       }},
      {"a Motion Detection cell", 3, [&](CSetupDlg& s) { choose(s.m_motionDetection, 5, 2, 3); },
       [](CViewerDlg& d) {
         DWORD on = 0;
         return d.m_motionDetectionList[4].recordTime == 3 &&
                InFile<MotionListEntry>(kMotionDetectionListFileName, &on)[4].recordTime == 3;
       }},
      {"a Motion Tracking cell", 4, [&](CSetupDlg& s) { choose(s.m_motionTracking, 16, 1, 1); },
       [](CViewerDlg& d) {
         DWORD on = 0;
         return d.m_motionTrackingList[15].setup == 1 &&
                InFile<MotionListEntry>(kMotionTrackingListFileName, &on)[15].setup == 1;
       }},
      {"the Motion Tracking switch", 4,
       [](CSetupDlg& s) { setuptest::ClickItem(&s.m_motionTracking, IDC_ALARM_ENABLED); },
       [](CViewerDlg& d) {
         // Starts at 1 so that the 0 expected below can come from nowhere but the file.
         DWORD on = 1;
         InFile<MotionListEntry>(kMotionTrackingListFileName, &on);
         return d.m_motionTrackingSwitch == 0 && on == 0;
       }},
  };
  // Every alarm kind on, so its grid takes clicks; every page once, so the settings they read
  // are stored and opening the sheet adds none.
  dlg->m_sensorAlarmSwitch = dlg->m_motionDetectionSwitch = dlg->m_motionTrackingSwitch = 1;
  // The sheet shows what the list files hold, so switches set in memory alone would not reach its
  // pages.
  ASSERT_TRUE(dlg->SaveListFiles());
  ASSERT_TRUE(Open(
      [](CSetupDlg& s) {
        for (int p = 0; p < s.GetPageCount(); ++p) s.SetActivePage(p);
      },
      IDOK));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = [&](int button) {
      return Open(
          [&](CSetupDlg& s) {
            ASSERT_TRUE(s.SetActivePage(c.page));
            c.change(s);
          },
          button);
    };
    // Taken anew for each row, as the OK of the row before has changed the settings or files.
    const Held before = Hold(*dlg);
    ASSERT_TRUE(run(IDCANCEL));
    const Held after = Hold(*dlg);
    EXPECT_EQ(after.settings, before.settings);
    EXPECT_EQ(after.files, before.files);
    EXPECT_TRUE(after.switches == before.switches && after.sensor == before.sensor &&
                after.detection == before.detection && after.tracking == before.tracking)
        << "the alarm tables changed";
    ASSERT_TRUE(run(IDOK));
    EXPECT_TRUE(c.written(*dlg));
  }
  EXPECT_TRUE(modals_.boxes.empty());
}

TEST_F(SetupCommand, AnEntryThatCannotBeWrittenIsTold) {
  // The autostart folder cannot be made: a file stands in its place.
  fs::create_directories(root_ + "/config");
  // The temporary stream is closed at the end of this statement, so the obstacle is on disk before
  // the sheet opens.
  std::ofstream(root_ + "/config/autostart") << "not a folder";
  ASSERT_TRUE(Open([&](CSetupDlg& s) { Tick(&s.m_general, IDC_LAUNCH_ON_STARTUP, true); }, IDOK));
  ASSERT_EQ(modals_.boxes.size(), 1u);
  EXPECT_NE(modals_.boxes[0].find(AutostartEntryPath()), std::string::npos) << modals_.boxes[0];
}

TEST_F(SetupCommand, APasswordThatCannotBeStoredIsTold) {
  ASSERT_TRUE(WritePasswordSetting("Password", "kept"));
  {
    // The inner block closes the stream, so that the malformed line has been written out before
    // the sheet's OK tries to store the password.
    std::ofstream ini(SettingsFilePath(), std::ios::app);
    ini << "a line of no form\n";
  }
  ASSERT_TRUE(Open([](CSetupDlg& s) { s.m_general.SetDlgItemText(IDC_STARTUP_PASSWORD, "new one"); }, IDOK));
  ASSERT_EQ(modals_.boxes.size(), 1u);
  EXPECT_NE(modals_.boxes[0].find("could not be stored, so the previous one still opens the program"),
            std::string::npos)
      << modals_.boxes[0];
  EXPECT_NE(modals_.boxes[0].find("not in the settings form"), std::string::npos) << modals_.boxes[0];
  // The refused save must leave the earlier password readable in spite of the malformed line.
  EXPECT_EQ(ReadPasswordSetting("Password", "quoxe").text, "kept");
}

TEST_F(SetupCommand, OKHandsTheChannelsTheRecordingSettingsAndCaptions) {
  // Values that the sheet would not give by itself, so any handover to a channel shows up as a
  // difference.
  for (CMPEG4Wnd& w : dlg->m_channelWnds) {
    w.m_recordFolderSetting = "/was/here";
    w.m_deleteOldFilesSetting = 0;
    w.m_diskMarginSetting = 1.0;
  }
  // Not shown, the Recording page gives nothing.
  ASSERT_TRUE(Open([](CSetupDlg&) {}, IDOK));
  for (const CMPEG4Wnd& w : dlg->m_channelWnds) EXPECT_EQ(w.m_recordFolderSetting, "/was/here");
  // Cancel gives nothing either.
  ASSERT_TRUE(Open(
      [](CSetupDlg& s) {
        s.SetActivePage(1);
        s.m_recording.SetDlgItemText(IDC_RECORD_FOLDER, "/cancelled");
      },
      IDCANCEL));
  for (const CMPEG4Wnd& w : dlg->m_channelWnds) EXPECT_EQ(w.m_recordFolderSetting, "/was/here");

  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        // A page has to have been shown for its values to be handed over, so Recording is opened
        // first and General is returned to for its boxes.
        s.SetActivePage(1);
        s.m_recording.SetDlgItemText(IDC_RECORD_FOLDER, "/srv/record");
        s.m_recording.m_diskMargin.SetPos(10);
        Tick(&s.m_recording, IDC_DELETE_OLD_FILES, true);
        s.SetActivePage(0);
        Tick(&s.m_general, IDC_CAPTION_DATE_TIME, false);
        Tick(&s.m_general, IDC_CAPTION_FRAME_RATE, true);
        Tick(&s.m_general, IDC_CAPTION_CAMERA_NAME, false);
      },
      IDOK));
  for (int ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(ch);
    const CMPEG4Wnd& w = dlg->m_channelWnds[size_t(ch)];
    EXPECT_EQ(w.m_recordFolderSetting, "/srv/record");
    EXPECT_EQ(w.m_deleteOldFilesSetting, 1);
    // Slider position 10 gives 10 * 46.2 + 100 = 562, and times 1024 that is 575488.
    EXPECT_DOUBLE_EQ(w.m_diskMarginSetting, (10 * 46.2 + 100) * 1024);
    EXPECT_EQ(w.m_osdDateTime.load(), 0);
    EXPECT_EQ(w.m_osdFrameRate.load(), 1);
    EXPECT_EQ(w.m_osdCameraName.load(), 0);
    // This caption and the next were not touched in the sheet and must come out switched on.
    EXPECT_EQ(w.m_osdStatus.load(), 1);
    EXPECT_EQ(w.m_osdConnectUser.load(), 1);
  }
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), "/srv/record");
  // The 7 differs from the expected 0, so a fallback value could not pass for the stored one.
  EXPECT_EQ(ReadNumberSetting("DateTime", 7), 0u);
}

// The drive whose space the status panel was last asked for.
std::string g_askedRoot;
// Takes the place of the real disk query and reports 1 GiB free of 4 GiB. The signature has no
// room for a context pointer, so the root asked for goes into a global.
bool RememberingQuery(const char* root, uint64_t* freeBytes, uint64_t* totalBytes) {
  g_askedRoot = root;
  *freeBytes = 1ull << 30;
  *totalBytes = 4ull << 30;
  return true;
}

TEST_F(SetupCommand, AfterOKTheStatusPanelShowsTheNewRecordDriveAtOnce) {
  dlg->m_diskSpaceQuery = RememberingQuery;
  // Emptied so that a root remembered from earlier cannot satisfy the check at the end.
  g_askedRoot.clear();
  ASSERT_TRUE(Open([](CSetupDlg& s) {
    s.SetActivePage(1);
    s.m_recording.m_driveLetters = "E";
  }, IDOK));
  // The status panel reads the drive when it is painted, as OK has the main window painted again.
  dlg->m_firstPaint = FALSE;
  // Painted off screen. The order of these three matters: locals are destroyed in reverse, so the
  // device context goes before the painter and the painter before the image it draws on.
  QImage canvas(1280, 1024, QImage::Format_RGB32);
  QPainter painter(&canvas);
  CDC dc(&painter);
  dlg->OnEraseBkgnd(&dc);
  // The letter "E" set on the Recording page has to reach the query as a root path.
  EXPECT_EQ(g_askedRoot, "E:\\");
}

TEST_F(SetupCommand, ClearedSlotsStayClearedThroughTheShutDownAndTheNextStart) {
  for (int ch = 0; ch < kChannels; ++ch) {
    dlg->m_slots.address[ch] = ("127.0.0." + std::to_string(ch + 1)).c_str();
    dlg->m_slots.userId[ch] = "op";
    dlg->m_slots.password[ch] = "login";
    dlg->m_slots.controlPort[ch] = 7777;
    // One slot carries the flag, so the test also shows that the clear resets it.
    dlg->m_slots.passwordUnreadable[ch] = ch == 4;
  }
  // Stored filled in first; otherwise the empty slots read back at the end would prove nothing.
  ASSERT_TRUE(WriteServerSlots(dlg->m_slots));
  ASSERT_TRUE(Open([](CSetupDlg& s) { s.m_general.OnClearConnectInfo(); }, IDOK));
  for (int ch = 0; ch < kChannels; ++ch) {
    EXPECT_TRUE(dlg->m_slots.address[ch].IsEmpty()) << ch;
    EXPECT_TRUE(dlg->m_slots.userId[ch].IsEmpty()) << ch;
    EXPECT_TRUE(dlg->m_slots.password[ch].IsEmpty()) << ch;
    EXPECT_FALSE(dlg->m_slots.PasswordUnreadable(ch)) << ch;
    EXPECT_EQ(dlg->m_slots.controlPort[ch], 0u) << ch;
  }
  // The shut-down writes the slots as they are, and the next start reads them back empty.
  ASSERT_TRUE(WriteServerSlots(dlg->m_slots));
  // A separate object, so what is checked below comes from the stored settings and not from the
  // dialog's memory.
  ServerSlots next;
  EXPECT_TRUE(ReadServerSlots(&next));
  for (int ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(next.address[ch], "");
    EXPECT_EQ(next.userId[ch], "");
    EXPECT_EQ(next.password[ch], "");
    EXPECT_FALSE(next.passwordUnreadable[ch]);
    EXPECT_EQ(next.controlPort[ch], 0u);
    EXPECT_EQ(next.videoPort[ch], 0u);
    EXPECT_EQ(next.voiceRecvPort[ch], 0u);
    EXPECT_EQ(next.voiceSendPort[ch], 0u);
  }
}

TEST_F(SetupCommand, TheAlarmTablesGoThroughTheirFiles) {
  dlg->m_motionTrackingList[4] = {0, 0};
  // The file now has entry 4 as {0, 0} and the switch off, while the next assignment makes memory
  // differ from it.
  ASSERT_TRUE(SaveMotionList(kMotionTrackingListFileName, 0, dlg->m_motionTrackingList));
  // In memory only: the sheet shows the file.
  dlg->m_motionTrackingList[4] = {1, 2};
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(4);
        CAlarmComboGrid& g = s.m_motionTracking.Grid();
        // The text grid counts its heading row, the field setter does not: row 5 here and index 4
        // in the next line are the same channel.
        EXPECT_EQ(g.GetTextMatrix(5, 1), "Off");
        g.SetFieldValue(4, 1, 1);
        g.Table().on = 1;
        // SetFieldValue and the switch change the table behind the grid; Fill brings the cells in
        // line with it.
        g.Fill();
      },
      IDOK));
  // The 1 is the edit made in the sheet. The 0 comes from the file: had the sheet started from
  // memory, the 2 set there would still be here.
  EXPECT_EQ(dlg->m_motionTrackingList[4], (MotionListEntry{1, 0}));
  EXPECT_EQ(dlg->m_motionTrackingSwitch, 1u);
  DWORD on = 0;
  MotionListEntry saved[16];
  ASSERT_EQ(LoadMotionList(kMotionTrackingListFileName, &on, saved), ListLoad::Loaded);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(saved[4].setup, 1u);
  // A second sheet must show the saved edit; it is cancelled because it is opened just to look.
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(4);
        EXPECT_EQ(s.m_motionTracking.Grid().GetTextMatrix(5, 1), "On");
      },
      IDCANCEL));
}

TEST_F(SetupCommand, ADamagedListFileIsKeptAsideAndAFailedSaveKeepsTheEdits) {
  {
    // Closed by the inner block, so the sheet finds the complete damaged file.
    std::ofstream bad(kSensorListFileName, std::ios::binary);
    bad << "not a sensor list";
  }
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(2);
        s.m_sensor.Grid().SetFieldValue(1, 1, 1);
        s.m_sensor.Grid().Fill();
        // The file cannot be written when the sheet goes: a folder stands in its place.
        fs::create_directory(kSensorListFileName);
      },
      IDOK));
  // The order matters: first the notice that the damaged file was moved aside when it was loaded,
  // then the failed write after OK.
  ASSERT_EQ(modals_.boxes.size(), 2u);
  EXPECT_NE(modals_.boxes[0].find("SensorList.lst -> "), std::string::npos) << modals_.boxes[0];
  EXPECT_NE(modals_.boxes[1].find("SensorList.lst could not be written"), std::string::npos) << modals_.boxes[1];
  bool aside = false;
  // The name is tested by its beginning, since rfind with position 0 matches at the start or not
  // at all, and whatever follows "damaged" is left open. The contents must be the original bytes.
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind("SensorList.lst.damaged", 0) == 0 &&
        Slurp(e.path().string()) == "not a sensor list")
      aside = true;
  EXPECT_TRUE(aside);
  // The table is newer than any file: the next sheet shows it, not a file, and its OK writes it.
  EXPECT_EQ(dlg->m_sensorList[1].setup, 1u);
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(2);
        EXPECT_EQ(s.m_sensor.Grid().GetTextMatrix(2, 1), "On");
        // Removes the empty folder standing in the way, so this sheet's OK can write the table
        // that could not be saved before.
        fs::remove(kSensorListFileName);
      },
      IDOK));
  SensorListEntry saved[16];
  DWORD on = 0;
  // The edit from the first sheet has survived the failed save and is now in a file that loads.
  ASSERT_EQ(LoadSensorList(kSensorListFileName, &on, saved), ListLoad::Loaded);
  EXPECT_EQ(saved[1].setup, 1u);
}

}  // namespace
