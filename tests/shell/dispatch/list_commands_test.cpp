// The main dialog's list and schedule messages: each opens its dialog modally over the main
// dialog's own lists, and the closing writes that list's file in the working folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "support.h"
#include "tests/tools/test_files.h"

namespace {

// The visible top-level window with this title, once it is up.
QWidget* WindowTitled(const char* title) {
  QWidget* found = nullptr;
  PumpUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == title) found = w;
        return found != nullptr;
      },
      3000);
  return found;
}

class ListCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dispatchtest::InitUi();
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
  }
  void SetUp() override {
    // List files are opened by bare name in the working folder.
    ASSERT_EQ(chdir(testfiles::FreshFolder("data").c_str()), 0);
    dlg = std::make_unique<CViewerDlg>();
  }
  // Sends the message; once the dialog of that title is up, presses the key on it.
  bool Run(UINT message, const char* title, Qt::Key key) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* w = WindowTitled(title)) {
        seen = true;
        QTest::keyClick(w, key);
      }
    });
    dlg->WindowProc(message, 0, 0);
    return seen;
  }
  std::unique_ptr<CViewerDlg> dlg;
};

TEST_F(ListCommands, EachListMessageOpensItsDialogAndTheClosingSavesItsFile) {
  struct Case {
    UINT message;
    const char* title;
    EventListKind list;
    const char* file;
  } cases[] = {
      {UM_OPEN_SENSOR_ALARM_LIST, "Sensor Alarm List", EVENT_LIST_SENSOR_ALARM, "SensorAlarmList.lst"},
      {UM_OPEN_MOTION_DETECTION_LIST, "Motion Detection List", EVENT_LIST_MOTION_DETECTION,
       "MotionDetectionEventRecord.lst"},
      {UM_OPEN_RECORD_LIST, "Record List", EVENT_LIST_USER_RECORD, "UserRecord.lst"},
      // The motion tracking events have no file: the motion tracking settings are written instead.
      {UM_OPEN_MOTION_TRACKING_LIST, "Motion Tracking List", EVENT_LIST_MOTION_TRACKING, "MotionTrackingList.lst"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(c.file);
    ASSERT_EQ(AddEventRecord(&dlg->m_eventLists[c.list], 2, "Gate", "/nowhere/2007070514_0.avi",
                             COleDateTime(2007, 7, 5, 14, 0, 0), 0),
              EventAdd::Added);
    EXPECT_TRUE(Run(c.message, c.title, Qt::Key_Escape)) << c.title;
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.title;
    if (c.list != EVENT_LIST_MOTION_TRACKING) {
      CLockedEventList back;
      EXPECT_EQ(LoadEventFile(c.file, &back), ListLoad::Loaded);
      EXPECT_EQ(back.m_count, 1u) << c.title;
    }
  }
}

TEST_F(ListCommands, TheScheduleDialogEditsTheChannelWindowsLists) {
  dlg->m_channelWnds[3].m_scheduleList.AddTail(ScheduleEntry{3, CYCLE_DAY, 0, 0, 0, 8, 0, 0, 0, 0, 9, 0});
  // Cancel writes nothing.
  EXPECT_TRUE(Run(UM_OPEN_SCHEDULE_RECORD, "Schedule Record", Qt::Key_Escape));
  EXPECT_FALSE(std::filesystem::exists("ScheduleRecord.lst"));
  // OK (Enter) writes every channel's list.
  EXPECT_TRUE(Run(UM_OPEN_SCHEDULE_RECORD, "Schedule Record", Qt::Key_Return));
  EXPECT_EQ(std::filesystem::file_size("ScheduleRecord.lst"), 4u + 21u);
  EXPECT_EQ(dlg->m_channelWnds[3].m_scheduleList.m_count, 1u);
}

TEST_F(ListCommands, OtherMessagesAreNotTheirs) {
  EXPECT_FALSE(dlg->OnListMessage(UM_OPEN_SETUP, 0, 0));
  EXPECT_FALSE(dlg->OnListMessage(WM_USER + 9999, 0, 0));
}

}  // namespace
