/*
 * Builds the ground the setup sheet's tests stand on and drives the sheet as a user would. Each
 * test first gets its own folder tree and environment, then the sheet runs modally while a queued
 * callback clicks, types and looks at controls. The fake host keeps alarm tables in memory and
 * passes them through the list files, logging each load and save.
 */
#include "tests/panels/setup/setup_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <fstream>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "platform/settings/registry.h"
#include "platform/settings/settings_file.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"

namespace setuptest {

void InitUi() {
  abtest::InitUi();
  SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
}

AlarmTable FakeHost::Held(AlarmKind kind) const {
  AlarmTable t;
  t.on = switches[kind];
  t.sensor = sensor;
  // Any kind but motion detection gets the tracking entries, the sensor kind included.
  t.motion = kind == ALARM_MOTION_DETECTION ? motionDetection : motionTracking;
  return t;
}

void FakeHost::LoadAlarmList(AlarmKind kind, AlarmTable* table) {
  // Loading fills only the caller's table; the held members stay as they were.
  loads.push_back(kind);
  *table = Held(kind);
  if (kind == ALARM_SENSOR)
    LoadSensorList(kSensorListFileName, &table->on, table->sensor);
  else
    LoadMotionList(AlarmListFileName(kind), &table->on, table->motion);
}

bool FakeHost::SaveAlarmList(AlarmKind kind, const AlarmTable& table) {
  saves.push_back(kind);
  // The held copy changes before the file is written, so it keeps the new table even when the save
  // returns false.
  switches[kind] = table.on;
  if (kind == ALARM_SENSOR) {
    sensor = table.sensor;
    return SaveSensorList(kSensorListFileName, table.on, sensor);
  }
  (kind == ALARM_MOTION_DETECTION ? motionDetection : motionTracking) = table.motion;
  return SaveMotionList(AlarmListFileName(kind), table.on, table.motion);
}

void EnterFreshUser(std::string* root) {
  const char* base = std::getenv("VURO_TEST_ROOT");
  std::string tmpl = std::string(base ? base : "/tmp") + "/user.XXXXXX";
  // mkdtemp replaces the six X's in place, so tmpl holds the real path only after this call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  *root = tmpl;
  for (const char* sub : {"/home", "/config", "/data", "/work"}) ASSERT_EQ(mkdir((*root + sub).c_str(), 0700), 0);
  setenv("HOME", (*root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (*root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (*root + "/data").c_str(), 1);
  ASSERT_EQ(chdir((*root + "/work").c_str()), 0);
  // A failure an earlier test left is not this one's.
  std::string earlier;
  TakeSettingsWriteFailure(&earlier);
}

// A failed ASSERT leaves only the helper it is in; this wrapper makes it end SetUp too.
void SetupTest::SetUp() { ASSERT_NO_FATAL_FAILURE(EnterFreshUser(&root_)); }

int SetupTest::Run(CPropertySheet& sheet, const std::function<void()>& inside, int button) {
  // Queued before DoModal blocks, so it runs inside the sheet's own event loop; the captured
  // references stay valid because Run has not returned.
  QTimer::singleShot(0, [&] {
    PumpUntil([&] { return sheet.Widget() && sheet.Widget()->isVisible(); }, 3000);
    inside();
    sheet.PressButton(button);
  });
  return int(sheet.DoModal());
}

std::string SetupTest::SettingsText() const {
  std::ifstream in(SettingsFilePath(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

CControl* Item(CWnd* page, UINT id) { return dynamic_cast<CControl*>(page->GetDlgItem(id)); }

bool Checked(CWnd* page, UINT id) {
  CControl* c = Item(page, id);
  // A missing control reads as unchecked.
  return c && c->GetCheck() == BST_CHECKED;
}

void ClickItem(CWnd* page, UINT id) {
  CWnd* w = page->GetDlgItem(id);
  ASSERT_NE(w, nullptr) << id;
  // Near the left edge: a check box takes clicks on its box and its text only.
  const QWidget* q = w->Widget();
  // A width of 200 clicks at x = 10, a width of 12 at x = 6.
  QTest::mouseClick(w->Widget(), Qt::LeftButton, {}, QPoint(std::min(10, q->width() / 2), q->height() / 2));
}

void ClickTab(CPropertySheet& sheet, int index) {
  QTabBar* bar = sheet.Tabs()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

void Choose(CComboBox& combo, int index) {
  auto* c = qobject_cast<QComboBox*>(combo.Widget());
  ASSERT_NE(c, nullptr);
  c->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is sent by
  // hand.
  emit c->activated(index);
}

void TypeInto(CWnd* page, UINT id, const std::string& text) {
  CWnd* w = page->GetDlgItem(id);
  ASSERT_NE(w, nullptr) << id;
  QTest::keyClicks(w->Widget(), QString::fromStdString(text));
}

void KeyOn(CWnd* control, int qtKey, int times) {
  for (int i = 0; i < times; ++i) QTest::keyClick(control->Widget(), Qt::Key(qtKey));
}

void Pump(int ms) {
  // The condition never holds, so events are handled for the whole time.
  PumpUntil([] { return false; }, ms);
}

}  // namespace setuptest
