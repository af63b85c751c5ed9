// Servers that misbehave under the frames, against the main dialog: one that stops reading one of
// a channel's connections while it goes on sending, ones that flood a connection with keep-alives,
// and one that trickles its greeting. None may hold the window still; each such connection ends by the usual rules and comes back as its
// kind does. The simulated server's frame log says what went over the wire; a PulseAudio daemon of
// the test's own carries the sound the operator listens to and talks with.
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "common/globals.h"
#include "platform/ui/app.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/shell/dispatch/support.h"
#include "tests/tools/test_files.h"

namespace {

using namespace dispatchtest;
using Clock = std::chrono::steady_clock;

const char kUser[] = "op";
const char kPassword[] = "pw-stuck";

// Runs the event loop until cond holds or the time is up. cond is looked at every 50 ms on a
// thread of its own: reading the frame log takes a while, and the UI thread's time is measured.
bool Within(int ms, const std::function<bool()>& cond) {
  std::atomic<int> result{-1};
  std::thread looker([&] {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (cond()) {
        result = 1;
        return;
      }
      if (Clock::now() > end) {
        result = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  while (result < 0) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  looker.join();
  return result == 1;
}

// The longest gap between two ticks of a 10 ms timer on the UI thread: how long the window stood
// still.
class StallWatch {
 public:
  StallWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      if (last_ != Clock::time_point{}) worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
    timer_.start(10);
  }
  double WorstSeconds() const { return std::chrono::duration<double>(worst_).count(); }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration worst_{};
};

// A short MPEG-4 stream for the video connection: its media packets end each run of text frames,
// which would otherwise close the connection by the video connection's own rule.
std::string Media() {
  static const std::string path = [] {
    std::string p = ScratchPath("stuck.m4v");
    testfiles::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v 20 -g 5 "
                             "-c:v mpeg4 -bf 0 -threads 1 -flags +bitexact -f m4v " + p);
    return p;
  }();
  return path;
}

std::string PasswordFile() {
  static const std::string path = [] {
    std::string p = ScratchPath("stuck-pw");
    std::ofstream(p) << kPassword << "\n";
    return p;
  }();
  return path;
}

// The frame log's lines of one port with this direction and code.
std::vector<LogLine> Lines(const std::string& log, const std::string& port, const std::string& dir,
                           const std::string& code, int channel = 0) {
  std::vector<LogLine> out;
  for (const LogLine& l : ReadSimLog(log))
    if (l.channel == channel && l.port == port && l.dir == dir && l.code == code) out.push_back(l);
  return out;
}

CConnection& ConnectionOf(CViewerDlg& d, int c, ConnectionKind kind) {
  CMPEG4Wnd& w = d.m_channelWnds[size_t(c)];
  switch (kind) {
    case KIND_VIDEO: return w.m_videoConnection;
    case KIND_VOICE_RECV: return w.m_voiceRecvConnection;
    case KIND_VOICE_SEND: return w.m_voiceSendConnection;
    default: return w.m_controlConnection;
  }
}

// A main dialog of the suite's own: made once the suite has set its time constants, gone before
// they are set back.
class DialogSuite : public ::testing::Test {
 protected:
  static void OpenDialog() {
    InitUi();
    dlg = new CViewerDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
  }
  static void CloseDialog() {
    g_UiReady = 0;
    if (dlg) dlg->DestroyWindow();
    delete dlg;
    dlg = nullptr;
    NetTiming() = ConnectionTiming{};
  }
  inline static CViewerDlg* dlg = nullptr;
};

class StuckServer : public DialogSuite {
 protected:
  static void SetUpTestSuite() {
    pulse = new audiotest::PulseDaemon;
    ASSERT_TRUE(pulse->Start()) << pulse->Log();
    // The client's sockets hold little and the server's windows are small (its rcvbuf), so a
    // connection that is not read fills within seconds, not hours.
    NetTiming().socketSendBuffer = 4096;
    NetTiming().reconnectMs = 400;
    OpenDialog();
  }
  static void TearDownTestSuite() {
    CloseDialog();
    delete pulse;
  }

  static bool LoggedIn(int c, std::initializer_list<ConnectionKind> kinds) {
    for (ConnectionKind k : kinds)
      if (!dlg->ChannelAt(c).IsLoggedIn(ConnectionKind(k))) return false;
    return true;
  }

  inline static audiotest::PulseDaemon* pulse = nullptr;
};

TEST_F(StuckServer, AServerThatStopsReadingHoldsNeitherTheWindowNorTheConnection) {
  struct Row {
    const char* name;
    ConnectionKind kind;
    const char* port;  // the server's port that the connection reaches
  } rows[] = {{"control", KIND_CONTROL, "ctrl"},
              {"video", KIND_VIDEO, "video"},
              {"voice receive", KIND_VOICE_RECV, "vcsend"},
              {"voice send", KIND_VOICE_SEND, "vcrecv"}};
  const auto all = {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND};
  int c = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string log = ScratchPath(std::string("stuck-") + r.port + ".log");
    SimProcess sim({"ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=1,rcvbuf=2048,audio=tone:1000,fps=10,media=" +
                    Media() + ",user=" + std::string(kUser) + ",password-file=" + PasswordFile()},
                   log);
    ASSERT_TRUE(sim.Ready());
    dlg->m_currentChannel = BYTE(c);
    ConnectToSim(*dlg, c, sim.PortsOf(0), kUser, kPassword);
    ASSERT_TRUE(Within(15000, [&] { return LoggedIn(c, {KIND_CONTROL, KIND_VIDEO}); }));
    // The operator listens and talks: the tone played comes back through the daemon's microphone.
    dlg->SendMessage(UM_VOICE_RECV_ON, 0, 0);
    dlg->SendMessage(UM_VOICE_SEND_ON, 0, 0);
    ASSERT_TRUE(Within(10000, [&] { return LoggedIn(c, all); }));
    ASSERT_TRUE(Within(10000, [&] { return Lines(log, "vcrecv", "<", "MED").size() >= 3; }));

    StallWatch watch;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(sim.Admin(std::string("deaf 0 ") + r.port + " on"));
    // What the client sends on a text connection is a keep-alive's answer a second; bursts of
    // keep-alives fill its socket sooner. Talking fills the voice-send connection by itself.
    auto lastBurst = Clock::now();
    const bool closed = Within(30000, [&] {
      if (r.kind != KIND_VOICE_SEND && Clock::now() - lastBurst > std::chrono::milliseconds(250)) {
        sim.Admin(std::string("flood 0 25 ") + r.port);
        lastBurst = Clock::now();
      }
      return !Lines(log, r.port, "!", "closed").empty();
    });
    EXPECT_TRUE(closed) << "the connection that is not read was not closed";
    // By the rule of a send that cannot go on, not by another.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("channel " + std::to_string(c + 1) + " " + r.name +
                        " connection: the server has taken nothing that was sent"),
              std::string::npos)
        << said;

    // Back as its kind comes back: a lost control or video connection brings the whole channel
    // back through a new control login; the voice-receive connection is retried on its own; the
    // voice-send connection is not.
    if (r.kind == KIND_CONTROL || r.kind == KIND_VIDEO) {
      EXPECT_TRUE(Within(20000, [&] {
        for (const char* port : {"ctrl", "video", "vcsend", "vcrecv"})
          if (Lines(log, port, "<", "LGN").size() < 2) return false;
        return LoggedIn(c, all);
      })) << "the channel did not come back with every connection that was wanted";
      EXPECT_EQ(Lines(log, "ctrl", "!", "open").size(), 2u);
    } else if (r.kind == KIND_VOICE_RECV) {
      EXPECT_TRUE(Within(20000, [&] { return Lines(log, "vcsend", "<", "LGN").size() >= 2 && LoggedIn(c, all); }));
      EXPECT_EQ(Lines(log, "ctrl", "!", "open").size(), 1u);
    } else {
      Within(2000, [] { return false; });  // several reconnect periods
      EXPECT_FALSE(ConnectionOf(*dlg, c, r.kind).IsActive());
      EXPECT_EQ(dlg->ChannelAt(c).IsLoggedIn(KIND_VOICE_SEND), 0);
      EXPECT_EQ(Lines(log, "vcrecv", "!", "open").size(), 1u);
      EXPECT_TRUE(LoggedIn(c, {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV}));
    }
    EXPECT_LE(watch.WorstSeconds(), 0.3) << "the window stood still";
    std::printf("[ stall    ] %s: longest %.3f s\n", r.name, watch.WorstSeconds());

    dlg->SendMessage(UM_VOICE_RECV_OFF, 0, 0);
    dlg->SendMessage(UM_VOICE_SEND_OFF, 0, 0);
    dlg->SendMessage(UM_DISCONNECT_CHANNEL, 0, 0);
    ASSERT_TRUE(Within(10000, [&] {
      for (ConnectionKind k : all)
        if (ConnectionOf(*dlg, c, k).IsActive()) return false;
      return true;
    }));
    ++c;
  }
}

// Servers that flood a connection with keep-alives and read every answer: eight at 40 a second on
// one kind, or one at 320 on a kind that only the current channel opens. Each is answered, none
// is closed for it, and the window never stands still.
TEST_F(StuckServer, AServerThatFloodsWithKeepAlivesIsAnsweredAndHoldsNoWindow) {
  struct Row {
    const char* name;
    ConnectionKind kind;
    const char* port;  // the server's port that the connection reaches
    int servers;
    int rate;  // keep-alives a second from each server
  } rows[] = {{"video", KIND_VIDEO, "video", 8, 40},
              {"control", KIND_CONTROL, "ctrl", 8, 40},
              {"voice receive", KIND_VOICE_RECV, "vcsend", 1, 320},
              {"voice send", KIND_VOICE_SEND, "vcrecv", 1, 320}};
  constexpr int kWatchMs = 8000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string log = ScratchPath(std::string("flood-") + r.port + ".log");
    std::vector<std::string> channels(size_t(r.servers),
                                      "ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=1,audio=tone:1000,fps=10,media=" +
                                          Media() + ",user=" + std::string(kUser) + ",password-file=" + PasswordFile());
    SimProcess sim(channels, log);
    ASSERT_TRUE(sim.Ready());
    for (int c = 0; c < r.servers; ++c) ConnectToSim(*dlg, c, sim.PortsOf(c), kUser, kPassword);
    ASSERT_TRUE(Within(20000, [&] {
      for (int c = 0; c < r.servers; ++c)
        if (!LoggedIn(c, {KIND_CONTROL, KIND_VIDEO})) return false;
      return true;
    }));
    if (r.kind == KIND_VOICE_RECV || r.kind == KIND_VOICE_SEND) {
      dlg->m_currentChannel = 0;
      dlg->SendMessage(r.kind == KIND_VOICE_RECV ? UM_VOICE_RECV_ON : UM_VOICE_SEND_ON, 0, 0);
      ASSERT_TRUE(Within(10000, [&] { return LoggedIn(0, {r.kind}); }));
    }

    for (int c = 0; c < r.servers; ++c)
      ASSERT_TRUE(sim.Admin("storm " + std::to_string(c) + " " + std::to_string(r.rate) + " " + r.port +
                            " STA reading"));
    const auto stormStart = Clock::now();
    StallWatch watch;
    Within(kWatchMs, [] { return false; });
    const double worst = watch.WorstSeconds();
    const double stormSeconds = std::chrono::duration<double>(Clock::now() - stormStart).count();
    for (int c = 0; c < r.servers; ++c) ASSERT_TRUE(sim.Admin("storm " + std::to_string(c) + " 0 " + r.port));

    std::printf("[ stall    ] %s, %d x %d a second: longest %.3f s\n", r.name, r.servers, r.rate, worst);
    EXPECT_LT(worst, 0.2) << "the window stood still";
    for (int c = 0; c < r.servers; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      // Every keep-alive answered as it came (the answers of the last moments may still be on
      // their way), on a connection that stayed as it was.
      const size_t answers = Lines(log, r.port, "<", "STA", c).size();
      EXPECT_GE(double(answers), 0.8 * r.rate * stormSeconds) << answers << " answers in " << stormSeconds << " s";
      EXPECT_EQ(Lines(log, r.port, "!", "open", c).size(), 1u) << "the connection was closed and made again";
      EXPECT_EQ(Lines(log, "ctrl", "!", "open", c).size(), 1u);
    }

    if (r.kind == KIND_VOICE_RECV) dlg->SendMessage(UM_VOICE_RECV_OFF, 0, 0);
    if (r.kind == KIND_VOICE_SEND) dlg->SendMessage(UM_VOICE_SEND_OFF, 0, 0);
    dlg->SendMessage(UM_DISCONNECT_ALL, 0, 0);
    ASSERT_TRUE(Within(15000, [&] {
      for (int c = 0; c < r.servers; ++c)
        for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND})
          if (ConnectionOf(*dlg, c, k).IsActive()) return false;
      return true;
    }));
  }
}

class TricklingServer : public DialogSuite {
 protected:
  static void SetUpTestSuite() {
    // The keep-alive rule's bound, shortened for the login and the silence alike; the retries and
    // the attempts' pacing with it.
    NetTiming().idleLimitSeconds = 3;
    NetTiming().loginLimitSeconds = 3;
    NetTiming().reconnectMs = 400;
    NetTiming().connectStartPauseMs = 50;
    OpenDialog();
  }
  static void TearDownTestSuite() { CloseDialog(); }
};

TEST_F(TricklingServer, AGreetingThatDoesNotCompleteInTimeIsALossAndIsRetried) {
  const std::string log = ScratchPath("trickle.log");
  std::vector<std::string> channels(
      size_t(kChannels), "ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=0,user=" + std::string(kUser) +
                             ",password-file=" + PasswordFile());
  SimProcess sim(channels, log);
  ASSERT_TRUE(sim.Ready());
  // One byte a second: often enough for the keep-alive rule, the greeting whole after 21 s.
  for (int ch = 0; ch < kChannels; ++ch) ASSERT_TRUE(sim.Admin("trickle " + std::to_string(ch) + " ctrl 1000"));
  BoxWatcher boxes;
  g_UiReady = 1;
  for (int ch = 0; ch < kChannels; ++ch) ConnectToSim(*dlg, ch, sim.PortsOf(ch), kUser, kPassword);
  auto opens = [&](int ch) { return Lines(log, "ctrl", "!", "open", ch); };
  const bool retried = Within(40000, [&] {
    for (int ch = 0; ch < kChannels; ++ch)
      if (opens(ch).size() < 3) return false;
    return true;
  });
  EXPECT_TRUE(retried);
  for (int ch = 0; ch < kChannels; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const std::vector<LogLine> o = opens(ch);
    ASSERT_GE(o.size(), 2u);
    // Each attempt was given the bound: no retry came sooner.
    for (size_t i = 1; i < o.size(); ++i) EXPECT_GE(o[i].micros - o[i - 1].micros, 3000000) << i;
    EXPECT_TRUE(Lines(log, "ctrl", "<", "LGN", ch).empty()) << "a greeting was read whole";
    EXPECT_EQ(dlg->ChannelAt(ch).IsWanted(KIND_CONTROL), 1);
    EXPECT_EQ(dlg->ChannelAt(ch).IsReconnecting(KIND_CONTROL), 1) << "not retried as a lost connection";
  }
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
  g_UiReady = 0;

  // The greetings come whole again: every channel logs in.
  for (int ch = 0; ch < kChannels; ++ch) ASSERT_TRUE(sim.Admin("trickle " + std::to_string(ch) + " ctrl 0"));
  EXPECT_TRUE(Within(30000, [&] {
    for (int ch = 0; ch < kChannels; ++ch)
      if (!dlg->ChannelAt(ch).IsLoggedIn(KIND_CONTROL)) return false;
    return true;
  }));
  dlg->SendMessage(UM_DISCONNECT_ALL, 0, 0);
}

}  // namespace
