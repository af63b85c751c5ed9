// The main dialog's listening and talking against two simulated servers: the voice connections
// it opens and logs in with the control key, their replies and refusals, what it sends when
// talking starts and stops, the retry it ends when listening is switched off, and the Audio
// panel's volumes on the program's gains. No sound server: the audio object runs without devices,
// and the tests put blocks into its ring as the capture would.
#include <fstream>
#include <memory>

#include "common/globals.h"
#include "platform/audio/gain.h"
#include "platform/ui/app.h"
#include "tests/net/voice_support.h"
#include "tests/platform/audio/pulse_daemon.h"
#include "tests/shell/dispatch/support.h"

namespace {

using namespace dispatchtest;

constexpr int C = 2;      // the current channel: the simulator's channel 0, which streams a tone
constexpr int Talk = 5;   // the simulator's channel 1, which keeps what it is sent
const char kUser[] = "op";
const char kPassword[] = "pw-voice";

struct Logged {
  std::string code;
  Bytes body;
};

class VoiceDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitUi();
    none = new audiotest::NoServer;
    std::string pw = ScratchPath("voice-pw");
    std::ofstream(pw) << kPassword << "\n";
    const std::string keys = std::string("ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=0,user=") + kUser +
                             ",password-file=" + pw;
    log = new std::string(ScratchPath("voice-sim.log"));
    voiceOut = new std::string(ScratchPath("voice-out.raw"));
    sim = new SimProcess({keys + ",audio=tone:1000", keys + ",audio=none,voice-out=" + *voiceOut}, *log);
    ASSERT_TRUE(sim->Ready());
    NetTiming().reconnectMs = 400;
    dlg = new CViewerDlg();
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    g_UiReady = 0;
    int simChannel = 0;
    for (int c : {C, Talk}) ConnectToSim(*dlg, c, sim->PortsOf(simChannel++), kUser, kPassword);
    ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(C).IsLoggedIn(KIND_CONTROL) && dlg->ChannelAt(Talk).IsLoggedIn(KIND_CONTROL); }, 20000));
  }
  static void TearDownTestSuite() {
    g_UiReady = 0;
    dlg->DestroyWindow();
    delete dlg;
    delete sim;
    delete log;
    delete voiceOut;
    delete none;
    NetTiming().reconnectMs = 3000;
  }
  void SetUp() override {
    g_UiReady = 0;
    dlg->m_currentChannel = C;
  }
  static CMPEG4Wnd& W(int c) { return dlg->m_channelWnds[size_t(c)]; }
  static void Post(UINT message) { dlg->SendMessage(message, 0, 0); }

  // The frames the server of the viewer's channel read on one of its ports, in order.
  static std::vector<Logged> Read(int simChannel, const char* port) {
    std::vector<Logged> out;
    for (const LogLine& l : ReadSimLog(*log))
      if (l.channel == simChannel && l.port == port && l.dir == "<") out.push_back({l.code, LoggedBody(l)});
    return out;
  }
  static int Opened(int simChannel, const char* port) {
    int n = 0;
    for (const LogLine& l : ReadSimLog(*log)) n += l.channel == simChannel && l.port == port && l.dir == "!" && l.code == "open";
    return n;
  }
  static Bytes Key(int c) {
    const BYTE* k = reinterpret_cast<const BYTE*>(&dlg->ChannelAt(c).m_loginKey);
    return Bytes(k, k + 4);
  }

  inline static CViewerDlg* dlg = nullptr;
  inline static SimProcess* sim = nullptr;
  inline static std::string* log = nullptr;
  inline static std::string* voiceOut = nullptr;
  inline static audiotest::NoServer* none = nullptr;
};

TEST_F(VoiceDialog, ListeningLogsInWithTheControlKeyPlaysAndLogsOffTwice) {
  CVoiceRecvConnection& conn = W(C).m_voiceRecvConnection;
  Post(UM_VOICE_RECV_ON);
  EXPECT_EQ(dlg->ChannelAt(C).IsWanted(KIND_VOICE_RECV), 1);
  ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(C).IsLoggedIn(KIND_VOICE_RECV) != 0; }, 10000));
  EXPECT_EQ(W(C).m_connectionStates[KIND_VOICE_RECV], PANE_CONNECTED);
  std::vector<Logged> read = Read(0, "vcsend");
  ASSERT_GE(read.size(), 1u);
  EXPECT_EQ(read[0].code, "LGN");
  EXPECT_EQ(Bytes(read[0].body.begin(), read[0].body.begin() + 4), Key(C));
  // The blocks are taken from the ring as they come.
  const int played = dlg->m_voicePlaybackThread.PlayedBlocks();
  ASSERT_TRUE(PumpUntil([&] { return dlg->m_voicePlaybackThread.PlayedBlocks() >= played + 5; }, 5000));
  EXPECT_NE(conn.LastPesTimestamp(), 0u);
  // A second "on" while it is in use changes nothing.
  Post(UM_VOICE_RECV_ON);
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Opened(0, "vcsend"), 1);

  Post(UM_VOICE_RECV_OFF);
  EXPECT_EQ(dlg->ChannelAt(C).IsWanted(KIND_VOICE_RECV), 0);
  ASSERT_TRUE(PumpUntil([&] { return !conn.IsActive() && !dlg->ChannelAt(C).IsLoggedIn(KIND_VOICE_RECV); }, 5000));
  EXPECT_EQ(W(C).m_connectionStates[KIND_VOICE_RECV], PANE_IDLE);
  ASSERT_TRUE(PumpUntil([] { return Read(0, "vcsend").size() >= 3; }, 3000));
  read = Read(0, "vcsend");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].code, "LGF");
  EXPECT_EQ(read[1].body, Key(C));
  EXPECT_EQ(read[2].code, "LGF");
  EXPECT_TRUE(read[2].body.empty());
}

TEST_F(VoiceDialog, SwitchingListeningOffEndsARetryThatIsStillWaiting) {
  ASSERT_TRUE(sim->Admin("port 0 vcsend close"));
  Post(UM_VOICE_RECV_ON);
  // Refused by the system: while the control connection is logged in, retried every 400 ms.
  ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(C).IsReconnecting(KIND_VOICE_RECV) == 1; }, 10000));
  ASSERT_TRUE(PumpUntil([] { return !W(C).m_voiceRecvConnection.IsActive(); }, 5000));
  Post(UM_VOICE_RECV_OFF);
  EXPECT_EQ(dlg->ChannelAt(C).IsReconnecting(KIND_VOICE_RECV), 0);
  const int opened = Opened(0, "vcsend");
  ASSERT_TRUE(sim->Admin("port 0 vcsend open"));
  // Well past the retry's time: nothing connects again.
  PumpUntil([] { return W(C).m_voiceRecvConnection.IsActive() != 0; }, 1500);
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(W(C).m_voiceRecvConnection.IsActive());
  EXPECT_EQ(Opened(0, "vcsend"), opened);
  EXPECT_EQ(dlg->ChannelAt(C).IsWanted(KIND_VOICE_RECV), 0);
}

TEST_F(VoiceDialog, TalkingSendsWhatIsCapturedAfterTheLoginAndNothingAfterTheLogoff) {
  dlg->m_currentChannel = Talk;
  CAudioDuplex* d = dlg->m_audioDuplex.get();
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(dlg->m_voiceSendThread.IsRunning());
  // What the microphone heard since start-up: the ring is full of it.
  for (int b = 0; b < VOICE_RING_SLOTS; ++b) nettest::EncodeTone(*d, 1500, b * AUDIO_BLOCK_FRAMES);
  Post(UM_VOICE_SEND_ON);
  ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(Talk).IsLoggedIn(KIND_VOICE_SEND) != 0; }, 10000));
  EXPECT_TRUE(dlg->m_voiceSendThread.IsRunning());
  EXPECT_EQ(dlg->m_voiceSendChannel, Talk);
  std::vector<Logged> read = Read(1, "vcrecv");
  ASSERT_GE(read.size(), 1u);
  EXPECT_EQ(read[0].code, "LGN");
  EXPECT_EQ(Bytes(read[0].body.begin(), read[0].body.begin() + 4), Key(Talk));
  for (int b = 0; b < 6; ++b) nettest::EncodeTone(*d, 500, b * AUDIO_BLOCK_FRAMES);
  ASSERT_TRUE(PumpUntil([] {
    int media = 0;
    for (const Logged& l : Read(1, "vcrecv")) media += l.code == "MED";
    return media == 6;
  }, 5000));
  Post(UM_VOICE_SEND_OFF);
  ASSERT_TRUE(PumpUntil([] { return !W(Talk).m_voiceSendConnection.IsActive(); }, 5000));
  // Blocks captured after the logoff are taken and dropped.
  for (int b = 0; b < 3; ++b) nettest::EncodeTone(*d, 700, b * AUDIO_BLOCK_FRAMES);
  PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(dlg->m_voiceSendThread.IsRunning()) << "the send thread runs on to the end";

  read = Read(1, "vcrecv");
  ASSERT_EQ(read.size(), 1u + 6 + 2);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(read[size_t(i)].code, "MED");
  EXPECT_EQ(read[7].code, "LGF");
  EXPECT_EQ(read[7].body, Key(Talk));
  EXPECT_EQ(read[8].code, "LGF");
  EXPECT_TRUE(read[8].body.empty());
  // The server's decode of all it got: the 500 Hz blocks, nothing of the start-up.
  std::ifstream f(*voiceOut, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(size_t(f.tellg()) / 2);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
  ASSERT_EQ(pcm.size(), size_t(6 * AUDIO_BLOCK_SAMPLES));
  for (int b = 0; b < 6; ++b) {
    EXPECT_GT(nettest::ToneShare(pcm.data() + b * AUDIO_BLOCK_SAMPLES, AUDIO_BLOCK_FRAMES, 500), 0.8) << b;
    EXPECT_LT(nettest::ToneShare(pcm.data() + b * AUDIO_BLOCK_SAMPLES, AUDIO_BLOCK_FRAMES, 1500), 0.01) << b;
  }
}

TEST_F(VoiceDialog, ARefusedVoiceLoginIsToldAndTheConnectionCloses) {
  struct Case {
    UINT on;
    const char* port;
    ConnectionKind kind;
    const char* message;
  } cases[] = {{UM_VOICE_RECV_ON, "vcsend", KIND_VOICE_RECV, "Fail to voice receive log in"},
               {UM_VOICE_SEND_ON, "vcrecv", KIND_VOICE_SEND, "Fail to voice send log in"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(sim->Admin(std::string("refuse-login 0 1 ") + c.port));
    BoxWatcher boxes;
    g_UiReady = 1;
    Post(c.on);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.seen.empty(); }, 10000));
    EXPECT_NE(boxes.seen[0].find(c.message), std::string::npos) << boxes.seen[0];
    g_UiReady = 0;
    EXPECT_EQ(dlg->ChannelAt(C).IsLoggedIn(ConnectionKind(c.kind)), 0);
    // The receive connection stays wanted and is retried; the send connection is not.
    Post(c.kind == KIND_VOICE_RECV ? UM_VOICE_RECV_OFF : UM_VOICE_SEND_OFF);
    CConnection& conn = c.kind == KIND_VOICE_RECV ? static_cast<CConnection&>(W(C).m_voiceRecvConnection)
                                                  : static_cast<CConnection&>(W(C).m_voiceSendConnection);
    ASSERT_TRUE(PumpUntil([&] { return !conn.IsActive(); }, 8000));
  }
}

TEST_F(VoiceDialog, AKeepAliveOnTheReceiveConnectionIsAnsweredThere) {
  Post(UM_VOICE_RECV_ON);
  ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(C).IsLoggedIn(KIND_VOICE_RECV) != 0; }, 10000));
  ASSERT_TRUE(sim->Admin("text 0 vcsend STA"));
  ASSERT_TRUE(PumpUntil([] {
    for (const Logged& l : Read(0, "vcsend"))
      if (l.code == "STA") return true;
    return false;
  }, 5000));
  Post(UM_VOICE_RECV_OFF);
  ASSERT_TRUE(PumpUntil([] { return !W(C).m_voiceRecvConnection.IsActive(); }, 5000));
}

TEST_F(VoiceDialog, DisconnectingLogsEachVoiceConnectionOffWithTheKeyBeforeClosing) {
  const char* ports[] = {"vcsend", "vcrecv"};  // the server's ends of listening and talking
  auto logins = [](const char* port) {
    int n = 0;
    for (const Logged& l : Read(0, port)) n += l.code == "LGN";
    return n;
  };
  for (UINT disconnect : {UINT(UM_DISCONNECT_CHANNEL), UINT(UM_DISCONNECT_ALL)}) {
    SCOPED_TRACE(disconnect == UM_DISCONNECT_ALL ? "disconnect all" : "disconnect the channel");
    dlg->m_currentChannel = C;
    const int loginsBefore[] = {logins(ports[0]), logins(ports[1])};
    Post(UM_VOICE_RECV_ON);
    Post(UM_VOICE_SEND_ON);
    // Logins of their own: the flags of connections closed a moment ago may not have been cleared yet.
    ASSERT_TRUE(PumpUntil([&] {
      return dlg->ChannelAt(C).IsLoggedIn(KIND_VOICE_RECV) && dlg->ChannelAt(C).IsLoggedIn(KIND_VOICE_SEND) &&
             logins(ports[0]) > loginsBefore[0] && logins(ports[1]) > loginsBefore[1];
    }, 10000));
    const Bytes key = Key(C);
    const size_t before[] = {Read(0, ports[0]).size(), Read(0, ports[1]).size()};
    Post(disconnect);
    ASSERT_TRUE(PumpUntil([] {
      return !W(C).m_voiceRecvConnection.IsActive() && !W(C).m_voiceSendConnection.IsActive() &&
             !W(C).m_controlConnection.IsActive();
    }, 8000));
    // Both voice connections, as the server read them: the logoff with the key, then the close's own.
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(ports[i]);
      std::vector<Logged> read;
      ASSERT_TRUE(PumpUntil([&] {
        read = Read(0, ports[i]);
        return read.size() >= before[i] + 2;
      }, 3000));
      std::vector<Logged> logoffs;
      for (size_t n = before[i]; n < read.size(); ++n)
        if (read[n].code != "MED") logoffs.push_back(read[n]);
      ASSERT_EQ(logoffs.size(), 2u);
      EXPECT_EQ(logoffs[0].code, "LGF");
      EXPECT_EQ(logoffs[0].body, key);
      EXPECT_EQ(logoffs[1].code, "LGF");
      EXPECT_TRUE(logoffs[1].body.empty());
    }
    // Back as the other cases expect it: every channel the disconnect ended, once it has ended.
    int simChannel = 0;
    for (int c : {C, Talk}) {
      if (!dlg->ChannelAt(c).IsWanted(KIND_CONTROL)) {
        // Its close handled too, so a logged-in flag seen below is the new login's.
        ASSERT_TRUE(PumpUntil([c] { return !W(c).m_controlConnection.IsActive() && !dlg->ChannelAt(c).IsLoggedIn(KIND_CONTROL); },
                              8000));
        ConnectToSim(*dlg, c, sim->PortsOf(simChannel), kUser, kPassword);
      }
      ++simChannel;
    }
    ASSERT_TRUE(PumpUntil([] { return dlg->ChannelAt(C).IsLoggedIn(KIND_CONTROL) && dlg->ChannelAt(Talk).IsLoggedIn(KIND_CONTROL); }, 20000));
  }
}

TEST_F(VoiceDialog, TheAudioPanelsVolumesAreTheProgramsGains) {
  CTabAudioDlg& panel = dlg->m_audioPanel;
  panel.SetSpeakerVolume(4);
  EXPECT_EQ(PlaybackVolume(), DWORD(4 * kVolumeStep) | DWORD(4 * kVolumeStep) << 16);
  EXPECT_EQ(panel.GetSpeakerVolume(), 4);
  panel.SetMicVolume(7);
  EXPECT_EQ(CaptureVolume(), DWORD(7 * kVolumeStep) | DWORD(7 * kVolumeStep) << 16);
  EXPECT_EQ(panel.GetMicVolume(), 7);
  panel.SetSpeakerVolume(10);
  panel.SetMicVolume(10);
  EXPECT_EQ(panel.GetSpeakerVolume(), 10);
}

}  // namespace
