// A channel's link to its server on its own: no window and no Qt in this program. Its connections
// meet loopback peers that play the server; its pane is a recorder of what it is told.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/frames.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"
#include "tests/video/channel_flags.h"
#include "video/channel.h"

namespace {

using namespace nettest;

// Keeps the refusal texts in the order they arrive, so a test can compare wording and count in one
// go. Each text is copied into a std::string, so the caller's pointer need not outlive the call.
class Pane : public ChannelListener {
 public:
  void OnDeviceSettingRefused(const char* text) override { refusals.push_back(text); }
  std::vector<std::string> refusals;
};

// The client's text frames, as code and body.
std::vector<Frame> TextFrames(const Bytes& b) {
  // Walks the bytes frame by frame. Counted from the frame's start, the hex length stands at 5,
  // the three-letter code at 9, one byte that is skipped at 12 and the body at 13, with five
  // closing bytes after the body. The length counts from the code to the end of the body: a
  // four-byte body gives 3 + 1 + 4 = 8, so the frame ends at 17 and the next one starts at 22.
  std::vector<Frame> out;
  size_t i = 0;
  // 18 is the smallest frame: 9 bytes ahead of the code, 4 for the code and the byte after it, 5
  // at the end. With fewer bytes left there is no whole frame to read.
  while (i + 18 <= b.size()) {
    int len = 0;
    // len stays 0 when no hex digits are found, and the check below then ends the walk.
    std::sscanf(reinterpret_cast<const char*>(b.data() + i + 5), "%x", &len);
    size_t end = i + 9 + size_t(len);
    // A length under 4 cannot hold the code and the byte after it, and the body's range would run
    // backwards. A frame whose end has not arrived is dropped, and the frames before it are still
    // returned, so a short read shows up as missing frames in the comparison.
    if (len < 4 || end + 5 > b.size()) break;
    out.push_back({std::string(reinterpret_cast<const char*>(b.data() + i + 9), 3),
                   Bytes(b.begin() + long(i + 13), b.begin() + long(end))});
    i = end + 5;
  }
  return out;
}

// Runs a real CChannel against loopback listeners. Open() brings one connection up to its
// connected state, and the test then reads at the peer's socket what the channel sent.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one object reached through Get(), so it outlives a single test. Clearing it here
    // keeps a connected message of an earlier test from satisfying WaitState in Open().
    MessageLog::Get().Install();
    MessageLog::Get().Clear();
    channel.SetListener(&pane);
    for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND})
      channel.ConnectionOf(k).SetOwnerWindow(&owner);
  }
  // Connects the kind to the listener and greets it, so that the connect completes: the peer's
  // socket.
  int Open(ConnectionKind kind, loopback::Listener& server, UINT stateMessage) {
    // The order matters: the connect is started, the listener takes it, and the greeting must go
    // out before the wait, because the connect does not complete without it. A failed step is
    // recorded but does not stop the function, so the caller must check the returned socket before
    // using it. The caller also closes it.
    EXPECT_EQ(channel.Connect(kind, "127.0.0.1", server.port(), kWindow), 1);
    int fd = server.Accept(5000);
    loopback::SendAll(fd, TextFrame("RSN", {}));
    EXPECT_TRUE(MessageLog::Get().WaitState(CONN_CONNECTED, 5000, stateMessage));
    return fd;
  }

  // Members are destroyed in reverse order, so the channel goes first, while the pane and the
  // owner it was given pointers to still exist. Keep the channel last.
  ShortTiming timing;
  FakeOwner owner;
  Pane pane;
  CChannel channel;
};

// Every connection logs in and off with the channel's key; device settings go out as "SDC" on the
// control connection once checked, and a refusal is told to the pane with nothing sent.
TEST_F(Channel, CommandsGoOutOnTheirConnectionsWithTheChannelsKey) {
  loopback::Listener control, video;
  int fdControl = Open(KIND_CONTROL, control, UM_CONTROL_STATE);
  int fdVideo = Open(KIND_VIDEO, video, UM_VIDEO_STATE);
  // Stops the test here if either peer socket is missing, since everything below reads from both.
  ASSERT_TRUE(fdControl >= 0 && fdVideo >= 0);
  EXPECT_TRUE(channel.IsActive(KIND_CONTROL));
  EXPECT_FALSE(channel.IsActive(KIND_VOICE_RECV));

  const Bytes key = {0xA1, 0xB2, 0xC3, 0xD4};
  // The key is copied as raw bytes, so the frames are expected to carry A1 B2 C3 D4 in this order,
  // whatever the machine's byte order is.
  std::memcpy(&channel.m_loginKey, key.data(), 4);
  channel.SendLogin(KIND_CONTROL, "op", "pw");
  // Both fields are set ahead of the settings, which are checked against the configuration: with
  // this rate control mode the bit rate is accepted and the image quality is refused.
  channel.m_config.loginLevel = 1;
  channel.m_config.rateControlMode = 1;
  EXPECT_EQ(channel.SetDeviceSetting(SETTING_BIT_RATE, 170), 1);
  EXPECT_EQ(channel.SetDeviceSetting(SETTING_IMAGE_QUALITY, 5), 0);  // quality only in VBR
  // Exactly one text is expected, so this also shows that the accepted bit rate told the pane
  // nothing.
  EXPECT_EQ(pane.refusals, std::vector<std::string>{kQualityModeMessage});
  channel.SendLogoff(KIND_CONTROL);
  channel.SendLogoff(KIND_VIDEO);

  // The login body has a fixed size of 44 bytes: the key at 0 to 3, the user name from 4 and the
  // password from 24, which leaves 20 bytes for each of the two. Bytes that "op" and "pw" do not
  // fill must be zero, hence the zeroed start.
  Bytes login(44, 0);
  std::copy(key.begin(), key.end(), login.begin());
  login[4] = 'o', login[5] = 'p', login[24] = 'p', login[25] = 'w';
  // The refused quality setting has no frame here, so a stray one would make the comparison fail.
  // The logoff has an empty body on the control connection, while the one on the video connection
  // below carries the four key bytes.
  std::vector<Frame> want = {{"LGN", login}, {"SDC", {18, 0, 170}}, {"LGF", {}}};
  EXPECT_EQ(TextFrames(loopback::ReadFor(fdControl, 3000, 3 * 14 + 44 + 3)), want);
  EXPECT_EQ(TextFrames(loopback::ReadFor(fdVideo, 3000, 18)), (std::vector<Frame>{{"LGF", key}}));

  // Closed and waited for: no thread is left when the call returns.
  channel.CloseAndWait(KIND_CONTROL);
  EXPECT_FALSE(channel.IsActive(KIND_CONTROL));
  // Closing the control connection through CloseAndWait must leave the video connection up; the
  // two are ended separately.
  EXPECT_TRUE(channel.IsActive(KIND_VIDEO));
  channel.CloseAndWait(KIND_VIDEO);
  EXPECT_FALSE(channel.IsActive(KIND_VIDEO));
  close(fdControl);
  close(fdVideo);
}

// The connection state machine, without connections: a channel whose closes are scripted and a
// window side that writes down what it is asked, in order, with the closes among it. Its inputs
// are the connections' states, the logins' outcomes and the end of wanting a connection.

constexpr const char* kKindNames[] = {"control", "video", "voice recv", "voice send"};
// Indexed by the numeric value of PaneAction, so the order must be that of the enum. A new action
// needs its name at the same position, or the names after it shift and the logs of the table's
// cases read wrong.
constexpr const char* kActionNames[] = {
    "channel button disconnected", "I/O indicators off", "setup buttons enabled", "connect toggle redrawn",
    "connect toggle released", "connect toggle enabled", "motion controls disabled", "tell not found",
    "repaint", "channel button released", "stop schedule recording", "clear schedule recording",
    "stop recording", "record button disabled", "release frame slots", "clear picture slots",
    "record channel buttons disabled", "record channel buttons enabled", "audio buttons disabled",
    "speaker volume disabled", "mic volume disabled", "arm reconnect", "kill reconnect", "connect"};
// Catches a name added or left out, as long as kConnect stays the last action. It compares counts
// only, so two names that changed places would pass.
static_assert(std::size(kActionNames) == size_t(PaneAction::kConnect) + 1);

// Builds one log entry. Four actions carry the kind, so arming a retry for the video becomes "arm
// reconnect video". For the others the kind is dropped, and a case cannot tell which kind was
// passed with them.
std::string Named(PaneAction a, ConnectionKind k) {
  std::string name = kActionNames[size_t(a)];
  if (a == PaneAction::kTellNotFound || a == PaneAction::kArmReconnect || a == PaneAction::kKillReconnect ||
      a == PaneAction::kConnect)
    name += std::string(" ") + kKindNames[k];
  return name;
}

// A connection in use closes at once: "close" when asked to, "waited" when its end is asked for.
class ScriptedChannel : public CChannel {
 public:
  // Only marks the connection as closing and leaves it active, so that the log can tell a close
  // that was waited for from one that was merely asked for. It writes its entry even when the
  // connection is not active.
  int Close(ConnectionKind kind) override {
    log->push_back(std::string("close ") + kKindNames[kind]);
    closing[kind] = true;
    return 1;
  }
  // The first question after a Close() ends the connection: it logs "waited", clears both flags
  // and answers false. Later questions log nothing. "close video" followed by "waited video" thus
  // means that the channel asked after closing, while "close control" alone means that it did not
  // wait.
  BOOL IsActive(ConnectionKind kind) const override {
    if (closing[kind]) {
      log->push_back(std::string("waited ") + kKindNames[kind]);
      closing[kind] = active[kind] = false;
    }
    return active[kind];
  }
  // Points to the window side's own log, which puts closes and pane actions into one sequence. It
  // must be set before the first Close(), which writes through it unchecked.
  std::vector<std::string>* log = nullptr;
  // Mutable, like the array below, because IsActive() is const and yet has to finish the scripted
  // close.
  mutable bool active[kConnectionKinds] = {};
  mutable bool closing[kConnectionKinds] = {};
};

class WindowSide : public ConnectionStateListener {
 public:
  void Do(PaneAction action, ConnectionKind kind) override { log.push_back(Named(action, kind)); }
  bool IsCurrentChannel() override { return current; }
  // Counts the questions per kind, for the check at the end of the test. Any kind other than
  // control gets the video answer.
  bool AnyInUse(ConnectionKind kind) override {
    ++asked[kind];
    return kind == KIND_CONTROL ? controlInUse : videoInUse;
  }
  std::vector<std::string> log;
  bool current = false, controlInUse = false, videoInUse = false;
  int asked[kConnectionKinds] = {};
};

// Per kind (control, video, voice receive, voice send), one digit each.
struct Flags {
  // Each string needs four digits, as the test reads positions 0 to 3. A wanted of "1100" means
  // that control and video are wanted and neither voice connection is; entries of "3222" put 3 in
  // control's entry and 2 in the others.
  const char* wanted;
  const char* loggedIn;
  const char* marks;    // the reconnect modes
  const char* entries;  // the pane's connection states
  int osd;
};

// Adds the value to '0', so it gives a readable digit for values 0 to 9 only.
std::string Digits(const std::atomic<int>* v) {
  std::string s;
  for (int k = 0; k < kConnectionKinds; ++k) s += char('0' + v[k]);
  return s;
}

// One digit per kind of what the channel answers.
template <class F>
std::string FlagDigits(F flag) {
  // Takes the channel's query methods instead of its fields, so the cases check what other code
  // gets to see.
  std::string s;
  for (int k = 0; k < kConnectionKinds; ++k) s += flag(ConnectionKind(k)) ? '1' : '0';
  return s;
}

// The input of a case: the kind's state, or a verb.
enum class Input { kState, kAccepted, kAcceptedWithBody, kRefused, kLoginEnded, kUnwanted };

// One row of the table: the flags before, one input, and the flags and calls expected after it.
// The state is read for Input::kState alone, so the login and unwanting rows put 0 there. The
// input comes last with a default, which lets the state rows leave it out.
struct StateCase {
  const char* name;
  ConnectionKind kind;
  DWORD state;
  Flags before;
  const char* active;  // the channel's connections in use, one digit per kind
  bool current, controlInUse, videoInUse;
  Flags after;
  // The whole log in order, closes included. An empty list therefore demands that nothing is asked
  // of the window side and nothing is closed.
  std::vector<std::string> calls;
  Input input = Input::kState;
};

// GoogleTest finds this overload by the argument's type and prints the name for a failing case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Built at the first call and kept to the end of the program. In the first row control is lost
// while all four are wanted: its active digit is already 0, so just the other three are closed and
// waited for. Its login digit falls (1111 to 0111), its mark is set (0000 to 1000) and a retry is
// armed. The others keep their login digits, because their own closed states are not fed in here.
const std::vector<StateCase>& StateCases() {
  // The flags before decide how the same input ends. A failed control connection arms another
  // retry if it is wanted and marked; wanted but unmarked, it is told as not found and everything
  // goes idle; no longer wanted, it goes idle with nothing told. Likewise, ending the wish for
  // control while it is in use clears the wanted digits and ends the retries, but leaves logins,
  // marks and entries alone. With no connection in use, the same call also does the work of a
  // closed channel at once.
  static const std::vector<StateCase> cases = {
      {"control lost while wanted: reconnect mode, the others closed and waited for, retry armed",
       KIND_CONTROL, CONN_CLOSED, {"1111", "1111", "0000", "1111", 1}, "0111", false, true, false,
       {"1111", "0111", "1000", "3222", 3},
       {"channel button disconnected", "I/O indicators off", "release frame slots", "close video",
        "waited video", "close voice recv", "waited voice recv", "close voice send",
        "waited voice send", "arm reconnect control", "repaint"}},
      {"the last control connection lost: the setup buttons and the connect toggle too", KIND_CONTROL,
       CONN_CLOSED, {"1000", "1000", "0000", "1222", 1}, "0000", true, false, false,
       {"1000", "0000", "1000", "3222", 3},
       {"channel button disconnected", "I/O indicators off", "setup buttons enabled", "connect toggle redrawn",
        "release frame slots", "arm reconnect control", "repaint"}},
      {"control closed as asked: everything idle, the recording stops", KIND_CONTROL, CONN_CLOSED,
       {"0100", "1100", "1110", "1111", 1}, "0100", true, true, false, {"0100", "0100", "0000", "2222", 2},
       {"channel button disconnected", "I/O indicators off", "release frame slots", "connect toggle enabled",
        "motion controls disabled", "repaint", "channel button released", "clear schedule recording",
        "record button disabled", "stop recording"}},
      {"control failed during a retry: armed again, nothing told", KIND_CONTROL, CONN_FAILED,
       {"1100", "0000", "1100", "3222", 3}, "0000", true, false, false, {"1100", "0000", "1100", "3222", 3},
       {"channel button disconnected", "I/O indicators off", "setup buttons enabled", "arm reconnect control",
        "repaint"}},
      {"control failed at first connect: told once, everything idle, wanted kept", KIND_CONTROL, CONN_FAILED,
       {"1000", "0000", "0110", "0222", 0}, "0111", true, false, false, {"1000", "0000", "0000", "2222", 2},
       {"channel button disconnected", "I/O indicators off", "setup buttons enabled", "tell not found control",
        "connect toggle released", "motion controls disabled", "close video", "waited video",
        "close voice send", "waited voice send", "close voice recv", "waited voice recv",
        "connect toggle enabled", "repaint",
        "channel button released", "stop schedule recording", "record button disabled"}},
      {"control failed once no longer wanted: reconnect mode ends, nothing told", KIND_CONTROL, CONN_FAILED,
       {"0000", "0000", "1000", "3222", 3}, "0000", false, true, false, {"0000", "0000", "0000", "2222", 2},
       {"channel button disconnected", "I/O indicators off", "repaint", "channel button released",
        "stop schedule recording", "record button disabled"}},
      {"control connecting during a retry keeps the reconnect notice", KIND_CONTROL, CONN_CONNECTING,
       {"1000", "0000", "1000", "3222", 3}, "1000", true, false, false, {"1000", "0000", "1000", "3222", 3}, {}},
      {"control connecting", KIND_CONTROL, CONN_CONNECTING, {"1000", "0000", "0000", "2111", 2}, "1000", true,
       false, false, {"1000", "0000", "0000", "0222", 0}, {"repaint"}},
      {"control connected while wanted", KIND_CONTROL, CONN_CONNECTED, {"1000", "0000", "1000", "3222", 3},
       "1000", true, false, false, {"1000", "0000", "1000", "1222", 1}, {"kill reconnect control"}},
      {"control connected while not wanted closes itself", KIND_CONTROL, CONN_CONNECTED,
       {"0000", "0000", "0000", "0222", 0}, "1000", true, false, false, {"0000", "0000", "0000", "0222", 0},
       {"close control"}},

      {"video lost while control logged in: the control connection is closed", KIND_VIDEO, CONN_CLOSED,
       {"1100", "1100", "0000", "1111", 1}, "1000", true, false, false, {"1100", "1000", "0000", "1111", 1},
       {"clear schedule recording", "clear picture slots", "record channel buttons disabled",
        "audio buttons disabled", "close control"}},
      {"video lost while control is down: marked, the pane painted once idle", KIND_VIDEO, CONN_CLOSED,
       {"0100", "0100", "0000", "2122", 2}, "0000", false, false, true, {"0100", "0000", "0100", "2122", 2},
       {"clear schedule recording", "clear picture slots"}},
      {"video closed as asked, another channel's video runs: the pane painted idle", KIND_VIDEO, CONN_CLOSED,
       {"0000", "0100", "0000", "2122", 2}, "0000", true, false, true, {"0000", "0000", "0000", "2122", 2},
       {"clear schedule recording", "clear picture slots", "record channel buttons enabled",
        "audio buttons disabled", "repaint"}},
      {"video failed while wanted and control logged in: retried on its own", KIND_VIDEO, CONN_FAILED,
       {"1100", "1000", "0000", "1011", 1}, "1000", false, true, true, {"1100", "1000", "0100", "1311", 1},
       {"record channel buttons enabled", "arm reconnect video"}},
      {"video failed while not wanted: idle", KIND_VIDEO, CONN_FAILED, {"1000", "1000", "0100", "1011", 1},
       "1000", true, true, false, {"1000", "1000", "0000", "1211", 1},
       {"record channel buttons disabled", "audio buttons disabled", "repaint"}},
      {"video connected while control is not wanted closes itself", KIND_VIDEO, CONN_CONNECTED,
       {"0100", "0000", "0000", "2022", 2}, "0100", true, false, false, {"0100", "0000", "0000", "2022", 2},
       {"close video"}},

      {"voice receive lost while wanted, control logged in: retry armed", KIND_VOICE_RECV, CONN_CLOSED,
       {"1110", "1110", "0000", "1111", 1}, "1100", true, false, false, {"1110", "1100", "0010", "1131", 1},
       {"arm reconnect voice recv"}},
      {"voice receive lost while wanted, control down: only marked", KIND_VOICE_RECV, CONN_CLOSED,
       {"1010", "0010", "0000", "3212", 3}, "0000", true, false, false, {"1010", "0000", "0010", "3212", 3}, {}},
      {"voice receive failed while not wanted: idle", KIND_VOICE_RECV, CONN_FAILED,
       {"1100", "1100", "0010", "1101", 1}, "1100", true, false, false, {"1100", "1100", "0000", "1121", 1},
       {"speaker volume disabled"}},
      {"voice receive connected while control is not wanted closes itself", KIND_VOICE_RECV, CONN_CONNECTED,
       {"0010", "0000", "0010", "2202", 2}, "0010", false, false, false, {"0010", "0000", "0000", "2212", 2},
       {"kill reconnect voice recv", "close voice recv"}},

      {"voice send closed while wanted: never retried", KIND_VOICE_SEND, CONN_CLOSED,
       {"1001", "1001", "0001", "1111", 1}, "1000", true, false, false, {"1001", "1000", "0000", "1112", 1},
       {"mic volume disabled"}},
      {"voice send connected", KIND_VOICE_SEND, CONN_CONNECTED, {"1001", "1000", "0000", "1110", 1}, "1001",
       true, false, false, {"1001", "1000", "0000", "1111", 1}, {"kill reconnect voice send"}},
      {"a state above 3 does nothing", KIND_CONTROL, 4, {"1111", "1111", "1111", "1111", 1}, "1111", true, false,
       false, {"1111", "1111", "1111", "1111", 1}, {}},

      // The logins.
      {"control login at the first connect: the video is wanted and opened", KIND_CONTROL, 0,
       {"1000", "0000", "0000", "1222", 1}, "1000", true, false, false, {"1100", "1000", "0000", "1222", 1},
       {"connect video"}, Input::kAccepted},
      {"control login ending a reconnection: what is wanted or marked reopens, the mode stays", KIND_CONTROL, 0,
       {"1100", "0000", "1010", "1222", 1}, "1000", true, false, false, {"1100", "1000", "1010", "1222", 1},
       {"connect video", "connect voice recv"}, Input::kAccepted},
      {"control login with a body: logged in, nothing opened", KIND_CONTROL, 0, {"1000", "0000", "0000", "1222", 1},
       "1000", true, false, false, {"1000", "1000", "0000", "1222", 1}, {}, Input::kAcceptedWithBody},
      {"control login read after the channel was given up: nothing opened", KIND_CONTROL, 0,
       {"0000", "0000", "1000", "1222", 1}, "1000", true, false, false, {"0000", "1000", "1000", "1222", 1}, {},
       Input::kAccepted},
      {"control login refused: the channel is given up and its connection closed", KIND_CONTROL, 0,
       {"1111", "1000", "1010", "1222", 1}, "1000", true, false, false, {"0000", "0000", "1010", "1222", 1},
       {"kill reconnect control", "kill reconnect video", "kill reconnect voice recv", "close control"},
       Input::kRefused},
      {"control login refused once its connection is gone: idle at once, as a closed channel", KIND_CONTROL, 0,
       {"1100", "1000", "1100", "1222", 1}, "0000", true, false, false, {"0000", "0000", "0000", "2222", 2},
       {"kill reconnect control", "kill reconnect video", "kill reconnect voice recv",
        "channel button disconnected", "I/O indicators off", "setup buttons enabled", "connect toggle redrawn",
        "release frame slots", "connect toggle enabled", "motion controls disabled", "repaint",
        "channel button released", "clear schedule recording", "record button disabled", "stop recording",
        "close control"},
       Input::kRefused},
      {"control login ended by the server: only logged off", KIND_CONTROL, 0, {"1100", "1100", "0000", "1111", 1},
       "1100", true, false, false, {"1100", "0100", "0000", "1111", 1}, {}, Input::kLoginEnded},
      {"video login accepted: logged in, its mark gone", KIND_VIDEO, 0, {"1100", "1000", "0100", "1111", 1},
       "1100", true, false, false, {"1100", "1100", "0000", "1111", 1}, {}, Input::kAccepted},
      {"video login refused: logged off and closed, still wanted", KIND_VIDEO, 0,
       {"1100", "1100", "0000", "1111", 1}, "1100", true, false, false, {"1100", "1000", "0000", "1111", 1},
       {"close video"}, Input::kRefused},
      {"voice send login refused: logged off and closed", KIND_VOICE_SEND, 0, {"1001", "1001", "0000", "1111", 1},
       "1001", true, false, false, {"1001", "1000", "0000", "1111", 1}, {"close voice send"}, Input::kRefused},

      // The end of wanting.
      {"control unwanted while in use: nothing of the channel is wanted, its retries end", KIND_CONTROL, 0,
       {"1111", "1111", "0110", "1111", 1}, "1111", true, true, true, {"0000", "1111", "0110", "1111", 1},
       {"kill reconnect control", "kill reconnect video", "kill reconnect voice recv"}, Input::kUnwanted},
      {"control unwanted while it waits for a retry: idle at once, as a closed channel", KIND_CONTROL, 0,
       {"1100", "0000", "1100", "3222", 3}, "0000", false, true, false, {"0000", "0000", "0000", "2222", 2},
       {"kill reconnect control", "kill reconnect video", "kill reconnect voice recv",
        "channel button disconnected", "I/O indicators off", "release frame slots", "repaint",
        "channel button released", "clear schedule recording", "record button disabled", "stop recording"},
       Input::kUnwanted},
      {"video unwanted: its retry and its mark go, the control connection stays wanted", KIND_VIDEO, 0,
       {"1100", "1000", "0100", "1311", 1}, "1000", true, false, false, {"1000", "1000", "0000", "1311", 1},
       {"kill reconnect video"}, Input::kUnwanted},
      {"listening switched off: its retry and its mark go", KIND_VOICE_RECV, 0, {"1110", "1100", "0010", "1131", 1},
       "1100", true, false, false, {"1100", "1100", "0000", "1131", 1}, {"kill reconnect voice recv"},
       Input::kUnwanted},
      {"talking switched off", KIND_VOICE_SEND, 0, {"1001", "1001", "0000", "1111", 1}, "1001", true, false, false,
       {"1000", "1001", "0000", "1111", 1}, {}, Input::kUnwanted},
  };
  return cases;
}

class ConnectionStates : public ::testing::TestWithParam<StateCase> {};

// Sets the channel to the row's starting flags, feeds it the one input and compares flags, entries
// and log with the row. What the scripted closes would report afterwards is not fed back, so a row
// describes a single step.
TEST_P(ConnectionStates, FlagsPaneAndWindowSideFollow) {
  const StateCase& c = GetParam();
  ScriptedChannel channel;
  WindowSide side;
  // Both write to the same vector, so the comparison also checks where the closes fall among the
  // window side's actions.
  channel.log = &side.log;
  side.current = c.current;
  side.controlInUse = c.controlInUse;
  side.videoInUse = c.videoInUse;
  // The flags are written directly, since going through the channel's verbs would add entries to
  // the log and could not reach some of these combinations.
  for (int k = 0; k < kConnectionKinds; ++k) {
    const ConnectionKind kind = ConnectionKind(k);
    ChannelFlagsForTest::Wanted(channel, kind, c.before.wanted[k] - '0');
    ChannelFlagsForTest::LoggedIn(channel, kind, c.before.loggedIn[k] - '0');
    ChannelFlagsForTest::Mark(channel, kind, c.before.marks[k] - '0');
    channel.m_connectionStates[size_t(k)] = c.before.entries[k] - '0';
    channel.active[k] = c.active[k] == '1';
  }
  channel.m_osdState = c.before.osd;

  // The state rows go to OnConnectionState, the login outcomes to OnLogin and the end of wanting
  // to Unwant. Each gets the window side as an argument, so the channel needs no listener set
  // beforehand.
  switch (c.input) {
    case Input::kState: channel.OnConnectionState(c.kind, c.state, side); break;
    case Input::kAccepted: channel.OnLogin(c.kind, LoginResult::kAccepted, side); break;
    case Input::kAcceptedWithBody: channel.OnLogin(c.kind, LoginResult::kAcceptedWithBody, side); break;
    case Input::kRefused: channel.OnLogin(c.kind, LoginResult::kRefused, side); break;
    case Input::kLoginEnded: channel.OnLogin(c.kind, LoginResult::kEnded, side); break;
    case Input::kUnwanted: channel.Unwant(c.kind, side); break;
  }

  EXPECT_EQ(FlagDigits([&](ConnectionKind k) { return channel.IsWanted(k); }), c.after.wanted);
  EXPECT_EQ(FlagDigits([&](ConnectionKind k) { return channel.IsLoggedIn(k); }), c.after.loggedIn);
  EXPECT_EQ(FlagDigits([&](ConnectionKind k) { return channel.IsReconnecting(k); }), c.after.marks);
  // Entries and the OSD state are read straight from the fields, as they hold values up to 3 that
  // a yes or no answer would lose.
  EXPECT_EQ(Digits(channel.m_connectionStates.data()), c.after.entries);
  EXPECT_EQ(channel.m_osdState, c.after.osd);
  EXPECT_EQ(side.log, c.calls);
  // Whether other channels use a kind is asked at most once a state.
  EXPECT_LE(side.asked[KIND_CONTROL], 1);
  // The counters start at zero in each case because the window side is local to the test. Not
  // asking at all passes too.
  EXPECT_LE(side.asked[KIND_VIDEO], 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectionStates, ::testing::ValuesIn(StateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           // GoogleTest wants parameter names made of letters, digits and
                           // underscores, so spaces and punctuation are dropped: "control
                           // connecting", the eighth row, becomes "controlconnecting_7". The cast
                           // is needed because std::isalnum is undefined for negative char values.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           // The index keeps names distinct when two rows share their first 60
                           // characters; GoogleTest rejects duplicates. Adding a row in the middle
                           // renumbers the tests after it.
                           return name.substr(0, 60) + "_" + std::to_string(info.index);
                         });

}  // namespace
