// The main dialog's setup case: the launch-on-startup box from the desktop's autostart entry and
// the entry written or removed after OK (checked by desktop-file-validate), what OK hands the
// channel windows, the server slots that "Clear Connect Information" empties as the shut-down and
// the next start read them, and the alarm tables through their files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "panels/setup/setup_dlg.h"
#include "platform/settings/autostart.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "tests/panels/address_book/support.h"
#include "tests/panels/setup/setup_support.h"
#include "tests/shell/dispatch/support.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SetupCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dispatchtest::InitUi();
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setuptest::EnterFreshUser(&root_));
    dlg = std::make_unique<CViewerDlg>();
  }
  // Sends UM_OPEN_SETUP; once the sheet is up, inside runs on it, then the button closes it.
  bool Open(const std::function<void(CSetupDlg&)>& inside, int button) {
    bool seen = false;
    // Polled rather than waited for: other modal windows (a message box) may come up first.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      QVariant h = w ? w->property("vuroHwnd") : QVariant();
      auto* sheet =
          h.isValid() ? dynamic_cast<CSetupDlg*>(CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(h.toULongLong()))))
                      : nullptr;
      if (!sheet || !w->isVisible() || seen) return;
      seen = true;
      poll.stop();
      EXPECT_EQ(sheet->GetWindowText(), "Setup");
      inside(*sheet);
      sheet->PressButton(button);
    });
    poll.start(20);
    EXPECT_TRUE(dlg->OnSetupMessage(UM_OPEN_SETUP, 0, 0));
    return seen;
  }
  static void Tick(CWnd* page, UINT id, bool on) {
    auto* c = dynamic_cast<CControl*>(page->GetDlgItem(id));
    ASSERT_NE(c, nullptr) << id;
    c->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
  }
  static bool Ticked(CWnd* page, UINT id) {
    auto* c = dynamic_cast<CControl*>(page->GetDlgItem(id));
    return c && c->GetCheck() == BST_CHECKED;
  }

  std::string root_;
  std::unique_ptr<CViewerDlg> dlg;
  abtest::Modals modals_;
};

TEST_F(SetupCommand, LaunchOnStartupFollowsAndWritesTheAutostartEntry) {
  const std::string program = AutostartProgramPath();
  std::string upper = program;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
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
  auto resolve = [&](const char* p) {
    return std::string(p == std::string("program") ? program : p == std::string("upper") ? upper : p);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteAutostartEntry();
    if (c.before) {
      ASSERT_TRUE(WriteAutostartEntry(resolve(c.before)));
    }
    const std::string textBefore = Slurp(AutostartEntryPath());
    bool shown = false;
    ASSERT_TRUE(Open(
        [&](CSetupDlg& s) {
          shown = Ticked(&s.m_general, IDC_LAUNCH_ON_STARTUP);
          Tick(&s.m_general, IDC_LAUNCH_ON_STARTUP, c.choose);
        },
        c.button));
    EXPECT_EQ(shown, c.shown);
    if (!c.after) {
      EXPECT_FALSE(fs::exists(AutostartEntryPath()));
      continue;
    }
    ASSERT_TRUE(fs::exists(AutostartEntryPath()));
    EXPECT_TRUE(AutostartEntryMatches(resolve(c.after)));
    // Left as it was when nothing changed.
    if (c.before && std::string(c.before) == c.after) {
      EXPECT_EQ(Slurp(AutostartEntryPath()), textBefore);
    }
    EXPECT_EQ(std::system(("desktop-file-validate '" + AutostartEntryPath() + "'").c_str()), 0)
        << Slurp(AutostartEntryPath());
  }
  EXPECT_TRUE(modals_.boxes.empty());
}

TEST_F(SetupCommand, AnEntryThatCannotBeWrittenIsTold) {
  // The autostart folder cannot be made: a file stands in its place.
  fs::create_directories(root_ + "/config");
  std::ofstream(root_ + "/config/autostart") << "not a folder";
  ASSERT_TRUE(Open([&](CSetupDlg& s) { Tick(&s.m_general, IDC_LAUNCH_ON_STARTUP, true); }, IDOK));
  ASSERT_EQ(modals_.boxes.size(), 1u);
  EXPECT_NE(modals_.boxes[0].find(AutostartEntryPath()), std::string::npos) << modals_.boxes[0];
}

TEST_F(SetupCommand, APasswordThatCannotBeStoredIsTold) {
  ASSERT_TRUE(WritePasswordSetting("Password", "kept"));
  {
    std::ofstream ini(SettingsFilePath(), std::ios::app);
    ini << "a line of no form\n";
  }
  ASSERT_TRUE(Open([](CSetupDlg& s) { s.m_general.SetDlgItemText(IDC_STARTUP_PASSWORD, "new one"); }, IDCANCEL));
  ASSERT_EQ(modals_.boxes.size(), 1u);
  EXPECT_NE(modals_.boxes[0].find("could not be stored, so the previous one still opens the program"),
            std::string::npos)
      << modals_.boxes[0];
  EXPECT_NE(modals_.boxes[0].find("not in the settings form"), std::string::npos) << modals_.boxes[0];
  EXPECT_EQ(ReadPasswordSetting("Password", "quoxe").text, "kept");
}

TEST_F(SetupCommand, OKHandsTheChannelsTheRecordingSettingsAndCaptions) {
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
    EXPECT_DOUBLE_EQ(w.m_diskMarginSetting, (10 * 46.2 + 100) * 1024);
    EXPECT_EQ(w.m_osdDateTime.load(), 0);
    EXPECT_EQ(w.m_osdFrameRate.load(), 1);
    EXPECT_EQ(w.m_osdCameraName.load(), 0);
    EXPECT_EQ(w.m_osdStatus.load(), 1);
    EXPECT_EQ(w.m_osdConnectUser.load(), 1);
  }
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), "/srv/record");
  EXPECT_EQ(ReadNumberSetting("DateTime", 7), 0u);
}

// The drive whose space the status panel was last asked for.
std::string g_askedRoot;
bool RememberingQuery(const char* root, uint64_t* freeBytes, uint64_t* totalBytes) {
  g_askedRoot = root;
  *freeBytes = 1ull << 30;
  *totalBytes = 4ull << 30;
  return true;
}

TEST_F(SetupCommand, AfterOKTheStatusPanelShowsTheNewRecordDriveAtOnce) {
  dlg->m_diskSpaceQuery = RememberingQuery;
  g_askedRoot.clear();
  ASSERT_TRUE(Open([](CSetupDlg& s) {
    s.SetActivePage(1);
    s.m_recording.m_driveLetters = "E";
  }, IDOK));
  // Not only at the next clock tick.
  EXPECT_EQ(g_askedRoot, "E:\\");
  EXPECT_TRUE(dlg->m_statusDisk.known);
  EXPECT_EQ(dlg->m_statusDisk.totalBytes, 4ull << 30);
}

TEST_F(SetupCommand, ClearedSlotsStayClearedThroughTheShutDownAndTheNextStart) {
  for (int ch = 0; ch < kChannels; ++ch) {
    dlg->m_slots.address[ch] = ("127.0.0." + std::to_string(ch + 1)).c_str();
    dlg->m_slots.userId[ch] = "op";
    dlg->m_slots.password[ch] = "login";
    dlg->m_slots.controlPort[ch] = 7777;
    dlg->m_slots.passwordUnreadable[ch] = ch == 4;
  }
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
  ASSERT_TRUE(SaveMotionList(kMotionTrackingListFileName, 0, dlg->m_motionTrackingList));
  // In memory only: the sheet shows the file.
  dlg->m_motionTrackingList[4] = {1, 2};
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(4);
        EXPECT_EQ(s.m_motionTracking.Grid().GetTextMatrix(5, 1), "Off");
        dlg->m_motionTrackingList[4].setup = 1;
        dlg->m_motionTrackingSwitch = 1;
        s.m_motionTracking.Grid().Fill();
      },
      IDOK));
  DWORD on = 0;
  MotionListEntry saved[16];
  ASSERT_EQ(LoadMotionList(kMotionTrackingListFileName, &on, saved), ListLoad::Loaded);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(saved[4].setup, 1u);
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(4);
        EXPECT_EQ(s.m_motionTracking.Grid().GetTextMatrix(5, 1), "On");
      },
      IDCANCEL));
}

TEST_F(SetupCommand, ADamagedListFileIsKeptAsideAndAFailedSaveKeepsTheEdits) {
  {
    std::ofstream bad(kSensorListFileName, std::ios::binary);
    bad << "not a sensor list";
  }
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(2);
        dlg->m_sensorList[1].setup = 1;
        s.m_sensor.Grid().Fill();
        // The file cannot be written when the sheet goes: a folder stands in its place.
        fs::create_directory(kSensorListFileName);
      },
      IDOK));
  ASSERT_EQ(modals_.boxes.size(), 2u);
  EXPECT_NE(modals_.boxes[0].find("SensorList.lst -> "), std::string::npos) << modals_.boxes[0];
  EXPECT_NE(modals_.boxes[1].find("SensorList.lst could not be written"), std::string::npos) << modals_.boxes[1];
  bool aside = false;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind("SensorList.lst.damaged", 0) == 0 &&
        Slurp(e.path().string()) == "not a sensor list")
      aside = true;
  EXPECT_TRUE(aside);
  // The table is newer than any file: the next sheet shows it, not a file.
  ASSERT_TRUE(Open(
      [&](CSetupDlg& s) {
        s.SetActivePage(2);
        EXPECT_EQ(s.m_sensor.Grid().GetTextMatrix(2, 1), "On");
        fs::remove(kSensorListFileName);
      },
      IDCANCEL));
  SensorListEntry saved[16];
  DWORD on = 0;
  ASSERT_EQ(LoadSensorList(kSensorListFileName, &on, saved), ListLoad::Loaded);
  EXPECT_EQ(saved[1].setup, 1u);
}

}  // namespace
