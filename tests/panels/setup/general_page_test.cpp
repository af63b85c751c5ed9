// The General page against the settings it reads and writes: the check boxes, the language list
// and the scan slider, written by OK and not by Cancel; the start-up password (never shown, kept when left
// empty, stored protected at its own size); and "Clear Connect Information", also when parts of
// it cannot be cleared.
#include <sys/stat.h>

#include <QLineEdit>
#include <QSlider>
#include <filesystem>
#include <fstream>

#include "platform/protect/protect.h"
#include "platform/settings/autostart.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "tests/panels/setup/setup_support.h"

using namespace setuptest;

namespace {

struct BoxCase {
  UINT id;
  const char* setting;
  DWORD def;
};
// The page's check boxes that stand for a setting, with its default.
const BoxCase kBoxes[] = {
    {IDC_AUTO_CONNECT, "AutoConnect", 0},
    {IDC_DETECT_LANGUAGE, "DetectLanguage", 0},
    {IDC_CAPTION_DATE_TIME, "DateTime", 1},
    {IDC_CAPTION_FUNCTION, "Function", 1},
    {IDC_CAPTION_FRAME_RATE, "FrameRate", 0},
    {IDC_CAPTION_CAMERA_NAME, "CameraName", 1},
    {IDC_CAPTION_CONNECT_USER, "ConnectUser", 1},
};

DWORD Stored(const char* name) {
  BYTE b[4] = {};
  DWORD type = REG_DWORD, size = 4;
  LONG err = 0;
  if (!ReadRegistryValue(kProgramKey, name, &type, b, &size, &err) || type != REG_DWORD) return 0xDEADBEEF;
  return DWORD(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
}

// The stored password as the start-up prompt reads it, with the built-in default beside it.
PasswordSetting StartupPassword() { return ReadPasswordSetting("Password", "quoxe"); }

// The stored form of a value: its type and size.
std::pair<DWORD, DWORD> StoredForm(const char* name) {
  DWORD type = REG_NONE, size = 0;
  LONG err = 0;
  ReadRegistryValue(kProgramKey, name, &type, nullptr, &size, &err);
  return {type, size};
}

class GeneralPage : public SetupTest {
 protected:
  QLineEdit* PasswordEdit(CSetupDlg& s) { return qobject_cast<QLineEdit*>(Item(&s.m_general, IDC_STARTUP_PASSWORD)->Widget()); }
};

TEST_F(GeneralPage, WithoutSettingsTheDefaultsShowAndOpeningStoresThem) {
  CSetupDlg sheet(&host_);
  const int r = Run(sheet, [&] {
    for (const BoxCase& b : kBoxes) EXPECT_EQ(Checked(&sheet.m_general, b.id), b.def == 1) << b.setting;
    EXPECT_FALSE(Checked(&sheet.m_general, IDC_LAUNCH_ON_STARTUP));
    EXPECT_FALSE(Checked(&sheet.m_general, IDC_USE_SOUND_FOR_SENSOR_ALARM));
    EXPECT_FALSE(Item(&sheet.m_general, IDC_USE_SOUND_FOR_SENSOR_ALARM)->IsWindowEnabled());
    EXPECT_FALSE(Item(&sheet.m_general, IDC_SENSOR_ALARM_TEXT)->IsWindowEnabled());
    EXPECT_EQ(sheet.m_general.m_language.GetCount(), 1);
    EXPECT_EQ(sheet.m_general.m_language.GetLBText(0), "English");
    EXPECT_EQ(sheet.m_general.m_language.GetCurSel(), 0);
    EXPECT_EQ(sheet.m_general.m_scanInterval.GetPos(), 1);
    EXPECT_EQ(sheet.m_general.GetDlgItemText(IDC_SCAN_INTERVAL_TEXT), "1 (s)");
    // Only the first page is made when the sheet comes up.
    EXPECT_NE(sheet.m_general.GetSafeHwnd(), nullptr);
    EXPECT_EQ(sheet.m_recording.GetSafeHwnd(), nullptr);
    EXPECT_EQ(sheet.m_sensor.GetSafeHwnd(), nullptr);
  }, IDCANCEL);
  EXPECT_EQ(r, IDCANCEL);
  // Each created with its default by its first reader, the page: Cancel does not undo that.
  for (const BoxCase& b : kBoxes) EXPECT_EQ(Stored(b.setting), b.def) << b.setting;
  EXPECT_EQ(Stored("KindOfLanguage"), 0u);
  EXPECT_EQ(Stored("ScanInterval"), 1u);
  EXPECT_EQ(Stored("UseSoundForSensorAlarm"), 0u);
  // A missing start-up password is created empty by this page.
  const PasswordSetting pw = StartupPassword();
  EXPECT_EQ(pw.state, PasswordState::Stored);
  EXPECT_EQ(pw.text, "");
}

TEST_F(GeneralPage, TheBoxesShowWhatIsStoredAndOKStoresWhatTheyShow) {
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    for (const BoxCase& b : kBoxes) ASSERT_TRUE(WriteNumberSetting(b.setting, b.def ^ 1));
    {
      CSetupDlg sheet(&host_);
      Run(sheet, [&] {
        for (const BoxCase& b : kBoxes) {
          EXPECT_EQ(Checked(&sheet.m_general, b.id), b.def == 0) << b.setting;
          ClickItem(&sheet.m_general, b.id);
        }
      }, button);
    }
    // Cancel keeps what was stored.
    const DWORD flip = button == IDOK ? 0 : 1;
    for (const BoxCase& b : kBoxes) EXPECT_EQ(Stored(b.setting), b.def ^ flip) << b.setting;
    // Reopening shows what is stored.
    CSetupDlg again(&host_);
    Run(again, [&] {
      for (const BoxCase& b : kBoxes) EXPECT_EQ(Checked(&again.m_general, b.id), (b.def ^ flip) == 1) << b.setting;
    }, IDCANCEL);
  }
}

TEST_F(GeneralPage, ALanguageIndexTheListLacksIsKept) {
  ASSERT_TRUE(WriteNumberSetting("KindOfLanguage", 5));
  CSetupDlg sheet(&host_);
  Run(sheet, [&] { EXPECT_EQ(sheet.m_general.m_language.GetCurSel(), CB_ERR); });
  EXPECT_EQ(Stored("KindOfLanguage"), 5u);
}

TEST_F(GeneralPage, TheScanSliderShowsItsPositionInItsLabelAndTipAndOKStoresItOnlyWhenMoved) {
  // The program takes 1 to 3600 s; the slider offers 1 to 20, so a stored value it cannot show
  // stays stored until the operator moves the slider.
  const struct {
    DWORD stored;
    int rightKeys;
    int shown;
    DWORD written;
  } cases[] = {{1, 6, 7, 7}, {20, 3, 20, 20}, {0, 0, 1, 0}, {35, 0, 20, 35}, {12, 0, 12, 12}, {300, 0, 20, 300},
               {300, 1, 20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " +" + std::to_string(c.rightKeys));
    ASSERT_TRUE(WriteNumberSetting("ScanInterval", c.stored));
    CSetupDlg sheet(&host_);
    CString label, tip;
    Run(sheet, [&] {
      KeyOn(&sheet.m_general.m_scanInterval, Qt::Key_Right, c.rightKeys);
      label = sheet.m_general.GetDlgItemText(IDC_SCAN_INTERVAL_TEXT);
      sheet.m_general.m_toolTip.GetText(tip, &sheet.m_general.m_scanInterval);
    }, IDOK);
    CString want;
    want.Format("%d (s)", c.shown);
    EXPECT_EQ(label, want);
    if (c.rightKeys) {
      EXPECT_EQ(tip, want);
    }
    EXPECT_EQ(Stored("ScanInterval"), c.written);
  }
}

TEST_F(GeneralPage, ThePasswordEditStartsEmptyAndLeftEmptyKeepsTheStoredPassword) {
  ASSERT_TRUE(WritePasswordSetting("Password", "s3cret"));
  for (int button : {IDOK, IDCANCEL}) {
    CSetupDlg sheet(&host_);
    Run(sheet, [&] {
      QLineEdit* e = PasswordEdit(sheet);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->text(), "");
      EXPECT_EQ(e->echoMode(), QLineEdit::Password);
      EXPECT_EQ(e->maxLength(), 259);
    }, button);
    const PasswordSetting pw = StartupPassword();
    EXPECT_EQ(pw.state, PasswordState::Stored);
    EXPECT_EQ(pw.text, "s3cret");
  }
}

TEST_F(GeneralPage, ANewPasswordIsStoredProtectedAtItsOwnSizeAndIsTheOneReadBack) {
  ASSERT_TRUE(WritePasswordSetting("Password", "old one"));
  const std::string cases[] = {"n", "n3w pass", std::string(259, 'p'), "caf\xc3\xa9 \"q\" 100%"};
  for (const std::string& typed : cases) {
    SCOPED_TRACE(typed.size());
    {
      CSetupDlg sheet(&host_);
      Run(sheet, [&] {
        PasswordEdit(sheet)->setText(QString::fromUtf8(typed.c_str()));
      });
    }
    const auto [type, size] = StoredForm("Password");
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, ProtectedSize(typed.size()));
    if (typed.size() > 4) {
      EXPECT_EQ(SettingsText().find(typed), std::string::npos);
    }
    // The start-up prompt's reading: the new password, never the built-in one.
    const PasswordSetting pw = StartupPassword();
    EXPECT_EQ(pw.state, PasswordState::Stored);
    EXPECT_EQ(pw.text, typed);
    EXPECT_FALSE(pw.Accepts("quoxe"));
    // Reopening does not show it either.
    CSetupDlg again(&host_);
    Run(again, [&] { EXPECT_EQ(PasswordEdit(again)->text(), ""); }, IDCANCEL);
    EXPECT_EQ(StartupPassword().text, typed);
  }
}

TEST_F(GeneralPage, APasswordLongerThanTheSettingsHoldIsNotCutButRefused) {
  ASSERT_TRUE(WritePasswordSetting("Password", "old one"));
  std::string longer;
  for (int i = 0; i < 200; ++i) longer += "\xc3\xa9";  // 200 characters, 400 bytes
  CSetupDlg sheet(&host_);
  Run(sheet, [&] { PasswordEdit(sheet)->setText(QString::fromUtf8(longer.c_str())); });
  EXPECT_EQ(sheet.m_general.m_passwordNotSaved, kStartupPasswordTooLong);
  EXPECT_EQ(StartupPassword().text, "old one");
}

TEST_F(GeneralPage, TypingIsWhatTheKeyboardGives) {
  CSetupDlg sheet(&host_);
  Run(sheet, [&] { TypeInto(&sheet.m_general, IDC_STARTUP_PASSWORD, "Typed 1"); });
  EXPECT_EQ(StartupPassword().text, "Typed 1");
}

class ClearConnectInfo : public GeneralPage {
 protected:
  void StoreSlots() {
    CString name;
    for (int ch = 0; ch < 16; ++ch) {
      name.Format("ServerIP%d", ch);
      ASSERT_TRUE(WriteTextSetting(name, "127.0.0." + std::to_string(ch + 1)));
      for (const char* port : {"ControlPort%d", "VideoPort%d", "VCRecvPort%d", "VCSendPort%d"}) {
        name.Format(port, ch);
        ASSERT_TRUE(WriteNumberSetting(name, 7000 + DWORD(ch)));
      }
      name.Format("UserID%d", ch);
      ASSERT_TRUE(WriteTextSetting(name, "user"));
      name.Format("UserPassword%d", ch);
      ASSERT_TRUE(WritePasswordSetting(name, "login"));
    }
    ASSERT_TRUE(WriteNumberSetting("AutoConnect", 1));
    ASSERT_TRUE(WriteNumberSetting("DetectLanguage", 1));
    ASSERT_TRUE(WriteNumberSetting("DateTime", 0));
    ASSERT_TRUE(WritePasswordSetting("Password", "pw"));
    ASSERT_TRUE(WriteAutostartEntry("/opt/vuro/vuro-viewer"));
  }
};

TEST_F(ClearConnectInfo, EverySlotIsClearedInAFormItsReaderTakes) {
  StoreSlots();
  CSetupDlg sheet(&host_);
  sheet.m_general.m_launchOnStartup = 1;
  Run(sheet, [&] {
    EXPECT_TRUE(Checked(&sheet.m_general, IDC_LAUNCH_ON_STARTUP));
    ClickItem(&sheet.m_general, IDC_CLEAR_CONNECT_INFO);
    for (UINT id : {IDC_LAUNCH_ON_STARTUP, IDC_AUTO_CONNECT, IDC_DETECT_LANGUAGE})
      EXPECT_FALSE(Checked(&sheet.m_general, id)) << id;
    EXPECT_FALSE(Checked(&sheet.m_general, IDC_CAPTION_DATE_TIME));
    EXPECT_EQ(PasswordEdit(sheet)->text(), "");
  });
  EXPECT_TRUE(modals_.boxes.empty());
  std::vector<int> all(16);
  for (int ch = 0; ch < 16; ++ch) all[size_t(ch)] = ch;
  EXPECT_EQ(host_.cleared, all);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
  CString name;
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    bool kept = false;
    // Each read back as the main dialog's readers do, defaults beside them that must not come back.
    name.Format("ServerIP%d", ch);
    EXPECT_EQ(ReadTextSetting(name, kTextSettingBytes, "gone", TextDefaultForm::Characters, &kept), "");
    for (const char* port : {"ControlPort%d", "VideoPort%d", "VCRecvPort%d", "VCSendPort%d"}) {
      name.Format(port, ch);
      EXPECT_EQ(ReadNumberSetting(name, 7777), 0u) << name.GetString();
    }
    name.Format("UserID%d", ch);
    EXPECT_EQ(ReadTextSetting(name, kTextSettingBytes, "quoxe", TextDefaultForm::Characters), "");
    name.Format("UserPassword%d", ch);
    EXPECT_EQ(StoredForm(name).first, REG_BINARY);  // protected, as every stored password
    const PasswordSetting login = ReadPasswordSetting(name, "quoxe");
    EXPECT_EQ(login.state, PasswordState::Stored);
    EXPECT_EQ(login.text, "");
  }
  EXPECT_EQ(Stored("AutoConnect"), 0u);
  EXPECT_EQ(Stored("DetectLanguage"), 0u);
  EXPECT_EQ(StartupPassword().text, "");
  EXPECT_EQ(StartupPassword().state, PasswordState::Stored);
  // The captions are not connect information.
  EXPECT_EQ(Stored("DateTime"), 0u);
}

TEST_F(ClearConnectInfo, WhatFailsOnTheWayStopsNothingAndIsTold) {
  StoreSlots();
  // The entry cannot be removed (a folder with something in it stands in its place), and the
  // settings cannot be written (a line not in the settings form keeps them from being rewritten).
  std::filesystem::remove(AutostartEntryPath());
  std::filesystem::create_directories(AutostartEntryPath() + "/inside");
  {
    std::ofstream ini(SettingsFilePath(), std::ios::app);
    ini << "a line of no form\n";
  }
  CSetupDlg sheet(&host_);
  Run(sheet, [&] { ClickItem(&sheet.m_general, IDC_CLEAR_CONNECT_INFO); }, IDCANCEL);
  EXPECT_EQ(host_.cleared.size(), 16u);
  ASSERT_EQ(modals_.boxes.size(), 1u);
  const std::string& told = modals_.boxes[0];
  EXPECT_NE(told.find("start-up entry " + AutostartEntryPath()), std::string::npos) << told;
  EXPECT_NE(told.find("channels 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16"), std::string::npos) << told;
  EXPECT_NE(told.find("Auto Connect, Detect Language and start-up password"), std::string::npos) << told;
  EXPECT_NE(told.find("not in the settings form"), std::string::npos) << told;
}

TEST_F(ClearConnectInfo, AnEntryThatCannotBeRemovedDoesNotKeepTheSlots) {
  StoreSlots();
  std::filesystem::remove(AutostartEntryPath());
  std::filesystem::create_directories(AutostartEntryPath() + "/inside");
  CSetupDlg sheet(&host_);
  Run(sheet, [&] { ClickItem(&sheet.m_general, IDC_CLEAR_CONNECT_INFO); }, IDCANCEL);
  EXPECT_EQ(host_.cleared.size(), 16u);
  EXPECT_EQ(ReadTextSetting("ServerIP15", kTextSettingBytes, "gone"), "");
  EXPECT_EQ(Stored("AutoConnect"), 0u);
  ASSERT_EQ(modals_.boxes.size(), 1u);
  EXPECT_EQ(modals_.boxes[0].find("channels"), std::string::npos) << modals_.boxes[0];
}

}  // namespace
