#include "video/channel.h"

#include <optional>

#include "platform/core/wait.h"

CChannel::CChannel() {
  for (auto& s : m_connectionStates) s = PANE_IDLE;
}

CChannel::~CChannel() = default;

CConnection& CChannel::ConnectionOf(ConnectionKind kind) {
  switch (kind) {
    case KIND_CONTROL: return m_controlConnection;
    case KIND_VIDEO: return m_videoConnection;
    case KIND_VOICE_RECV: return m_voiceRecvConnection;
    default: return m_voiceSendConnection;
  }
}

const CConnection& CChannel::ConnectionOf(ConnectionKind kind) const {
  return const_cast<CChannel*>(this)->ConnectionOf(kind);
}

int CChannel::Connect(ConnectionKind kind, const char* host, int port, HWND notifyWindow) {
  return ConnectionOf(kind).Connect(host, port, SOCKET_TYPE_STREAM, notifyWindow);
}

int CChannel::Close(ConnectionKind kind) { return ConnectionOf(kind).Close(); }

BOOL CChannel::IsActive(ConnectionKind kind) const { return ConnectionOf(kind).IsActive(); }

int CChannel::SendCommand(ConnectionKind kind, const char* code, const BYTE* body, int length) {
  switch (kind) {
    case KIND_CONTROL: return m_controlConnection.SendCommand(code, body, length);
    case KIND_VIDEO: return m_videoConnection.SendCommand(code, body, length);
    case KIND_VOICE_RECV: return m_voiceRecvConnection.SendCommand(code, body, length);
    default: return m_voiceSendConnection.SendCommand(code, body, length);
  }
}

void CChannel::SendLogin(ConnectionKind kind, const char* userId, const char* password) {
  switch (kind) {
    case KIND_CONTROL: m_controlConnection.SendLogin(userId, password, &m_loginKey); break;
    case KIND_VIDEO: m_videoConnection.SendLogin(userId, password, &m_loginKey); break;
    case KIND_VOICE_RECV: m_voiceRecvConnection.SendLogin(userId, password, &m_loginKey); break;
    default: m_voiceSendConnection.SendLogin(userId, password, &m_loginKey); break;
  }
}

void CChannel::SendLogoff(ConnectionKind kind) {
  switch (kind) {
    case KIND_CONTROL: m_controlConnection.SendLogoff(); break;
    case KIND_VIDEO: m_videoConnection.SendLogoff(&m_loginKey); break;
    case KIND_VOICE_RECV: m_voiceRecvConnection.SendLogoff(&m_loginKey); break;
    default: m_voiceSendConnection.SendLogoff(&m_loginKey); break;
  }
}

void CChannel::CloseAndWait(ConnectionKind kind) {
  if (!IsActive(kind)) return;
  Close(kind);
  // The threads end within milliseconds of the close; a coarse step would hold the UI thread a
  // tenth of a second per connection, sixteen channels lost at once nearly two seconds.
  while (IsActive(kind)) WaitMilliseconds(5);
}

// The connection states. The control connection is the channel's anchor: while it is wanted, its
// loss closes the other connections and it is retried every 3 s (its next login reopens whatever
// else was wanted or marked). A first connect that fails is told once and not retried. A lost
// video connection brings the channel down through its control connection; a failed video
// connection and a failed or lost voice-receive connection are retried on their own while the
// control connection is logged in. The voice-send connection is never retried on its own. A
// channel stops being wanted in one way, whoever asks (a disconnect, a refused control login):
// everything of it is unwanted and its pane ends idle, as after a disconnect.

namespace {

// The flags as the state arrived (each line's "when").
enum class When : BYTE {
  kAlways,
  kEntryNotReconnecting,      // the pane's entry of the reporting kind is not "reconnecting"
  kControlWanted,
  kControlNotWanted,
  kWanted,                    // the reporting kind is wanted
  kNotWanted,
  kWantedControlLoggedIn,
  kWantedControlNotLoggedIn,
  kRetrying,                  // wanted and in reconnect mode (for a login: it ends a reconnection)
  kFirstAttempt,              // wanted, not in reconnect mode
  kNotRetrying,
};

// What the window side says, or how the pane stands, when the line is reached (its "if").
enum class Guard : BYTE {
  kAlways,
  kCurrent,
  kNoControlInUse,
  kNoVideoInUse,
  kVideoInUse,
  kVideoInUseOnCurrent,
  kPaneIdle,          // the pane shows its own painting, not pictures (see PaneIdle)
  kWantedOrMarked,    // the step's kind is wanted or marked for reopening
  kControlNotActive,  // this channel's control connection is not in use
};

enum class Op : BYTE {
  kAsk,           // the window side's PaneAction
  kEntry,         // the pane's entry of a kind becomes the value
  kOsd,           // the pane as a whole becomes the value
  kOtherEntries,  // the entries of every kind but the control one
  kAllEntries,
  kLogOff,        // the logged-in flag drops
  kMark,          // the reconnect mode (a mark for reopening) is set
  kUnmark,
  kUnmarkOthers,  // every kind but the control one
  kUnmarkAll,
  kClose,
  kCloseAndWait,
  kRetry,         // the control connection comes back in 3 s: see Run
  kLogIn,         // the logged-in flag is set
  kWant,
  kUnwant,
  kUnwantAll,
  kGiveUp,        // the channel is no longer wanted (the control connection's end of wanting)
  kEndAsClosed,   // the control connection's closed state, which no connection will report
};

struct Step {
  Op op;
  ConnectionKind on;
  int value;
};

constexpr Step Ask(PaneAction a, ConnectionKind on = KIND_CONTROL) { return {Op::kAsk, on, int(a)}; }
constexpr Step Entry(ConnectionKind on, int state) { return {Op::kEntry, on, state}; }
constexpr Step Osd(int state) { return {Op::kOsd, KIND_CONTROL, state}; }
constexpr Step OtherEntries(int state) { return {Op::kOtherEntries, KIND_CONTROL, state}; }
constexpr Step AllEntries(int state) { return {Op::kAllEntries, KIND_CONTROL, state}; }
constexpr Step On(Op op, ConnectionKind on = KIND_CONTROL) { return {op, on, 0}; }

struct Transition {
  ConnectionKind kind;  // whose state
  unsigned states;      // the inputs it is a line of, as bits: ConnectionStates, logins, unwanting
  When when;
  Guard guard;
  Step step;
};

constexpr ConnectionKind CTL = KIND_CONTROL, VID = KIND_VIDEO, RCV = KIND_VOICE_RECV, SND = KIND_VOICE_SEND;
constexpr unsigned CONNECTING = 1u << CONN_CONNECTING, CONNECTED = 1u << CONN_CONNECTED,
                   FAILED = 1u << CONN_FAILED, CLOSED = 1u << CONN_CLOSED, ENDED = FAILED | CLOSED;
// The inputs after the four states: the login results, in LoginResult's order, and the end of
// wanting.
constexpr unsigned kLoginInput = CONN_CLOSED + 1;
constexpr unsigned kUnwantedInput = kLoginInput + 4;
constexpr unsigned LoginBit(LoginResult r) { return 1u << (kLoginInput + unsigned(r)); }
constexpr unsigned ACCEPTED = LoginBit(LoginResult::kAccepted),
                   ACCEPTED_ANY = ACCEPTED | LoginBit(LoginResult::kAcceptedWithBody),
                   REFUSED = LoginBit(LoginResult::kRefused), LOGIN_ENDED = LoginBit(LoginResult::kEnded),
                   UNWANTED = 1u << kUnwantedInput;
using W = When;
using G = Guard;
using A = PaneAction;

// Every transition of the four kinds. A state runs its lines in order: each whose "when" held as
// the state arrived and whose "if" holds when it is reached.
constexpr Transition kTransitions[] = {
    // Control. A retry keeps showing the reconnect notice.
    {CTL, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Entry(CTL, PANE_CONNECTING)},
    {CTL, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Osd(PANE_CONNECTING)},
    {CTL, CONNECTING, W::kEntryNotReconnecting, G::kAlways, OtherEntries(PANE_IDLE)},
    {CTL, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Ask(A::kRepaint)},
    {CTL, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kClose, CTL)},
    {CTL, CONNECTED, W::kControlWanted, G::kAlways, Ask(A::kKillReconnect, CTL)},
    {CTL, CONNECTED, W::kControlWanted, G::kAlways, Entry(CTL, PANE_CONNECTED)},
    {CTL, CONNECTED, W::kControlWanted, G::kAlways, Osd(PANE_CONNECTED)},
    {CTL, ENDED, W::kAlways, G::kAlways, Ask(A::kChannelButtonDisconnected)},
    {CTL, ENDED, W::kAlways, G::kAlways, Ask(A::kIoIndicatorsOff)},
    {CTL, ENDED, W::kAlways, G::kNoControlInUse, Ask(A::kSetupButtonsEnabled)},
    {CTL, CLOSED, W::kAlways, G::kNoControlInUse, Ask(A::kConnectToggleRedrawn)},
    // Only the slots whose frames still wait come back, with their entries; a video connection
    // still streaming queues the next ones afresh.
    {CTL, CLOSED, W::kAlways, G::kAlways, Ask(A::kReleaseFrameSlots)},
    {CTL, ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, CTL)},
    // A retry after a loss fails silently and is tried again.
    {CTL, FAILED, W::kRetrying, G::kAlways, On(Op::kRetry)},
    {CTL, FAILED, W::kFirstAttempt, G::kAlways, Ask(A::kTellNotFound, CTL)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, On(Op::kUnmark, CTL)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Osd(PANE_IDLE)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Entry(CTL, PANE_IDLE)},
    {CTL, FAILED, W::kNotRetrying, G::kCurrent, Ask(A::kConnectToggleReleased)},
    {CTL, FAILED, W::kNotRetrying, G::kCurrent, Ask(A::kMotionControlsDisabled)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, On(Op::kCloseAndWait, VID)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, On(Op::kCloseAndWait, SND)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, On(Op::kCloseAndWait, RCV)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, OtherEntries(PANE_IDLE)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, On(Op::kUnmarkOthers)},
    {CTL, FAILED, W::kNotRetrying, G::kCurrent, Ask(A::kConnectToggleEnabled)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Ask(A::kRepaint)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Ask(A::kChannelButtonReleased)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Ask(A::kStopScheduleRecording)},
    {CTL, FAILED, W::kNotRetrying, G::kAlways, Ask(A::kRecordButtonDisabled)},
    // Lost, not asked for: the channel comes back as a whole.
    {CTL, CLOSED, W::kControlWanted, G::kAlways, On(Op::kMark, CTL)},
    {CTL, CLOSED, W::kControlWanted, G::kAlways, On(Op::kCloseAndWait, VID)},
    {CTL, CLOSED, W::kControlWanted, G::kAlways, On(Op::kCloseAndWait, RCV)},
    {CTL, CLOSED, W::kControlWanted, G::kAlways, On(Op::kCloseAndWait, SND)},
    {CTL, CLOSED, W::kControlWanted, G::kAlways, On(Op::kRetry)},
    // Asked for.
    {CTL, CLOSED, W::kControlNotWanted, G::kCurrent, Ask(A::kConnectToggleEnabled)},
    {CTL, CLOSED, W::kControlNotWanted, G::kCurrent, Ask(A::kMotionControlsDisabled)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Osd(PANE_IDLE)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, AllEntries(PANE_IDLE)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, On(Op::kUnmarkAll)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Ask(A::kRepaint)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Ask(A::kChannelButtonReleased)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Ask(A::kClearScheduleRecording)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Ask(A::kRecordButtonDisabled)},
    {CTL, CLOSED, W::kControlNotWanted, G::kAlways, Ask(A::kStopRecording)},
    // The login. A retried one reopens whatever was wanted or marked; a first one opens the video.
    // A channel no longer wanted opens nothing.
    {CTL, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kLogIn, CTL)},
    {CTL, ACCEPTED, W::kRetrying, G::kWantedOrMarked, Ask(A::kConnect, VID)},
    {CTL, ACCEPTED, W::kRetrying, G::kWantedOrMarked, Ask(A::kConnect, RCV)},
    {CTL, ACCEPTED, W::kRetrying, G::kWantedOrMarked, Ask(A::kConnect, SND)},
    {CTL, ACCEPTED, W::kFirstAttempt, G::kAlways, On(Op::kUnmark, CTL)},
    {CTL, ACCEPTED, W::kFirstAttempt, G::kAlways, On(Op::kWant, VID)},
    {CTL, ACCEPTED, W::kFirstAttempt, G::kAlways, Ask(A::kConnect, VID)},
    // Refused: the channel is given up, so nothing retries it.
    {CTL, REFUSED, W::kAlways, G::kAlways, On(Op::kLogOff, CTL)},
    {CTL, REFUSED, W::kAlways, G::kAlways, On(Op::kGiveUp)},
    {CTL, REFUSED, W::kAlways, G::kAlways, On(Op::kClose, CTL)},
    {CTL, LOGIN_ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, CTL)},
    // No longer wanted: nothing of the channel is. Its retries end; a channel whose control
    // connection is not in use hears of no closed state, so it ends as a closed one now.
    {CTL, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnwantAll)},
    {CTL, UNWANTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, CTL)},
    {CTL, UNWANTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, VID)},
    {CTL, UNWANTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, RCV)},
    {CTL, UNWANTED, W::kAlways, G::kControlNotActive, On(Op::kEndAsClosed)},

    // Video.
    {VID, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Entry(VID, PANE_CONNECTING)},
    {VID, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kClose, VID)},
    {VID, CONNECTED, W::kControlWanted, G::kAlways, Ask(A::kKillReconnect, VID)},
    {VID, CONNECTED, W::kControlWanted, G::kAlways, Entry(VID, PANE_CONNECTED)},
    {VID, CLOSED, W::kAlways, G::kAlways, Ask(A::kClearScheduleRecording)},
    {VID, CLOSED, W::kAlways, G::kAlways, Ask(A::kClearPictureSlots)},
    {VID, ENDED, W::kAlways, G::kNoVideoInUse, Ask(A::kRecordChannelButtonsDisabled)},
    {VID, FAILED, W::kAlways, G::kVideoInUse, Ask(A::kRecordChannelButtonsEnabled)},
    {VID, CLOSED, W::kAlways, G::kVideoInUseOnCurrent, Ask(A::kRecordChannelButtonsEnabled)},
    {VID, ENDED, W::kAlways, G::kCurrent, Ask(A::kAudioButtonsDisabled)},
    {VID, ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, VID)},
    {VID, FAILED, W::kWanted, G::kAlways, On(Op::kMark, VID)},
    {VID, FAILED, W::kWantedControlLoggedIn, G::kAlways, Entry(VID, PANE_RECONNECTING)},
    {VID, FAILED, W::kWantedControlLoggedIn, G::kAlways, Ask(A::kArmReconnect, VID)},
    {VID, FAILED, W::kNotWanted, G::kAlways, On(Op::kUnmark, VID)},
    {VID, FAILED, W::kNotWanted, G::kAlways, Entry(VID, PANE_IDLE)},
    {VID, FAILED, W::kNotWanted, G::kPaneIdle, Ask(A::kRepaint)},
    // A lost video connection brings the channel down through its control connection.
    {VID, CLOSED, W::kWantedControlLoggedIn, G::kAlways, On(Op::kClose, CTL)},
    {VID, CLOSED, W::kWantedControlNotLoggedIn, G::kAlways, On(Op::kMark, VID)},
    {VID, CLOSED, W::kAlways, G::kPaneIdle, Ask(A::kRepaint)},
    // A refused video login is a loss: the connection closes and stays wanted.
    {VID, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kLogIn, VID)},
    {VID, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kUnmark, VID)},
    {VID, REFUSED | LOGIN_ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, VID)},
    {VID, REFUSED, W::kAlways, G::kAlways, On(Op::kClose, VID)},
    {VID, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnwant, VID)},
    {VID, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnmark, VID)},
    {VID, UNWANTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, VID)},

    // Voice receive: retried on its own while the control connection is logged in, else marked.
    {RCV, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Entry(RCV, PANE_CONNECTING)},
    {RCV, CONNECTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, RCV)},
    {RCV, CONNECTED, W::kAlways, G::kAlways, Entry(RCV, PANE_CONNECTED)},
    {RCV, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kUnmark, RCV)},
    {RCV, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kClose, RCV)},
    {RCV, ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, RCV)},
    {RCV, ENDED, W::kWanted, G::kAlways, On(Op::kMark, RCV)},
    {RCV, ENDED, W::kWantedControlLoggedIn, G::kAlways, Entry(RCV, PANE_RECONNECTING)},
    {RCV, ENDED, W::kWantedControlLoggedIn, G::kAlways, Ask(A::kArmReconnect, RCV)},
    {RCV, ENDED, W::kNotWanted, G::kAlways, On(Op::kUnmark, RCV)},
    {RCV, ENDED, W::kNotWanted, G::kAlways, Entry(RCV, PANE_IDLE)},
    {RCV, ENDED, W::kNotWanted, G::kCurrent, Ask(A::kSpeakerVolumeDisabled)},
    {RCV, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kLogIn, RCV)},
    {RCV, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kUnmark, RCV)},
    {RCV, REFUSED | LOGIN_ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, RCV)},
    {RCV, REFUSED, W::kAlways, G::kAlways, On(Op::kClose, RCV)},
    // Switched off: a retry still waiting, or a reopen mark, would bring listening back.
    {RCV, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnwant, RCV)},
    {RCV, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnmark, RCV)},
    {RCV, UNWANTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, RCV)},

    // Voice send: never retried on its own. It comes back with the next control login after a
    // loss, or when talking is switched on again.
    {SND, CONNECTING, W::kEntryNotReconnecting, G::kAlways, Entry(SND, PANE_CONNECTING)},
    {SND, CONNECTED, W::kAlways, G::kAlways, Ask(A::kKillReconnect, SND)},
    {SND, CONNECTED, W::kAlways, G::kAlways, Entry(SND, PANE_CONNECTED)},
    {SND, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kUnmark, SND)},
    {SND, CONNECTED, W::kControlNotWanted, G::kAlways, On(Op::kClose, SND)},
    {SND, ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, SND)},
    {SND, ENDED, W::kAlways, G::kAlways, On(Op::kUnmark, SND)},
    {SND, ENDED, W::kAlways, G::kAlways, Entry(SND, PANE_IDLE)},
    {SND, ENDED, W::kAlways, G::kCurrent, Ask(A::kMicVolumeDisabled)},
    {SND, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kLogIn, SND)},
    {SND, ACCEPTED_ANY, W::kAlways, G::kAlways, On(Op::kUnmark, SND)},
    {SND, REFUSED | LOGIN_ENDED, W::kAlways, G::kAlways, On(Op::kLogOff, SND)},
    {SND, REFUSED, W::kAlways, G::kAlways, On(Op::kClose, SND)},
    {SND, UNWANTED, W::kAlways, G::kAlways, On(Op::kUnwant, SND)},
};

}  // namespace

void CChannel::OnConnectionState(ConnectionKind kind, DWORD state, ConnectionStateListener& side) {
  if (state > CONN_CLOSED) return;
  Run(kind, unsigned(state), side);
}

void CChannel::Want(ConnectionKind kind) { m_wanted[kind & 3] = 1; }

void CChannel::Unwant(ConnectionKind kind, ConnectionStateListener& side) { Run(kind, kUnwantedInput, side); }

void CChannel::OnLogin(ConnectionKind kind, LoginResult result, ConnectionStateListener& side) {
  if (unsigned(result) > unsigned(LoginResult::kEnded)) return;
  Run(kind, kLoginInput + unsigned(result), side);
}

void CChannel::Run(ConnectionKind kind, unsigned input, ConnectionStateListener& side) {
  const int k = kind & 3;
  // The flags as the state arrived.
  const bool wanted = m_wanted[k] != 0, controlWanted = m_wanted[KIND_CONTROL] != 0;
  const bool controlLoggedIn = m_loggedIn[KIND_CONTROL] != 0;
  const bool retrying = wanted && m_reconnectMode[k] == 1;
  const bool entryReconnecting = m_connectionStates[size_t(k)] == PANE_RECONNECTING;
  auto holds = [&](When w) {
    switch (w) {
      case When::kAlways: return true;
      case When::kEntryNotReconnecting: return !entryReconnecting;
      case When::kControlWanted: return controlWanted;
      case When::kControlNotWanted: return !controlWanted;
      case When::kWanted: return wanted;
      case When::kNotWanted: return !wanted;
      case When::kWantedControlLoggedIn: return wanted && controlLoggedIn;
      case When::kWantedControlNotLoggedIn: return wanted && !controlLoggedIn;
      case When::kRetrying: return retrying;
      case When::kFirstAttempt: return wanted && !retrying;
      case When::kNotRetrying: return !retrying;
    }
    return false;
  };
  // Whether any channel's connection is in use is asked once a state, when first needed.
  std::optional<bool> controlInUse, videoInUse;
  auto inUse = [&](std::optional<bool>& answer, ConnectionKind of) {
    if (!answer) answer = side.AnyInUse(of);
    return *answer;
  };
  auto passes = [&](Guard g, ConnectionKind on) {
    switch (g) {
      case Guard::kAlways: return true;
      case Guard::kCurrent: return side.IsCurrentChannel();
      case Guard::kNoControlInUse: return !inUse(controlInUse, KIND_CONTROL);
      case Guard::kNoVideoInUse: return !inUse(videoInUse, KIND_VIDEO);
      case Guard::kVideoInUse: return inUse(videoInUse, KIND_VIDEO);
      case Guard::kVideoInUseOnCurrent: return inUse(videoInUse, KIND_VIDEO) && side.IsCurrentChannel();
      case Guard::kPaneIdle: return PaneIdle();
      case Guard::kWantedOrMarked: return m_wanted[on & 3] != 0 || m_reconnectMode[on & 3] == 1;
      case Guard::kControlNotActive: return !IsActive(KIND_CONTROL);
    }
    return false;
  };
  for (const Transition& t : kTransitions) {
    if (t.kind != kind || !(t.states & (1u << input)) || !holds(t.when) || !passes(t.guard, t.step.on)) continue;
    const Step& s = t.step;
    const int on = s.on & 3;
    switch (s.op) {
      case Op::kAsk: side.Do(PaneAction(s.value), s.on); break;
      case Op::kEntry: m_connectionStates[size_t(on)] = s.value; break;
      case Op::kOsd: m_osdState = s.value; break;
      case Op::kOtherEntries:
        for (int o = KIND_VIDEO; o < kConnectionKinds; ++o) m_connectionStates[size_t(o)] = s.value;
        break;
      case Op::kAllEntries:
        for (auto& e : m_connectionStates) e = s.value;
        break;
      case Op::kLogOff: m_loggedIn[on] = 0; break;
      case Op::kMark: m_reconnectMode[on] = 1; break;
      case Op::kUnmark: m_reconnectMode[on] = 0; break;
      case Op::kUnmarkOthers:
        for (int o = KIND_VIDEO; o < kConnectionKinds; ++o) m_reconnectMode[o] = 0;
        break;
      case Op::kUnmarkAll:
        for (auto& m : m_reconnectMode) m = 0;
        break;
      case Op::kClose: Close(s.on); break;
      case Op::kCloseAndWait: CloseAndWait(s.on); break;
      case Op::kRetry:
        m_osdState = PANE_RECONNECTING;
        m_connectionStates[KIND_CONTROL] = PANE_RECONNECTING;
        for (int o = KIND_VIDEO; o < kConnectionKinds; ++o) m_connectionStates[size_t(o)] = PANE_IDLE;
        side.Do(PaneAction::kArmReconnect, KIND_CONTROL);
        side.Do(PaneAction::kRepaint, KIND_CONTROL);
        break;
      case Op::kLogIn: m_loggedIn[on] = 1; break;
      case Op::kWant: m_wanted[on] = 1; break;
      case Op::kUnwant: m_wanted[on] = 0; break;
      case Op::kUnwantAll:
        for (auto& w : m_wanted) w = 0;
        break;
      case Op::kGiveUp: Run(KIND_CONTROL, kUnwantedInput, side); break;
      case Op::kEndAsClosed: Run(KIND_CONTROL, CONN_CLOSED, side); break;
    }
  }
}

bool CChannel::PaneIdle() const {
  // The idle pane shows the picture's texts (camera, time, users, frame rate) only while the video
  // connection is in use; a close of the control connection first (Disconnect All) painted it
  // while the video connection still ran, so it is painted again once that has ended.
  return !IsWanted(KIND_VIDEO) && !IsReconnecting(KIND_CONTROL) && !IsReconnecting(KIND_VIDEO);
}

int CChannel::SetDeviceSetting(DeviceSetting setting, int value) {
  const DeviceCommand command = BuildDeviceCommand(setting, value, m_config);
  if (command.refusal) {
    if (m_listener) m_listener->OnDeviceSettingRefused(command.refusal);
    return 0;
  }
  if (command.length == 0) return 0;
  return SendCommand(KIND_CONTROL, "SDC", command.body, command.length);
}
