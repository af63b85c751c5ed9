// The main dialog's recording paths, with its real window procedure and dispatchers: the three
// alarm triggers with their timers (shortened), the record commands, the schedules against a
// simulated server clock (its "RST" reports), the Record button and the event lists.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/globals.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "tests/shell/dispatch/fake_channel.h"
#include "tests/tools/test_files.h"

namespace {

using namespace dispatchtest;
using Clock = std::chrono::steady_clock;
using Look = CViewerDlg::RecordButtonLook;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Alarm recordings last a twentieth of their time here: 5 s is 250 ms, 60 s is 3 s.
constexpr double kTimeScale = 0.05;

class MessagesDlg : public CViewerDlg {
 public:
  MessagesDlg() : CViewerDlg(nullptr, FakeChannels()) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) seen.push_back({message, wParam, lParam});
    LRESULT r = CViewerDlg::WindowProc(message, wParam, lParam);
    // Whether an alarm's start started the recording, seen as it was handled (the alarm's timer
    // may end it soon after).
    if (message == UM_START_EVENT_RECORDING && wParam < WPARAM(kChannels)) {
      ++starts[wParam];
      startedRecording[wParam] = m_channelWnds[wParam].m_recording.load();
    }
    return r;
  }
  int starts[kChannels] = {};
  int startedRecording[kChannels] = {};
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Seen> seen;
};

class Record : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The list files the dialog loads and saves are the test's own.
    ASSERT_EQ(chdir(testfiles::Path("").c_str()), 0);
    InitUi();
    dlg = new MessagesDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    dlg->m_alarmTimeScale = kTimeScale;
  }
  static void TearDownTestSuite() {
    dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
  }
  // A channel of the test's own, logged in with full rights, recording into a folder of its own,
  // with every alarm set up and switched on.
  CMPEG4Wnd& Ready(int c) {
    CMPEG4Wnd& w = dlg->m_channelWnds[size_t(c)];
    w.SetRecording(0);
    w.m_manualRecording = w.m_alarmRecording = w.m_scheduleRecording = 0;
    w.m_scheduleList.RemoveAll();
    w.m_config.loginLevel = 1;
    w.m_config.cameraName = CString("Gate");
    w.m_recordFolderSetting = testfiles::Path("rec" + std::to_string(c)).c_str();
    dlg->m_sensorAlarmSwitch = dlg->m_motionDetectionSwitch = dlg->m_motionTrackingSwitch = 1;
    dlg->m_sensorList[c] = SensorListEntry{1, 2, kRelayOutputNone, 0};
    dlg->m_motionDetectionList[c] = MotionListEntry{1, 0};
    dlg->m_motionTrackingList[c] = MotionListEntry{1, 0};
    dlg->m_lastMotionDetectionTick[c] = GetTickCount() - 100000;
    dlg->m_lastMotionTrackingSecond[c] = BYTE((COleDateTime::GetCurrentTime().GetSecond() + 30) % 60);
    return w;
  }
  static void Pump(int ms = 30) { PumpUntil([] { return false; }, ms); }
  static MessagesDlg* dlg;
};
MessagesDlg* Record::dlg = nullptr;

enum Kind { SENSOR, DETECTION, TRACKING };
const char* KindName(Kind k) { return k == SENSOR ? "sensor" : k == DETECTION ? "motion detection" : "motion tracking"; }

// An alarm as it arrives: a sensor report, the display thread's motion message, the server's
// motion tracking status bit.
void Alarm(CViewerDlg& d, Kind kind, int c, BYTE inputs = 0x04) {
  if (kind == SENSOR) Reply(d, c, "SCF", {'f', inputs, 0});
  if (kind == DETECTION) d.SendMessage(UM_MOTION_DETECTION_ALARM, WPARAM(c), 0);
  if (kind == TRACKING) Reply(d, c, "NVS", {0x02 | 0x04});
  PumpUntil([] { return false; }, 5);
}

void SetCode(CViewerDlg& d, Kind kind, int c, WORD code) {
  if (kind == SENSOR) d.m_sensorList[c].recordTime = code;
  if (kind == DETECTION) d.m_motionDetectionList[c].recordTime = code;
  if (kind == TRACKING) d.m_motionTrackingList[c].recordTime = code;
}

TEST_F(Record, AlarmTriggersAsATable) {
  struct Row {
    Kind kind;
    bool manual;
    WORD code;
  };
  std::vector<Row> rows;
  for (Kind k : {SENSOR, DETECTION, TRACKING})
    for (WORD code : {0, 1, 2, 3}) rows.push_back({k, false, code});
  for (Kind k : {SENSOR, DETECTION, TRACKING})
    for (WORD code : {0, 1}) rows.push_back({k, true, code});
  const int cause[] = {0, 1, 2};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(KindName(r.kind)) + (r.manual ? ", manual on" : ", manual off") + ", code " +
                 std::to_string(r.code));
    const int c = 4;
    CMPEG4Wnd& w = Ready(c);
    SetCode(*dlg, r.kind, c, r.code);
    dlg->m_currentChannel = BYTE(c);
    if (r.manual) {
      dlg->SendMessage(UM_MANUAL_RECORD_ON, 0, 0);
      ASSERT_EQ(w.m_recording.load(), 1);
      ASSERT_EQ(w.m_manualRecording.load(), 1);
    }
    auto start = Clock::now();
    int before = dlg->starts[c];
    Alarm(*dlg, r.kind, c);
    if (!r.manual) {
      ASSERT_TRUE(PumpUntil([&] { return dlg->starts[c] > before; }, 2000));
      EXPECT_EQ(dlg->startedRecording[c], 1);
    }
    const double length = 5000.0 * (r.code == 0 ? 1 : r.code == 1 ? 3 : r.code == 2 ? 6 : 12) * kTimeScale;
    if (r.manual) {
      // The operator holds the recording: the alarm neither takes it over nor ends it.
      EXPECT_EQ(w.m_alarmRecording.load(), 0);
      Pump(int(length) + 300);
      EXPECT_EQ(w.m_recording.load(), 1);
      EXPECT_EQ(w.m_manualRecording.load(), 1);
      dlg->SendMessage(UM_MANUAL_RECORD_OFF, 0, 0);
      EXPECT_EQ(w.m_recording.load(), 0);
      continue;
    }
    EXPECT_EQ(w.m_alarmRecording.load(), 1);
    EXPECT_EQ(dlg->m_recordCause.load(), cause[r.kind]);
    EXPECT_EQ(dlg->m_recordButtonLook, Look::kPressed);
    ASSERT_TRUE(PumpUntil([&] { return w.m_recording == 0; }, int(length) + 3000));
    EXPECT_GE(Milliseconds(start), length * 0.9);
    EXPECT_EQ(w.m_alarmRecording.load(), 0);
    EXPECT_EQ(dlg->m_recordButtonLook, Look::kDisabled);  // no video connection
  }
}

TEST_F(Record, AnAlarmRecordingLastsItsTimeAfterTheLastAlarm) {
  const int c = 5;
  CMPEG4Wnd& w = Ready(c);
  SetCode(*dlg, DETECTION, c, 2);  // 30 s: 1.5 s here
  Alarm(*dlg, DETECTION, c);
  ASSERT_EQ(w.m_recording.load(), 1);
  Pump(700);
  dlg->m_lastMotionDetectionTick[c] = GetTickCount() - 100000;
  auto second = Clock::now();
  Alarm(*dlg, DETECTION, c);
  Pump(1000);
  EXPECT_EQ(w.m_recording.load(), 1);  // past the first alarm's 1.5 s
  ASSERT_TRUE(PumpUntil([&] { return w.m_recording == 0; }, 6000));
  EXPECT_GE(Milliseconds(second), 1400.0);

  // A record-time code that names no time ends the recording at the first expiry.
  SetCode(*dlg, TRACKING, c, 7);
  Alarm(*dlg, TRACKING, c);
  EXPECT_TRUE(PumpUntil([&] { return w.m_recording == 0 && w.m_alarmRecording == 0; }, 2000));
}

TEST_F(Record, ASensorReportStartsNothingUnlessItsInputIsClosed) {
  const int c = 6;
  CMPEG4Wnd& w = Ready(c);
  dlg->m_sensorList[c].input = 2;
  Alarm(*dlg, SENSOR, c, 0x0B);  // inputs 0, 1 and 3, not 2
  EXPECT_EQ(w.m_recording.load(), 0);
  EXPECT_EQ(w.m_alarmRecording.load(), 0);
  dlg->m_sensorList[c].input = kSensorInputNone;
  Alarm(*dlg, SENSOR, c, 0xFF);
  EXPECT_EQ(w.m_recording.load(), 0);
  EXPECT_EQ(w.m_alarmRecording.load(), 0);

  // So a report that does not trigger leaves no alarm hold on a recording a schedule started,
  // and the schedule's end stops it.
  dlg->m_sensorList[c].input = 2;
  ScheduleEntry e;
  e.cycle = CYCLE_DAY;
  e.startHour = 8, e.endHour = 9;
  w.m_scheduleList.AddTail(e);
  Reply(*dlg, c, "RST", {0xE8, 0x07, 3, 9, 8, 30, 0});
  ASSERT_EQ(w.m_recording.load(), 1);
  Alarm(*dlg, SENSOR, c, 0x01);
  Reply(*dlg, c, "RST", {0xE8, 0x07, 3, 9, 9, 0, 0});
  EXPECT_EQ(w.m_scheduleRecording.load(), 0);
  EXPECT_EQ(w.m_recording.load(), 0);
}

TEST_F(Record, ARefusedStartLeavesNothingHeld) {
  const int c = 7;
  CMPEG4Wnd& w = Ready(c);
  dlg->m_currentChannel = BYTE(c);
  // The operator's start while the login level is not full rights.
  w.m_config.loginLevel = 2;
  dlg->SendMessage(UM_MANUAL_RECORD_ON, 0, 0);
  EXPECT_EQ(w.m_recording.load(), 0);
  EXPECT_EQ(w.m_manualRecording.load(), 0);
  EXPECT_NE(dlg->m_recordButtonLook, Look::kPressed);
  // An alarm whose start is refused (a folder setting that is no path).
  w.m_config.loginLevel = 1;
  w.m_recordFolderSetting = "Record";
  int before = dlg->starts[c];
  Alarm(*dlg, SENSOR, c);
  ASSERT_TRUE(PumpUntil([&] { return dlg->starts[c] > before; }, 2000));
  EXPECT_EQ(w.m_recording.load(), 0);
  EXPECT_EQ(w.m_alarmRecording.load(), 0);
  EXPECT_NE(dlg->m_recordButtonLook, Look::kPressed);
  // ...so the next alarm, with a folder, records, and its end stops it.
  w.m_recordFolderSetting = testfiles::Path("rec7").c_str();
  Alarm(*dlg, DETECTION, c);
  EXPECT_EQ(w.m_recording.load(), 1);
  EXPECT_TRUE(PumpUntil([&] { return w.m_recording == 0; }, 3000));
}

// The sensor alarm switches its relay on whether or not its recording can start; the end of the
// alarm's time switches it off again in either case.
TEST_F(Record, ARefusedSensorRecordingStillLetsItsRelayGo) {
  const int c = 3;
  CMPEG4Wnd& w = Ready(c);
  ASSERT_TRUE(LogInThroughFake(*dlg, c));
  w.m_config.loginLevel = 1;
  dlg->m_relayOutputs[c] = 0x00;
  dlg->m_sensorList[c].output = 1;
  w.m_recordFolderSetting = "Record";  // no path: the start is refused
  FakeChannel& server = FakeAt(*dlg, c);
  server.sent.clear();
  auto relays = [&] {
    std::vector<int> bytes;
    for (const FakeChannel::Sent& f : server.sent)
      if (f.code == "PTZ" && f.body.size() == 2 && f.body[0] == 'j') bytes.push_back(f.body[1]);
    return bytes;
  };
  Alarm(*dlg, SENSOR, c);  // input 2 closed; 5 s is 250 ms here
  Pump(1000);
  EXPECT_EQ(w.m_recording.load(), 0);
  EXPECT_EQ(w.m_alarmRecording.load(), 0);
  EXPECT_EQ(relays(), (std::vector<int>{0x02, 0x00})) << "output 1 on, then off at the alarm's end";
  EXPECT_TRUE(DisconnectThroughFake(*dlg, c));
}

TEST_F(Record, TheRecordButtonShowsTheCurrentChannelOnly) {
  const int mine = 8, other = 9;
  CMPEG4Wnd& a = Ready(mine);
  CMPEG4Wnd& b = Ready(other);
  dlg->m_currentChannel = BYTE(mine);
  dlg->SendMessage(UM_MANUAL_RECORD_ON, 0, 0);
  ASSERT_EQ(a.m_recording.load(), 1);
  EXPECT_EQ(dlg->m_recordButtonLook, Look::kPressed);
  dlg->m_recordButtonLook = Look::kUnchanged;
  // Another channel's alarm recording comes and goes: the button is left as the current
  // channel has it.
  for (Kind k : {SENSOR, DETECTION, TRACKING}) SetCode(*dlg, k, other, 1);
  for (Kind k : {SENSOR, DETECTION, TRACKING}) {
    SCOPED_TRACE(KindName(k));
    Alarm(*dlg, k, other);
    ASSERT_TRUE(PumpUntil([&] { return b.m_recording == 1; }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return b.m_recording == 0; }, 3000));
    Pump(50);
    EXPECT_EQ(dlg->m_recordButtonLook, Look::kUnchanged);
  }
  // The current channel's own alarm: pressed while it records, then as the channel is (no video
  // connection here).
  dlg->SendMessage(UM_MANUAL_RECORD_OFF, 0, 0);
  SetCode(*dlg, DETECTION, mine, 3);
  Alarm(*dlg, DETECTION, mine);
  EXPECT_EQ(dlg->m_recordButtonLook, Look::kPressed);
  ASSERT_TRUE(PumpUntil([&] { return a.m_recording == 0; }, 3000));
  EXPECT_EQ(dlg->m_recordButtonLook, Look::kDisabled);
}

// "RST" with the server's date and time, as the dispatcher gets it.
void Rst(CViewerDlg& d, int c, int y, int mo, int day, int h, int mi) {
  Reply(d, c, "RST", {BYTE(y), BYTE(y >> 8), BYTE(mo), BYTE(day), BYTE(h), BYTE(mi), 0});
}

ScheduleEntry DayEntry(int sh, int sm, int eh, int em) {
  ScheduleEntry e;
  e.cycle = CYCLE_DAY;
  e.startHour = BYTE(sh), e.startMinute = BYTE(sm), e.endHour = BYTE(eh), e.endMinute = BYTE(em);
  return e;
}

TEST_F(Record, SchedulesFollowTheServersClock) {
  struct Step {
    int h, mi;
    int recording, held;
  };
  struct Case {
    const char* what;
    std::function<void(CMPEG4Wnd&)> holder;  // who else holds the recording from 16:59 on
    std::vector<Step> steps;
  } cases[] = {
      {"alone", nullptr, {{7, 59, 0, 0}, {8, 0, 1, 1}, {12, 0, 1, 1}, {16, 59, 1, 1}, {17, 0, 0, 0}, {17, 1, 0, 0}}},
      {"the operator holds it too",
       [](CMPEG4Wnd& w) { w.m_manualRecording = 1; },
       {{8, 0, 1, 1}, {16, 59, 1, 1}, {17, 0, 1, 0}, {18, 0, 1, 0}}},
      {"an alarm holds it too",
       [](CMPEG4Wnd& w) { w.m_alarmRecording = 1; },
       {{8, 0, 1, 1}, {16, 59, 1, 1}, {17, 0, 1, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int c = 10;
    CMPEG4Wnd& w = Ready(c);
    w.m_scheduleList.AddTail(DayEntry(8, 0, 17, 0));
    for (const Step& s : k.steps) {
      SCOPED_TRACE(std::to_string(s.h) + ":" + std::to_string(s.mi));
      if (s.h == 16 && k.holder) k.holder(w);
      Rst(*dlg, c, 2024, 3, 9, s.h, s.mi);
      EXPECT_EQ(w.m_recording.load(), s.recording);
      EXPECT_EQ(w.m_scheduleRecording.load(), s.held);
    }
    w.m_manualRecording = w.m_alarmRecording = 0;
  }
}

TEST_F(Record, TheFirstHoldingEntryStartsTheRecordingOnceAndKeepsIt) {
  const int c = 11;
  CMPEG4Wnd& w = Ready(c);
  ScheduleEntry week;  // Monday 22:00 to Wednesday 06:00
  week.cycle = CYCLE_WEEK;
  week.startWeekday = 0, week.startHour = 22, week.endWeekday = 2, week.endHour = 6;
  w.m_scheduleList.AddTail(DayEntry(1, 0, 2, 0));
  w.m_scheduleList.AddTail(week);
  Rst(*dlg, c, 2024, 3, 5, 3, 0);  // Tuesday 03:00: the second entry holds
  ASSERT_EQ(w.m_recording.load(), 1);
  ASSERT_EQ(w.m_scheduleRecording.load(), 1);
  w.m_recordDrives = "unchanged";  // a start would set it again
  for (int m = 1; m < 5; ++m) Rst(*dlg, c, 2024, 3, 5, 3, m);
  EXPECT_EQ(w.m_recordDrives, "unchanged");
  EXPECT_EQ(w.m_recording.load(), 1);
  Rst(*dlg, c, 2024, 3, 6, 6, 0);  // Wednesday 06:00: outside
  EXPECT_EQ(w.m_recording.load(), 0);
  // Not logged in with full rights: the server's time is not taken, and nothing is evaluated.
  w.m_config.loginLevel = 2;
  Rst(*dlg, c, 2024, 3, 5, 3, 0);
  EXPECT_EQ(w.m_recording.load(), 0);
}

TEST_F(Record, AnEmptyScheduleListEndsAScheduledRecording) {
  const int c = 12;
  CMPEG4Wnd& w = Ready(c);
  w.m_scheduleList.AddTail(DayEntry(8, 0, 17, 0));
  Rst(*dlg, c, 2024, 3, 9, 9, 0);
  ASSERT_EQ(w.m_scheduleRecording.load(), 1);
  // The schedule dialog deletes the last entry while it holds the recording.
  w.m_scheduleList.RemoveAll();
  Rst(*dlg, c, 2024, 3, 9, 9, 1);
  EXPECT_EQ(w.m_scheduleRecording.load(), 0);
  EXPECT_EQ(w.m_recording.load(), 0);
  // A schedule list that was always empty changes nothing of a manual recording.
  dlg->m_currentChannel = BYTE(c);
  dlg->SendMessage(UM_MANUAL_RECORD_ON, 0, 0);
  Rst(*dlg, c, 2024, 3, 9, 9, 2);
  EXPECT_EQ(w.m_recording.load(), 1);
  dlg->SendMessage(UM_MANUAL_RECORD_OFF, 0, 0);
  EXPECT_EQ(w.m_recording.load(), 0);
}

TEST_F(Record, RecordAllAndStopAllTakeTheChannelsWithVideo) {
  const int full = 13, guest = 14, scheduled = 15;
  for (int c : {full, guest, scheduled}) {
    Ready(c);
    ASSERT_TRUE(LogInThroughFake(*dlg, c));
    ASSERT_TRUE(dlg->ChannelAt(c).IsActive(KIND_VIDEO));
  }
  CMPEG4Wnd& g = dlg->m_channelWnds[guest];
  g.m_config.loginLevel = 2;
  CMPEG4Wnd& s = dlg->m_channelWnds[scheduled];
  s.m_scheduleList.AddTail(DayEntry(0, 0, 23, 59));
  Rst(*dlg, scheduled, 2024, 3, 9, 9, 0);
  ASSERT_EQ(s.m_scheduleRecording.load(), 1);
  CMPEG4Wnd& f = dlg->m_channelWnds[full];
  dlg->m_recordCause = 1;

  dlg->SendMessage(UM_RECORD_ALL, 0, 0);
  EXPECT_EQ(f.m_recording.load(), 1);
  EXPECT_EQ(f.m_manualRecording.load(), 1);
  EXPECT_EQ(g.m_recording.load(), 0);  // a guest's channel records nothing
  EXPECT_EQ(g.m_manualRecording.load(), 0);
  EXPECT_EQ(s.m_manualRecording.load(), 0);
  EXPECT_EQ(dlg->m_recordCause.load(), 1);  // not changed

  // The operator cannot stop a scheduled recording, with the button or with stop all.
  dlg->m_currentChannel = BYTE(scheduled);
  dlg->SendMessage(UM_MANUAL_RECORD_OFF, 0, 0);
  EXPECT_EQ(s.m_recording.load(), 1);
  EXPECT_EQ(dlg->m_recordButtonLook, Look::kPressed);
  dlg->SendMessage(UM_STOP_ALL_RECORDING, 0, 0);
  EXPECT_EQ(f.m_recording.load(), 0);
  EXPECT_EQ(f.m_manualRecording.load(), 0);
  EXPECT_EQ(s.m_recording.load(), 1);
  EXPECT_EQ(dlg->m_recordButtonLook, Look::kPressed);

  s.m_scheduleList.RemoveAll();
  Rst(*dlg, scheduled, 2024, 3, 9, 9, 1);
  EXPECT_EQ(s.m_recording.load(), 0);
  for (int c : {full, guest, scheduled}) EXPECT_TRUE(DisconnectThroughFake(*dlg, c));
}

TEST_F(Record, EachFileIsLoggedInTheListOfTheLatestCause) {
  for (auto& l : dlg->m_eventLists) l.RemoveAll();
  const double t = COleDateTime(2024, 3, 9, 8, 0, 0).m_dt;
  dlg->m_lastSensorMask[2] = 0x1234;
  struct Case {
    int cause;
    EventListKind list;
    BYTE sensor;
  } cases[] = {{0, EVENT_LIST_SENSOR_ALARM, 0x34},
               {1, EVENT_LIST_MOTION_DETECTION, 0},
               {2, EVENT_LIST_MOTION_TRACKING, 0},
               {3, EVENT_LIST_USER_RECORD, 0},
               {9, EVENT_LIST_USER_RECORD, 0}};
  // The record is the channel window's: its camera name, file and server clock.
  CMPEG4Wnd& w = dlg->m_channelWnds[2];
  w.m_config.cameraName = CString("Gate");
  w.m_config.serverTime = t;
  int n = 0;
  for (const Case& c : cases) {
    dlg->m_recordCause = c.cause;
    std::string path = "/r/Channel-3/Gate/20240309/2024030908_" + std::to_string(n++) + ".avi";
    w.m_recordFilePath = path.c_str();
    dlg->RecordFileOpened(2, "Gate", path.c_str(), t);
    dlg->RecordFileOpened(2, "Gate", path.c_str(), t);  // the same file twice: one record
    // The event writer takes them in off the receive thread.
    ASSERT_TRUE(dlg->m_eventWriter.WaitTakenIn(5000));
    EventRecord r;
    uint32_t count = dlg->m_eventLists[c.list].m_count;
    ASSERT_TRUE(dlg->m_eventLists[c.list].GetAt(count - 1, &r));
    EXPECT_EQ(std::string(r.path), path);
    EXPECT_EQ(std::string(r.cameraName), "Gate");
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.sensor, c.sensor);
    EXPECT_EQ(r.date, t);
  }
  EXPECT_EQ(dlg->m_eventLists[EVENT_LIST_USER_RECORD].m_count.load(), 2u);
  // A channel without a camera name logs nothing.
  w.m_config.cameraName = CString();
  w.m_recordFilePath = "/r/x.avi";
  dlg->RecordFileOpened(2, "", "/r/x.avi", t);
  ASSERT_TRUE(dlg->m_eventWriter.WaitTakenIn(5000));
  EXPECT_EQ(dlg->m_eventLists[EVENT_LIST_USER_RECORD].m_count.load(), 2u);
  w.m_recordFilePath.Empty();
}

// A record whose camera name or path does not fit its field is refused, not cut to another path:
// the operator is told in one box the first time, not at every file of every channel.
TEST_F(Record, ARecordTooLongForTheListIsToldInOneBox) {
  for (auto& l : dlg->m_eventLists) l.RemoveAll();
  const double t = COleDateTime(2024, 3, 9, 8, 0, 0).m_dt;
  dlg->m_recordCause = 3;
  const std::string longName(300, 'C');
  const std::string longPath = "/r/" + std::string(300, 'p') + ".avi";
  struct Refused {
    int channel;
    std::string camera, path;
  } refused[] = {{2, longName, "/r/Channel-3/x/2024030908_0.avi"}, {5, "Gate", longPath}};
  int boxes = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->close();
    }
  });
  closer.start(20);
  g_UiReady = 1;
  testing::internal::CaptureStderr();
  for (const Refused& r : refused) {
    CMPEG4Wnd& w = dlg->m_channelWnds[size_t(r.channel)];
    w.m_config.cameraName = CString(r.camera.c_str());
    w.m_recordFilePath = r.path.c_str();
    // On a receive thread, as the recording hook calls it.
    std::thread([&] { dlg->RecordFileOpened(r.channel, r.camera.c_str(), r.path.c_str(), t); }).join();
    Pump(300);
  }
  EXPECT_TRUE(PumpUntil([] { return !dlg->FailureBoxesPending(); }, 3000));
  std::string err = testing::internal::GetCapturedStderr();
  g_UiReady = 0;
  closer.stop();
  EXPECT_EQ(boxes, 1) << err;
  const std::string message = kEventNotListedMessage;
  const std::string head = std::string("[message box] ") + kFailureCaption + ": " + message.substr(0, message.find('\n'));
  size_t told = 0;
  for (size_t p = err.find(head); p != std::string::npos; p = err.find(head, p + 1)) ++told;
  EXPECT_EQ(told, 1u) << err;
  const size_t box = err.find(head);
  ASSERT_NE(box, std::string::npos) << err;
  EXPECT_EQ(err.compare(err.find('\n', box) + 1, refused[0].path.size(), refused[0].path), 0)
      << "the box names the first recording refused: " << err;
  EXPECT_NE(err.find(longPath.substr(0, 40)), std::string::npos) << "each refusal is logged";
  ASSERT_TRUE(dlg->m_eventWriter.WaitTakenIn(5000));
  for (auto& l : dlg->m_eventLists) EXPECT_EQ(l.m_count.load(), 0u);
  for (int c : {2, 5}) {
    dlg->m_channelWnds[size_t(c)].m_config.cameraName = CString();
    dlg->m_channelWnds[size_t(c)].m_recordFilePath.Empty();
  }
}

TEST_F(Record, ANoticeReachesTheMainWindowFromAnyThread) {
  dlg->seen.clear();
  std::thread([] { dlg->RecordingNotice(3, RecordNotice::kDiskFull, "/r"); }).join();
  EXPECT_TRUE(PumpUntil(
      [] {
        for (const auto& s : dlg->seen)
          if (s.message == UM_RECORD_NOTICE && s.wParam == 3 && s.lParam == LPARAM(RecordNotice::kDiskFull))
            return true;
        return false;
      },
      2000));
}

// The recordings' notices wait their turn with the connections' failure boxes. Sixteen channels
// full on one drive give one box naming them all. While it stays up (nobody there to close it)
// the channels tell it again every 20 ms, as a drive at margin 0 would at every disk check: they
// wait as one box, never a box inside a box, so the main thread's stack stays where it was.
TEST_F(Record, RecordingNoticesShowOneBoxAtATimeNamingTheirChannels) {
  g_UiReady = 1;
  auto visibleBoxes = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && qobject_cast<QMessageBox*>(w)) ++n;
    return n;
  };
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int c = 0; c < kChannels; ++c)
    threads.emplace_back([c] { dlg->RecordingNotice(c, RecordNotice::kDiskFull, "/srv/record"); });
  for (std::thread& t : threads) t.join();

  const auto start = Clock::now();
  int most = 0, closed = 0, told = 0;
  uintptr_t deepest = ~uintptr_t(0), shallowest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    volatile char here = 0;
    uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    deepest = std::min(deepest, at);
    shallowest = std::max(shallowest, at);
    most = std::max(most, visibleBoxes());
    double ms = Milliseconds(start);
    if (ms < 2000) {
      dlg->RecordingNotice(told++ % kChannels, RecordNotice::kDiskFull, "/srv/record");
    } else if (visibleBoxes() > 0 && ms > 2000 + 300 * closed) {
      // Someone comes by at last and closes what is up, one box at a time.
      if (QWidget* box = QApplication::activeModalWidget()) {
        box->close();
        ++closed;
      }
    }
  });
  tick.start(20);
  EXPECT_TRUE(PumpUntil([&] { return Milliseconds(start) > 3000 && visibleBoxes() == 0 && !dlg->FailureBoxesPending(); },
                        20000));
  tick.stop();
  g_UiReady = 0;
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(most, 1);
  EXPECT_LT(shallowest - deepest, 64u * 1024) << "the stack grew by " << (shallowest - deepest) << " bytes";
  std::string all = "CH 1";
  for (int c = 2; c <= kChannels; ++c) all += ", CH " + std::to_string(c);
  std::vector<std::string> boxes;
  const std::string head = "[message box] ";
  for (size_t p = err.find(head); p != std::string::npos; p = err.find(head, p + 1)) {
    size_t end = err.find(head, p + 1);
    boxes.push_back(err.substr(p, end == std::string::npos ? std::string::npos : end - p));
  }
  // The first box, and the one the repeats waited in.
  ASSERT_EQ(boxes.size(), 2u) << err;
  for (const std::string& b : boxes) {
    EXPECT_NE(b.find("/srv/record"), std::string::npos) << b;
    EXPECT_NE(b.find(all + "\n"), std::string::npos) << b;
  }
}

TEST_F(Record, TheFirstRecordingWritesTheDefaultSettings) {
  const int c = 1;
  CMPEG4Wnd& w = Ready(c);
  w.m_recordFolderSetting.Empty();
  dlg->m_currentChannel = BYTE(c);
  dlg->SendMessage(UM_MANUAL_RECORD_ON, 0, 0);
  EXPECT_EQ(w.m_recording.load(), 1);
  std::string want = std::string(std::getenv("HOME")) + "/Record";
  EXPECT_EQ(w.m_recordFolderSetting.str(), want);
  bool stored = false;
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "", TextDefaultForm::Block, &stored), want);
  EXPECT_EQ(w.m_diskMarginSetting, 20 * 52428.8);
  dlg->SendMessage(UM_MANUAL_RECORD_OFF, 0, 0);
}

}  // namespace
