// Leaving the program, with the real main dialog against simulated servers: the display threads
// have stopped and the ending screen is up when the dialog ends (after the exit password and after
// a cancelled start-up password), the exit prompt's loop, the connections closed together within a
// bound (one that does not end is told and left alone), the voice threads ended before the audio
// object goes (one that does not end leaves it alone), the relays the sensor alarms switch turned
// off, and the lists and server slots saved once the connections have stopped.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/globals.h"
#include "platform/core/wait.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "shell/dialogs/screen_dlg.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/shell/dispatch/support.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using namespace dispatchtest;
using Clock = std::chrono::steady_clock;

// The text holds the part (gtest without gmock).
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" not in:\n" << text;
}

constexpr char kPassword[] = "quoxe";
constexpr char kUser[] = "op";
constexpr char kLoginPassword[] = "pw-leaving";
constexpr int kSimChannels = 4;

double MillisecondsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool DisplayThreadsEnded(CViewerDlg& d) {
  for (auto& w : d.m_channelWnds) {
    HANDLE h = w.m_video.m_hDisplayThread.load();
    if (h != INVALID_HANDLE_VALUE && h != nullptr) return false;
  }
  return true;
}

// Holds a lock from a thread of its own until released, or at most holdMs: a thread that needs it
// meanwhile stops there, as one writing to a disk or a sound server that hangs would.
class Holder {
 public:
  Holder(CRITICAL_SECTION* cs, int holdMs)
      : Holder([cs] { EnterCriticalSection(cs); }, [cs] { LeaveCriticalSection(cs); }, holdMs) {}
  // A mutex handle.
  Holder(HANDLE mutex, int holdMs)
      : Holder([mutex] { WaitForSingleObject(mutex, INFINITE); }, [mutex] { ReleaseMutex(mutex); }, holdMs) {}
  Holder(std::function<void()> take, std::function<void()> give, int holdMs) {
    std::atomic<int> held{0};
    thread_ = std::thread([this, take, give, holdMs, &held] {
      take();
      held = 1;
      held.notify_all();
      std::unique_lock<std::mutex> l(m_);
      cv_.wait_for(l, std::chrono::milliseconds(holdMs), [this] { return released_; });
      give();
    });
    held.wait(0);
  }
  ~Holder() {
    Release();
    thread_.join();
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  std::thread thread_;
};

// What the operator does at the prompts and boxes over the main window, one step per modal window,
// in order: types into a password prompt (then Enter) or presses Escape there, and answers a box
// with Enter after noting its text. A step may also run something once only the main window is up.
class Operator {
 public:
  struct Step {
    enum Kind { kType, kCancel, kBox, kRun } kind;
    std::string text;
    std::function<void()> run;
  };
  Operator(CWnd& main, std::deque<Step> steps) : main_(main), steps_(std::move(steps)) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Act(); });
    timer_.start();
  }
  std::vector<std::string> boxes;
  bool Done() const { return steps_.empty(); }

 private:
  void Act() {
    if (steps_.empty()) return;
    Step& s = steps_.front();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal == main_.Widget()) modal = nullptr;
    if (s.kind == Step::kRun) {
      if (modal) return;
      auto run = s.run;
      steps_.pop_front();
      run();
      return;
    }
    if (!modal || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (s.kind != Step::kBox) return;
      boxes.push_back(box->text().toStdString());
      steps_.pop_front();
      QTest::keyClick(box, Qt::Key_Return);
      return;
    }
    QLineEdit* edit = modal->findChild<QLineEdit*>();
    if (!edit || s.kind == Step::kBox) return;
    const Step step = s;
    steps_.pop_front();
    edit->setFocus();
    if (step.kind == Step::kType) {
      QTest::keyClicks(edit, QString::fromStdString(step.text));
      QTest::keyClick(edit, Qt::Key_Return);
    } else {
      QTest::keyClick(edit, Qt::Key_Escape);
    }
  }
  CWnd& main_;
  std::deque<Step> steps_;
  QTimer timer_;
};

// The main dialog, noting at its destroy message (before any of its shut-down runs) what the end
// left behind it.
class EndingDlg : public CViewerDlg {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DESTROY && !destroySeen) {
      destroySeen = true;
      displayThreadsEndedAtDestroy = DisplayThreadsEnded(*this);
      endingScreenUpAtDestroy = g_EndingScreen.IsWindowVisible() != 0;
    }
    return CViewerDlg::WindowProc(message, wParam, lParam);
  }
  bool destroySeen = false;
  bool displayThreadsEndedAtDestroy = false;
  bool endingScreenUpAtDestroy = false;
};

// The real two-way audio as the shut-down meets it (the audio object, without a sound server,
// and the two voice threads), with each audio step of the shut-down noted, and what still ran
// when the audio object went.
class VoiceDlg : public CViewerDlg {
 public:
  void StopAudioCapture() override {
    steps.push_back("capture off");
    CViewerDlg::StopAudioCapture();
  }
  bool StopVoicePlaybackThread() override {
    steps.push_back("playback thread");
    return CViewerDlg::StopVoicePlaybackThread();
  }
  bool StopVoiceSendThread() override {
    steps.push_back("send thread");
    return CViewerDlg::StopVoiceSendThread();
  }
  void DeleteAudioObject() override {
    steps.push_back("audio object");
    threadsRunningAtDelete = m_voiceSendThread.IsRunning() || m_voicePlaybackThread.IsRunning();
    CViewerDlg::DeleteAudioObject();
  }
  std::vector<std::string> steps;
  bool threadsRunningAtDelete = true;
};

class Leaving : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The list files the dialog loads and saves are the test's own.
    ASSERT_EQ(chdir(testfiles::Path("").c_str()), 0);
    static char arg0[] = "leaving-test";
    static char* argv[] = {arg0, nullptr};
    InitWindowLayer(1, argv);
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
    const std::string media = testfiles::Path("leaving.m4v");
    testfiles::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 50 -g 5 "
                             "-c:v mpeg4 -bf 0 -threads 1 -flags +bitexact -f m4v " + media);
    ASSERT_TRUE(std::filesystem::exists(media));
    const std::string pw = testfiles::Path("leaving-pw");
    std::ofstream(pw) << kLoginPassword << "\n";
    const std::string channel = "ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=0,fps=25,camera=Gate,user=" +
                                std::string(kUser) + ",password-file=" + pw + ",media=" + media;
    simLog = new std::string(testfiles::Path("leaving-sim.log"));
    sim = new SimProcess(std::vector<std::string>(kSimChannels, channel), *simLog);
    ASSERT_TRUE(sim->Ready());
  }
  static void TearDownTestSuite() {
    delete sim;
    delete simLog;
  }
  void SetUp() override {
    g_UiReady = 0;
    ASSERT_TRUE(WritePasswordSetting("Password", kPassword));
  }

  template <class Dlg = CViewerDlg>
  static std::unique_ptr<Dlg> Made() {
    auto dlg = std::make_unique<Dlg>();
    EXPECT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    // Up on the screen, so that its display threads draw; the start-up password was given.
    dlg->m_firstPaint = FALSE;
    dlg->m_passwordAccepted = TRUE;
    dlg->ShowWindow(SW_SHOW);
    return dlg;
  }
  // The channel connected to a simulated server's channel and logged in on its control and video
  // connections, with pictures drawn.
  static void Streaming(CViewerDlg& d, int c, int simChannel) {
    const SimProcess::Ports& p = sim->PortsOf(simChannel);
    d.m_slots.address[c] = "127.0.0.1";
    d.m_slots.controlPort[c] = DWORD(p.ctrl);
    d.m_slots.videoPort[c] = DWORD(p.video);
    d.m_slots.userId[c] = kUser;
    d.m_slots.password[c] = kLoginPassword;
    d.ChannelAt(c).Want(KIND_CONTROL);
    CMPEG4Wnd& w = d.m_channelWnds[size_t(c)];
    w.m_controlConnection.Connect("127.0.0.1", p.ctrl, SOCKET_TYPE_STREAM, d.GetSafeHwnd());
    ASSERT_TRUE(PumpUntil(
        [&] { return d.ChannelAt(c).IsLoggedIn(KIND_VIDEO) && w.m_config.loginLevel == 1 && w.m_frameCount.load() > 2; },
        20000))
        << "channel " << c << " does not stream: control " << d.ChannelAt(c).IsLoggedIn(KIND_CONTROL) << " video "
        << d.ChannelAt(c).IsLoggedIn(KIND_VIDEO) << " level " << int(w.m_config.loginLevel) << " frames " << w.m_frameCount.load();
  }
  // The frames a simulated server's channel read on its control port after the time given.
  static std::vector<Frame> ControlFrames(int simChannel, long long sinceMicros) {
    std::vector<Frame> got;
    for (const LogLine& l : ReadSimLog(*simLog))
      if (l.channel == simChannel && l.port == "ctrl" && l.dir == "<" && l.micros >= sinceMicros)
        got.push_back({l.code, LoggedBody(l)});
    return got;
  }
  static long long NowMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  }

  static SimProcess* sim;
  static std::string* simLog;
};
SimProcess* Leaving::sim = nullptr;
std::string* Leaving::simLog = nullptr;

using Step = Operator::Step;

// Run modally as the program runs it, through the first paint's password.
TEST_F(Leaving, TheDisplayThreadsHaveStoppedAndTheEndingScreenIsUpWhenTheDialogEnds) {
  struct Case {
    const char* name;
    std::function<std::deque<Step>(EndingDlg&)> steps;
  };
  const Case cases[] = {
      {"the start-up password cancelled", [](EndingDlg&) { return std::deque<Step>{{Step::kCancel, "", {}}}; }},
      {"left with the password",
       [](EndingDlg& d) {
         return std::deque<Step>{{Step::kType, kPassword, {}},
                                 {Step::kRun, "", [&d] { d.PostMessage(UM_EXIT_REQUEST); }},
                                 {Step::kType, kPassword, {}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndingDlg dlg;
    Operator op(dlg, c.steps(dlg));
    const auto start = Clock::now();
    dlg.DoModal();
    EXPECT_LT(MillisecondsSince(start), 30000);
    EXPECT_TRUE(op.Done());
    ASSERT_TRUE(dlg.destroySeen);
    EXPECT_TRUE(dlg.displayThreadsEndedAtDestroy);
    EXPECT_TRUE(dlg.endingScreenUpAtDestroy);
    g_EndingScreen.DestroyWindow();
  }
}

TEST_F(Leaving, CancelAtTheExitPromptRunsOnAndAWrongPasswordAsksAgain) {
  EndingDlg dlg;
  bool runningAfterCancel = false;
  int boxesAfterCancel = -1;
  Operator* opPtr = nullptr;
  Operator op(dlg, {{Step::kType, kPassword, {}},
               {Step::kRun, "", [&] { dlg.PostMessage(UM_EXIT_REQUEST); }},
               {Step::kType, "Quoxe", {}},  // the case counts
               {Step::kBox, "", {}},
               {Step::kType, std::string(kPassword) + " ", {}},  // so does a trailing blank
               {Step::kBox, "", {}},
               {Step::kCancel, "", {}},
               {Step::kRun, "",
                [&] {
                  // Still running: the window up, its display threads drawing.
                  PumpUntil([] { return false; }, 300);
                  runningAfterCancel = dlg.IsWindowVisible() && !DisplayThreadsEnded(dlg) && !dlg.m_exitAccepted;
                  boxesAfterCancel = int(opPtr->boxes.size());
                  dlg.PostMessage(UM_EXIT_REQUEST);
                }},
               {Step::kType, kPassword, {}}});
  opPtr = &op;
  dlg.DoModal();
  EXPECT_TRUE(op.Done());
  EXPECT_TRUE(runningAfterCancel);
  EXPECT_EQ(boxesAfterCancel, 2);
  EXPECT_EQ(op.boxes, std::vector<std::string>(2, "Invalid password. Please try again."));
  EXPECT_TRUE(dlg.displayThreadsEndedAtDestroy);
  g_EndingScreen.DestroyWindow();
}

TEST_F(Leaving, AStuckConnectionIsToldAndLeftAloneWhileTheRestEndsWithinTheBound) {
  auto dlg = Made();
  Streaming(*dlg, 0, 0);
  Streaming(*dlg, 1, 1);
  CMPEG4Wnd& stuck = dlg->m_channelWnds[1];
  ASSERT_EQ(stuck.SetRecording(1), 1);
  ASSERT_TRUE(PumpUntil([&] { return !stuck.RecordFilePath().IsEmpty(); }, 10000));
  // Channel 2's video receive thread stops in the recording hook, at its next frame.
  Holder hold(&stuck.m_recordLock, 8000);
  WaitMilliseconds(400);

  constexpr DWORD kBound = 1500;
  dlg->m_threadEndBoundMs = kBound;
  bool leftBehind = false, othersEnded = false, recordingStillOn = false;
  std::vector<std::string> notEnded;
  dlg->m_threadsLeftBehind = [&] {
    leftBehind = true;
    notEnded = dlg->m_threadsNotEnded;
    othersEnded = true;
    for (CMPEG4Wnd& w : dlg->m_channelWnds)
      for (CConnection* conn : {static_cast<CConnection*>(&w.m_controlConnection),
                                static_cast<CConnection*>(&w.m_videoConnection),
                                static_cast<CConnection*>(&w.m_voiceRecvConnection),
                                static_cast<CConnection*>(&w.m_voiceSendConnection)})
        if (conn != &stuck.m_videoConnection && conn->IsActive()) othersEnded = false;
    recordingStillOn = stuck.m_recording.load() == 1;
    // The program ends here; the test lets the thread go before the windows do.
    hold.Release();
    while (stuck.m_videoConnection.IsActive()) WaitMilliseconds(5);
  };
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  dlg->DestroyWindow();
  const double took = MillisecondsSince(start);
  const std::string told = testing::internal::GetCapturedStderr();
  dlg.reset();

  EXPECT_TRUE(leftBehind);
  EXPECT_EQ(notEnded, std::vector<std::string>{"CH 2's video connection"});
  EXPECT_TRUE(othersEnded);
  EXPECT_TRUE(recordingStillOn) << "the file it may be writing is not closed under it";
  EXPECT_GE(took, double(kBound));
  EXPECT_LT(took, double(kBound) + 3000) << "the shut-down waited for the stuck connection";
  EXPECT_TRUE(Holds(told, "CH 2's video connection did not end within 1500 ms"));
  EXPECT_TRUE(Holds(told, "CH 2's recording file is left as it is"));
}

TEST_F(Leaving, TheListsAndServerSlotsAreSavedOnceTheConnectionsHaveStopped) {
  // A stored login password that cannot be read stays as it is stored.
  const std::string damaged = "hex:zz";
  ASSERT_TRUE(WriteNumberSetting("ControlPort7", 7777));
  {
    std::ifstream in(SettingsFilePath());
    std::string file((std::istreambuf_iterator<char>(in)), {});
    file += "UserPassword7=" + damaged + "\n";
    std::ofstream(SettingsFilePath(), std::ios::trunc) << file;
  }
  std::filesystem::remove(kUserRecordFileName);
  auto dlg = Made();
  ASSERT_TRUE(dlg->m_slots.PasswordUnreadable(7));
  Streaming(*dlg, 0, 2);
  // Slots the address book filled during the run.
  dlg->m_slots.address[9] = "127.0.0.9";
  dlg->m_slots.controlPort[9] = 9101;
  dlg->m_slots.videoPort[9] = 9102;
  dlg->m_slots.voiceRecvPort[9] = 9103;
  dlg->m_slots.voiceSendPort[9] = 9104;
  dlg->m_slots.userId[9] = "op9";
  dlg->m_slots.password[9] = "pw9";

  // The recording's first file opens while the shut-down waits for the connections: its frame
  // waits on the recording lock until then.
  ASSERT_TRUE(sim->Admin("stall 2 video on"));
  WaitMilliseconds(300);
  CMPEG4Wnd& w = dlg->m_channelWnds[0];
  dlg->m_recordCause = 3;
  ASSERT_EQ(w.SetRecording(1), 1);
  {
    Holder hold(&w.m_recordLock, 8000);
    ASSERT_TRUE(sim->Admin("stall 2 video off"));
    WaitMilliseconds(800);
    ASSERT_EQ(dlg->m_eventLists[EVENT_LIST_USER_RECORD].m_count, 0u) << "the file opened early";
    std::thread release([&] {
      WaitMilliseconds(600);
      hold.Release();
    });
    dlg->DestroyWindow();
    release.join();
  }
  dlg.reset();

  CLockedEventList records;
  ASSERT_EQ(LoadEventFile(kUserRecordFileName, &records), ListLoad::Loaded);
  ASSERT_EQ(records.m_count, 1u) << "the recording's event";
  EventRecord r;
  ASSERT_TRUE(records.GetAt(0, &r));
  EXPECT_EQ(r.channel, 0);
  EXPECT_STREQ(r.cameraName, "Gate");
  ASSERT_TRUE(std::filesystem::exists(r.path)) << r.path;
  EXPECT_EQ(testfiles::CommandOutput("ffmpeg -v error -i '" + std::string(r.path) + "' -f null - 2>&1"), "")
      << "the recording is closed and plays";

  ServerSlots again;
  ASSERT_TRUE(ReadServerSlots(&again));
  EXPECT_EQ(again.address[9], CString("127.0.0.9"));
  EXPECT_EQ(again.controlPort[9], 9101u);
  EXPECT_EQ(again.videoPort[9], 9102u);
  EXPECT_EQ(again.voiceRecvPort[9], 9103u);
  EXPECT_EQ(again.voiceSendPort[9], 9104u);
  EXPECT_EQ(again.userId[9], CString("op9"));
  EXPECT_EQ(again.password[9], CString("pw9"));
  EXPECT_EQ(again.address[0], CString("127.0.0.1"));
  EXPECT_TRUE(again.PasswordUnreadable(7));
  std::ifstream in(SettingsFilePath());
  std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(Holds(file, "\nUserPassword7=" + damaged + "\n"));
  EXPECT_EQ(file.find("pw9"), std::string::npos) << "the login password is stored protected";
}

TEST_F(Leaving, TheVoiceThreadsEndBeforeTheAudioObjectGoes) {
  audiotest::NoServer none;
  auto dlg = Made<VoiceDlg>();
  dlg->StartVoiceSendThread();
  ASSERT_TRUE(dlg->m_audioDuplex);
  ASSERT_TRUE(dlg->m_voiceSendThread.IsRunning());
  ASSERT_TRUE(dlg->m_voicePlaybackThread.IsRunning());
  WaitMilliseconds(50);
  dlg->DestroyWindow();
  EXPECT_FALSE(dlg->threadsRunningAtDelete);
  EXPECT_FALSE(dlg->m_audioDuplex);
  EXPECT_EQ(dlg->steps,
            (std::vector<std::string>{"capture off", "playback thread", "send thread", "audio object"}));
}

TEST_F(Leaving, AStuckVoiceThreadIsToldAndTheAudioObjectItUsesStays) {
  audiotest::NoServer none;
  auto dlg = Made<VoiceDlg>();
  dlg->StartVoiceSendThread();
  WaitMilliseconds(100);  // the playback thread has looked at the current channel
  // Its switch to another channel resets the output under "VCRECV_MUTEX": held elsewhere, as by a
  // sound server call that does not come back, the playback thread stops there.
  Holder hold(dlg->m_voiceRecvMutex, 8000);
  dlg->m_currentChannel = 1;
  WaitMilliseconds(100);

  constexpr DWORD kBound = 800;
  dlg->m_threadEndBoundMs = kBound;
  std::vector<std::string> notEnded;
  bool audioObjectThere = false, sendThreadEnded = false;
  dlg->m_threadsLeftBehind = [&] {
    notEnded = dlg->m_threadsNotEnded;
    audioObjectThere = dlg->m_audioDuplex != nullptr;
    sendThreadEnded = !dlg->m_voiceSendThread.IsRunning();
    // The program ends here; the test lets the thread go before the dialog does.
    hold.Release();
    while (dlg->m_voicePlaybackThread.IsRunning()) WaitMilliseconds(5);
  };
  testing::internal::CaptureStderr();
  dlg->DestroyWindow();
  const std::string told = testing::internal::GetCapturedStderr();

  EXPECT_EQ(notEnded, std::vector<std::string>{"the voice playback thread"});
  EXPECT_TRUE(audioObjectThere) << "the audio object went while the playback thread could still use it";
  EXPECT_TRUE(sendThreadEnded);
  EXPECT_TRUE(std::find(dlg->steps.begin(), dlg->steps.end(), "audio object") == dlg->steps.end())
      << "the audio object was deleted";
  EXPECT_TRUE(Holds(told, "the voice playback thread did not end within 800 ms"));
}

// The address book's file is the manager's business, written at each of its closes: the end
// writes it only when the last close could not, and then it holds the book as the operator left it.
TEST_F(Leaving, AnAddressBookTheManagerCouldNotSaveIsSavedAtTheEnd) {
  std::filesystem::remove(kServerListFileName);
  const testfiles::Bytes kept = {1, 0, 0, 0, 4, 'K', 'e', 'p', 't', 0, 0, 0, 0};
  testfiles::WriteBytes(kServerListFileName, kept);
  {
    auto dlg = Made();
    dlg->DestroyWindow();
  }
  EXPECT_EQ(testfiles::ReadBytes(kServerListFileName), kept) << "a book never opened is left alone";

  auto dlg = Made();
  CServerManagerDlg& manager = dlg->m_serverManager;
  ASSERT_TRUE(manager.Create(IDD_SERVER_MANAGER, dlg.get()));
  ASSERT_EQ(manager.m_tree.AddGroup("Added"), BookEdit::Done);
  {
    testfiles::ScopedFileSizeLimit fullDisk(4);
    ASSERT_TRUE(fullDisk.ok());
    BoxWatcher boxes;
    manager.DestroyWindow();
    EXPECT_EQ(boxes.seen.size(), 1u);
  }
  EXPECT_EQ(testfiles::ReadBytes(kServerListFileName), kept);
  dlg->DestroyWindow();
  dlg.reset();
  CLockedGroupList groups;
  CLockedSiteList sites;
  ASSERT_EQ(LoadServerList(kServerListFileName, &groups, &sites, AddressBookProtection()).result, ListLoad::Loaded);
  std::vector<std::string> names;
  groups.ForEach(0, [&](const GroupRecord& g) { names.emplace_back(FieldText(g.name)); });
  EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Added"}));
}

TEST_F(Leaving, TheRelaysTheSensorAlarmsSwitchGoOff) {
  struct Row {
    DWORD setup;
    BYTE output;  // as stored: 0-3, 4 none
    BYTE relays;  // as the server reported them
    std::vector<Frame> sent;
  };
  // Outputs are numbered as stored, so output 2 is the third relay (bit 2).
  const Row rows[kSimChannels] = {{1, 2, 0x04, {{"PTZ", {'j', 0x00}}}},
                                  {1, 0, 0x0F, {{"PTZ", {'j', 0x0E}}}},
                                  {1, kRelayOutputNone, 0x05, {{"PTZ", {'j', 0x05}}}},
                                  {0, 1, 0x02, {}}};
  for (DWORD globalSwitch : {1u, 0u}) {
    SCOPED_TRACE(globalSwitch ? "sensor alarms on" : "sensor alarms off");
    auto dlg = Made();
    for (int i = 0; i < kSimChannels; ++i) {
      const int c = 3 + i;
      Streaming(*dlg, c, i);
      ASSERT_TRUE(sim->Admin("relay " + std::to_string(i) + " " + std::to_string(rows[i].relays)));
      ASSERT_TRUE(PumpUntil([&] { return dlg->m_relayOutputs[c] == rows[i].relays; }, 5000));
      dlg->m_sensorList[c] = SensorListEntry{rows[i].setup, 0, rows[i].output, 0};
    }
    dlg->m_sensorAlarmSwitch = globalSwitch;
    const long long since = NowMicros();
    dlg->DestroyWindow();
    for (int i = 0; i < kSimChannels; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      std::vector<Frame> got = ControlFrames(i, since);
      // The command goes before the logoff, which ends what the control connection sends.
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back().code, "LGF");
      got.pop_back();
      const std::vector<Frame> want = globalSwitch ? rows[i].sent : std::vector<Frame>{};
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].code, want[k].code);
        EXPECT_EQ(got[k].body, want[k].body);
      }
    }
  }
}

}  // namespace
