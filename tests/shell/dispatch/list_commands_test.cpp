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

// Each test gets its own working folder and dialog, so that files and lists left by one test
// cannot satisfy another.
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
    // Queued before the message is sent, because the modal dialog holds WindowProc until it
    // closes: the dialog's event loop runs this callback, and the key press is what lets
    // WindowProc return.
    QTimer::singleShot(0, [&] {
      if (QWidget* w = WindowTitled(title)) {
        seen = true;
        QTest::keyClick(w, key);
      }
    });
    // Called directly, since this dialog was never created as a window that could receive
    // messages.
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
    // Removed first, so that a file found afterwards was written by this closing.
    std::filesystem::remove(c.file);
    ASSERT_EQ(AddEventRecord(&dlg->m_eventLists[c.list], 2, "Gate", "/nowhere/2007070514_0.avi",
                             COleDateTime(2007, 7, 5, 14, 0, 0), 0),
              EventAdd::Added);
    // Escape saves here, unlike in the schedule dialog, where it cancels.
    EXPECT_TRUE(Run(c.message, c.title, Qt::Key_Escape)) << c.title;
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.title;
    // MotionTrackingList.lst holds the per-channel settings, so it is not read back as an event
    // list; only its existence is checked.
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
  // Four bytes plus 21 for the one entry on channel 3: the channels without entries add nothing,
  // so the file has 25 in all.
  EXPECT_EQ(std::filesystem::file_size("ScheduleRecord.lst"), 4u + 21u);
  EXPECT_EQ(dlg->m_channelWnds[3].m_scheduleList.m_count, 1u);
}

// The main dialog's own loaders and savers of its six list files: what is saved loads back the
// same, and saving it again writes the same bytes.
TEST_F(ListCommands, TheMainDialogsListFilesRoundTrip) {
  CViewerDlg& d = *dlg;
  d.m_sensorAlarmSwitch = 1;
  d.m_motionDetectionSwitch = 1;
  d.m_motionTrackingSwitch = 0;
  // The remainders run in different cycles, so neighbouring channels differ and a shift by one
  // channel shows. Channel 5 gets {1, 5, 0, 1} for sensors, {0, 2} for motion detection and {1, 3}
  // for motion tracking.
  for (int c = 0; c < kChannels; ++c) {
    d.m_sensorList[c] = SensorListEntry{DWORD(c % 2), BYTE(c % 9), BYTE(c % 5), WORD(c % 4)};
    d.m_motionDetectionList[c] = MotionListEntry{DWORD((c + 1) % 2), WORD((c + 1) % 4)};
    d.m_motionTrackingList[c] = MotionListEntry{1, WORD((c + 2) % 4)};
  }
  // Motion tracking events are left out because they have no file of their own. Kind k gets k + 1
  // events, so the lists differ in length: 1, 2 and 4 events for kinds 0, 1 and 3.
  const EventListKind persisted[] = {EVENT_LIST_SENSOR_ALARM, EVENT_LIST_MOTION_DETECTION, EVENT_LIST_USER_RECORD};
  for (EventListKind k : persisted)
    for (int i = 0; i <= int(k); ++i)
      ASSERT_EQ(AddEventRecord(&d.m_eventLists[k], i, "Cam " + std::to_string(i),
                               "/r/" + std::to_string(k) + "_" + std::to_string(i) + ".avi",
                               COleDateTime(2007, 7, 5, 14, i, 0), BYTE(k == EVENT_LIST_SENSOR_ALARM ? 1 << i : 0)),
                EventAdd::Added);

  auto saveAll = [&d] {
    EXPECT_TRUE(d.SaveSensorList());
    EXPECT_TRUE(d.SaveMotionDetectionList());
    EXPECT_TRUE(d.SaveMotionTrackingList());
    EXPECT_TRUE(d.SaveSensorAlarmList());
    EXPECT_TRUE(d.SaveMotionDetectionEventList());
    EXPECT_TRUE(d.SaveUserRecordList());
  };
  saveAll();
  // The sizes pin the file layout. A sensor entry takes 8 bytes and a motion entry 6, so 16
  // channels and 4 further bytes give 4 + 16 * 8 = 132 and 4 + 16 * 6 = 100. An event record takes
  // 536 bytes, again with 4 more per file.
  struct File {
    const char* name;
    uintmax_t size;
  } files[] = {{"SensorList.lst", 132},
               {"MotionDetectionList.lst", 100},
               {"MotionTrackingList.lst", 100},
               {"SensorAlarmList.lst", 4 + 1 * 536},
               {"MotionDetectionEventRecord.lst", 4 + 2 * 536},
               {"UserRecord.lst", 4 + 4 * 536}};
  std::vector<testfiles::Bytes> first;
  for (const File& f : files) {
    EXPECT_EQ(std::filesystem::file_size(f.name), f.size) << f.name;
    first.push_back(testfiles::ReadBytes(f.name));
  }

  const std::vector<SensorListEntry> sensor(d.m_sensorList, d.m_sensorList + kChannels);
  const std::vector<MotionListEntry> detection(d.m_motionDetectionList, d.m_motionDetectionList + kChannels);
  const std::vector<MotionListEntry> tracking(d.m_motionTrackingList, d.m_motionTrackingList + kChannels);
  // Overwritten so that a loader that does nothing is caught. No saved channel has this sensor
  // entry: only channel 7 has 7 in the second field, and its third is 2.
  for (int c = 0; c < kChannels; ++c) {
    d.m_sensorList[c] = SensorListEntry{1, 7, 3, 3};
    d.m_motionDetectionList[c] = d.m_motionTrackingList[c] = MotionListEntry{0, 2};
  }
  d.m_sensorAlarmSwitch = d.m_motionDetectionSwitch = 0;
  d.m_motionTrackingSwitch = 1;
  // Emptied, or the old events could pass for loaded ones.
  for (EventListKind k : persisted) d.m_eventLists[k].RemoveAll();

  // The braced list is evaluated in full before the loop starts, so all six files are loaded
  // before the first result is checked.
  for (ListLoad loaded : {d.LoadSensorList(), d.LoadMotionDetectionList(), d.LoadMotionTrackingList(),
                          d.LoadSensorAlarmList(), d.LoadMotionDetectionEventList(), d.LoadUserRecordList()})
    EXPECT_EQ(loaded, ListLoad::Loaded);
  EXPECT_EQ(d.m_sensorAlarmSwitch, 1u);
  EXPECT_EQ(d.m_motionDetectionSwitch, 1u);
  EXPECT_EQ(d.m_motionTrackingSwitch, 0u);
  EXPECT_EQ(std::vector<SensorListEntry>(d.m_sensorList, d.m_sensorList + kChannels), sensor);
  EXPECT_EQ(std::vector<MotionListEntry>(d.m_motionDetectionList, d.m_motionDetectionList + kChannels), detection);
  EXPECT_EQ(std::vector<MotionListEntry>(d.m_motionTrackingList, d.m_motionTrackingList + kChannels), tracking);
  for (EventListKind k : persisted) {
    ASSERT_EQ(d.m_eventLists[k].m_count, uint32_t(k) + 1) << k;
    EventRecord r;
    // The event at index k is the last one added, so its path also shows that the order was kept:
    // for the user records it is /r/3_3.avi.
    ASSERT_TRUE(d.m_eventLists[k].GetAt(uint32_t(k), &r));
    EXPECT_EQ(std::string(r.path), "/r/" + std::to_string(k) + "_" + std::to_string(k) + ".avi");
  }
  EXPECT_TRUE(d.m_damagedListFiles.empty());

  saveAll();
  // Comparing bytes also covers what the checks above pass over, such as the events' names and
  // times.
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(testfiles::ReadBytes(files[i].name), first[i]) << files[i].name;
}

TEST_F(ListCommands, OtherMessagesAreNotTheirs) {
  // Handed to the list handler directly, because its return value is what tells its own messages
  // from others.
  EXPECT_FALSE(dlg->OnListMessage(UM_OPEN_SETUP, 0, 0));
  EXPECT_FALSE(dlg->OnListMessage(WM_USER + 9999, 0, 0));
}

}  // namespace
