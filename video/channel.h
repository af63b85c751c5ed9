// CChannel: one channel's link to its server, without a window. It owns the four connections, the
// configuration the server reports, the login key, what is wanted of each connection and how it
// stands (logged in, marked for reopening), the connection states its pane shows, the machine
// that moves them all as the connections report their states, and the device commands. No Qt
// here.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "net/channel_config.h"
#include "net/control_connection.h"
#include "net/video_connection.h"
#include "net/voice_connections.h"
#include "video/device_settings.h"

constexpr int kConnectionKinds = 4;  // control, video, voice receive, voice send

// What m_connectionStates and m_osdState hold.
enum PaneConnectionState : int {
  PANE_CONNECTING = 0,
  PANE_CONNECTED = 1,
  PANE_IDLE = 2,
  PANE_RECONNECTING = 3,
};

// The channel's pane: what it is told to show and do.
class ChannelListener {
 public:
  virtual ~ChannelListener() = default;
  // A device setting was refused (the refusal's text); nothing was sent.
  virtual void OnDeviceSettingRefused(const char* text) = 0;
};

// What the channel's machine asks of those above it as the connections change state: the main
// dialog's buttons, panels and failure boxes, and of the pane its repaint, its reconnect timers, its
// recording and its frame and picture slots. Not all of it is window work. Where a kind goes with
// it, it is the connection the action is about.
enum class PaneAction : BYTE {
  kChannelButtonDisconnected,    // the channel's button shows disconnected
  kIoIndicatorsOff,              // its twelve I/O indicators turn grey
  kSetupButtonsEnabled,          // the setup and schedule buttons, enabled with their pictures
  kConnectToggleRedrawn,         // the connect toggle's picture, redrawn
  kConnectToggleReleased,        // the connect toggle shows released
  kConnectToggleEnabled,         // the connect toggle's picture, enabled
  kMotionControlsDisabled,       // the motion detection controls and the motion tracking button
  kTellNotFound,                 // the failure box of a first connect that failed
  kRepaint,                      // the pane's background is painted again
  kChannelButtonReleased,        // the channel's button shows released
  kStopScheduleRecording,        // a recording a schedule holds stops; the schedule lets go
  kClearScheduleRecording,       // the schedule lets go; the recording runs on
  kStopRecording,                // the channel's recording stops
  kRecordButtonDisabled,         // the Record panel's record button
  kReleaseFrameSlots,            // the video connection's frame slots are free again
  kClearPictureSlots,            // the decoded pictures are dropped
  kRecordChannelButtonsDisabled, // the Record panel's channel buttons
  kRecordChannelButtonsEnabled,
  kAudioButtonsDisabled,         // the Audio panel's listen and talk buttons
  kSpeakerVolumeDisabled,
  kMicVolumeDisabled,
  kArmReconnect,                 // the kind's reconnect timer starts
  kKillReconnect,                // the kind's reconnect timer stops
  kConnect,                      // the kind's connection connects to the channel's server slot
};

// What the server answered a connection's login, or what became of the login.
enum class LoginResult : BYTE {
  kAccepted,          // "LGS": logged in; the control connection's opens the others
  kAcceptedWithBody,  // "LGS" with a body: logged in, nothing more is opened
  kRefused,           // "LGW"
  kEnded,             // "CLS", or let go with the channel (Disconnect All)
};

// Who carries out the PaneActions of one channel (the main dialog, for the dialog and the pane): it
// does what it is asked, in order, and answers what the channel cannot know.
class ConnectionStateListener {
 public:
  virtual ~ConnectionStateListener() = default;
  virtual void Do(PaneAction action, ConnectionKind kind) = 0;
  // The channel is the one the panels show.
  virtual bool IsCurrentChannel() = 0;
  // Some channel's connection of this kind is in use, this one's included.
  virtual bool AnyInUse(ConnectionKind kind) = 0;
};

class CChannel {
 public:
  CChannel();
  virtual ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  void SetListener(ChannelListener* listener) { m_listener = listener; }

  // The link to the server, per connection kind. Virtual, so that a test's fake channel answers
  // in place of a server.
  virtual int Connect(ConnectionKind kind, const char* host, int port, HWND notifyWindow);
  // Starts the connection's close (its logoff first): 1 when it was started.
  virtual int Close(ConnectionKind kind);
  // Any of the connection's threads runs.
  virtual BOOL IsActive(ConnectionKind kind) const;
  virtual int SendCommand(ConnectionKind kind, const char* code, const BYTE* body, int length);
  // "LGN" with the channel's login key; nothing when either text has 20 characters or more.
  virtual void SendLogin(ConnectionKind kind, const char* userId, const char* password);
  // "LGF": empty on the control connection, with the channel's login key on the others.
  virtual void SendLogoff(ConnectionKind kind);

  // Closes the connection when it is in use and waits until its threads are gone.
  void CloseAndWait(ConnectionKind kind);

  // What moves the channel: the states its connections report, what the operator wants of them
  // and what the servers answer their logins. Each goes through the transition table
  // (channel.cpp): the flags, the pane states and the other connections follow it, and the window
  // side is asked for the rest.
  // A ConnectionState of the kind's connection (above CONN_CLOSED: nothing).
  void OnConnectionState(ConnectionKind kind, DWORD state, ConnectionStateListener& side);
  // The connection is wanted open (the operator's connect, auto-connect, the control login's video).
  void Want(ConnectionKind kind);
  // No longer wanted: its retries end and its reopen mark goes. Nothing of a channel is wanted
  // without its control connection: the channel is given up, and once its control connection is
  // not in use (no closed state is to come) its pane goes idle at once, as a closed one does.
  void Unwant(ConnectionKind kind, ConnectionStateListener& side);
  // The login's outcome. A refused control login gives the channel up (as Unwant does) and
  // closes the connection; a refused video or voice login closes the connection, which stays
  // wanted, so its end is handled as a loss.
  void OnLogin(ConnectionKind kind, LoginResult result, ConnectionStateListener& side);

  // One "SDC" after the operator's rights, the value and the rate-control mode have been checked
  // against m_config: the send's result; 0 when refused (the pane is told why).
  int SetDeviceSetting(DeviceSetting setting, int value);

  BOOL IsLoggedIn(ConnectionKind kind) const { return m_loggedIn[kind & 3] != 0; }
  BOOL IsWanted(ConnectionKind kind) const { return m_wanted[kind & 3] != 0; }
  BOOL IsReconnecting(ConnectionKind kind) const { return m_reconnectMode[kind & 3] != 0; }

  CConnection& ConnectionOf(ConnectionKind kind);
  const CConnection& ConnectionOf(ConnectionKind kind) const;

  ChannelConfig m_config;
  CControlConnection m_controlConnection;
  CVideoConnection m_videoConnection;
  CVoiceRecvConnection m_voiceRecvConnection;
  CVoiceSendConnection m_voiceSendConnection;

  // The four bytes of the last control "CNS", as received: every connection logs in with them.
  DWORD m_loginKey = 0;
  // Per connection kind, and for the pane as a whole (it follows the control connection): a
  // PaneConnectionState. The display thread reads them.
  std::array<std::atomic<int>, kConnectionKinds> m_connectionStates;
  std::atomic<int> m_osdState{PANE_IDLE};

 private:
  // The tests of the table start it from states that no session leaves.
  friend struct ChannelFlagsForTest;
  // One input of the table: a ConnectionState, a LoginResult or the end of wanting (channel.cpp).
  void Run(ConnectionKind kind, unsigned input, ConnectionStateListener& side);
  // Neither wanted video nor a channel coming back: the pane paints itself, no pictures.
  bool PaneIdle() const;
  ChannelListener* m_listener = nullptr;
  // Per connection kind, written only by the table. Logged in and wanted are read on the voice
  // and receive threads (the recording asks whether listening is wanted), wanted and the reconnect
  // mode on the pane's display thread (whether the pane's erase would paint). The reconnect mode of
  // the control connection is 1 while the channel comes back after a loss; that of the others
  // marks them for reopening at the next control login.
  std::atomic<int> m_loggedIn[kConnectionKinds] = {};
  std::atomic<int> m_wanted[kConnectionKinds] = {};
  std::atomic<int> m_reconnectMode[kConnectionKinds] = {};
};

// Makes the channel of a pane (the index it will have); empty: the real one.
using ChannelFactory = std::function<std::unique_ptr<CChannel>(int channel)>;
