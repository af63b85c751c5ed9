// What the setup sheet's tests share: a fresh user (home, settings, data and working folder) for
// each test, a stand-in for the main dialog that keeps the alarm tables in their real files, and
// the sheet run modally with steps taken once it is up.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "panels/setup/setup_dlg.h"
#include "platform/ui/app.h"
#include "tests/panels/address_book/support.h"

namespace setuptest {

void InitUi();
// A user of its own: home, settings, data and working folder (made the current one) in a new
// folder, whose path goes to *root; no failure an earlier test left.
void EnterFreshUser(std::string* root);

// The main dialog's tables, loaded from and saved to the list files in the working folder.
class FakeHost : public SetupHost {
 public:
  void LoadAlarmList(AlarmKind kind, AlarmTable* table) override;
  bool SaveAlarmList(AlarmKind kind, const AlarmTable& table) override;
  // The kind's table as held here, and saved from here.
  AlarmTable Held(AlarmKind kind) const;
  bool SaveAlarmList(AlarmKind kind) { return SaveAlarmList(kind, Held(kind)); }
  void ClearServerSlot(int channel) override { cleared.push_back(channel); }

  std::array<DWORD, 3> switches{};
  std::array<SensorListEntry, kAlarmChannels> sensor{};
  std::array<MotionListEntry, kAlarmChannels> motionDetection{};
  std::array<MotionListEntry, kAlarmChannels> motionTracking{};
  std::vector<int> loads, saves, cleared;
};

class SetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void SetUp() override;
  // Runs the sheet; inside runs once it is on the screen, then the button is pressed (unless
  // inside closed the sheet). The sheet's result.
  int Run(CPropertySheet& sheet, const std::function<void()>& inside, int button = IDOK);
  // The settings file's text.
  std::string SettingsText() const;

  std::string root_;
  FakeHost host_;
  abtest::Modals modals_;
};

CControl* Item(CWnd* page, UINT id);
bool Checked(CWnd* page, UINT id);
// A real click on the page's control (its middle), and on a tab of the sheet.
void ClickItem(CWnd* page, UINT id);
void ClickTab(CPropertySheet& sheet, int index);
// The user picks an item of a drop-down list (as from its open list).
void Choose(CComboBox& combo, int index);
// Types into an edit of the page as the keyboard does.
void TypeInto(CWnd* page, UINT id, const std::string& text);
// Presses a key on a control of the page.
void KeyOn(CWnd* control, int qtKey, int times = 1);
void Pump(int ms);

}  // namespace setuptest
