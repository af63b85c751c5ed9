// CViewerDlg: the program's only top-level window. It owns the channel windows, the buttons, the
// panels and the per-channel state, and dispatches the program's private messages.
#pragma once

#include <atomic>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"
#include "lists/alarm_settings.h"
#include "lists/event_file_writer.h"
#include "lists/event_records.h"
#include "lists/schedule_file.h"
#include "net/audio_duplex.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/reply.h"
#include "panels/address_book/server_manager_dlg.h"
#include "platform/core/cstring.h"
#include "platform/core/sync.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tooltip.h"
#include "common/messages.h"
#include "shell/layout_pages.h"
#include "panels/audio_panel.h"
#include "panels/general_panel.h"
#include "panels/image_panel.h"
#include "panels/io_panel.h"
#include "panels/motion_detection_panel.h"
#include "panels/motion_tracking_panel.h"
#include "panels/ptz_panel.h"
#include "panels/record_panel.h"
#include "shell/control_reply.h"
#include "shell/failure_boxes.h"
#include "shell/viewer_skin.h"
#include "shell/sound_volumes.h"
#include "platform/disk/disk.h"
#include "skin/bitmap_slider.h"
#include "skin/tab_button.h"
#include "skin/skinned_buttons.h"
#include "video/decode_thread.h"
#include "net/voice_threads.h"
#include "video/mpeg4_wnd.h"
#include "video/record_repair.h"

constexpr int kChannels = 16;

// The 4x4 grid of channel panes in the main window's client area.
constexpr int kPaneWidth = 273;
constexpr int kPaneHeight = 220;
constexpr int kGridLeft = 19;
constexpr int kGridTop = 32;
inline CRect PaneRect(int channel) {
  int row = channel / 4, col = channel % 4;
  int x = kGridLeft + kPaneWidth * col, y = kGridTop + kPaneHeight * row;
  return CRect(x, y, x + kPaneWidth, y + kPaneHeight);
}

constexpr UINT IDD_VIEWER_DIALOG = 102;
constexpr UINT IDB_SKIN = 129;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDC_SPEED_SLIDER = 1025;
constexpr UINT IDM_ABOUTBOX = 0x0010;
constexpr UINT IDM_MAXIMIZE_WINDOW = 32792;
constexpr UINT IDM_MINIMIZE_WINDOW = 32793;

// Internal: the first paint's modal work runs right after the paint, not inside it.
constexpr UINT UM_FIRST_PAINT_WORK = WM_USER + 0x7000;
// Internal: after a clock tick, whether a settings save has failed.
constexpr UINT UM_SETTINGS_CHECK = WM_USER + 0x7001;
// Internal: a channel's recording has something to tell the operator (wParam channel, lParam the
// RecordNotice); posted from the video receive threads.
constexpr UINT UM_RECORD_NOTICE = WM_USER + 0x7002;
// Internal: a recording is in no event list (wParam channel); posted from the video receive threads.
constexpr UINT UM_EVENT_NOT_LISTED = WM_USER + 0x7003;

constexpr char kWindowTitle[] = "Vuro II Viewer 1.0.3.5";
constexpr char kResolutionMessage[] = "You can't run this program under 1280*1024 resolution.";
constexpr char kInvalidPasswordMessage[] = "Invalid password. Please try again.";
// %s: the settings file.
constexpr char kUnreadablePasswordMessage[] =
    "The stored start-up password cannot be read, so no password is accepted, the built-in one included.\n"
    "To set a new one, write the line \"Password=sz:<new password>\" in the [General] section of the settings "
    "file %s and start the program again.";
constexpr char kSettingsUnreadablePasswordMessage[] =
    "The stored start-up password cannot be read, so no password is accepted: the settings file %s "
    "cannot be read.\nMake it a readable settings file again, or move it away: the next start then says how to "
    "set a new start-up password.";
// %d: the channel number (1-16); %s: its value name; %s: the settings file.
constexpr char kUnreadableLoginMessage[] =
    "The stored login password of channel %d cannot be read, so the channel does not log in.\n"
    "Connect it from the address book, or remove the line that begins with \"%s=\" from %s.";
// %s: which file and why.
constexpr char kSettingsNotSavedMessage[] =
    "%s\nThe file was left as it was. The program goes on with the settings it has; those not saved "
    "are lost when it ends.";

// The user id of a server slot is read into the login's 20 bytes; the address into a text
// setting's whole buffer, which holds the longest address the address book stores.
constexpr size_t kUserIdSettingBytes = 20;

// The sixteen per-channel server slots, persisted as settings.
struct ServerSlots {
  CString address[kChannels];
  DWORD controlPort[kChannels] = {};
  DWORD videoPort[kChannels] = {};
  DWORD voiceSendPort[kChannels] = {};  // "VCSendPort%d": the client's voice-receive connection connects here
  DWORD voiceRecvPort[kChannels] = {};  // "VCRecvPort%d": the client's voice-send connection connects here
  CString password[kChannels];
  CString userId[kChannels];
  // The stored password could not be read (password empty): the channel does not log in, and
  // the stored value is not written over, until the slot gets a password again.
  bool passwordUnreadable[kChannels] = {};
  bool PasswordUnreadable(int channel) const {
    return passwordUnreadable[channel] && password[channel].IsEmpty();
  }
};

// Colours of the I/O panel's indicators.
constexpr COLORREF kIndicatorRelayOn = RGB(0, 255, 0);
constexpr COLORREF kIndicatorSensorOn = RGB(255, 0, 0);
constexpr COLORREF kIndicatorOff = RGB(150, 150, 150);

// %s: the recording's path.
constexpr char kEventNotListedMessage[] =
    "A recording is not in the event list: its path or camera name is longer than 259 bytes. The recording "
    "itself is kept; others refused for the same reason are not told again.\n%s";

// A list file the run could not write (the event writer's): followed by the files and why. Its
// records stay in the list, and the write is tried again.
constexpr char kListNotWrittenMessage[] =
    "An event list file could not be written. Its records are kept by the program and written as soon as the "
    "file can take them:";
// The saves at the end that failed: followed by the files and why.
constexpr char kListsNotSavedMessage[] =
    "These list files could not be saved; what the program held for them since their last save is lost, and "
    "each file is as it was:";

constexpr char kServerNotFoundMessage[] = "Can not find the network video server";
constexpr char kControlLoginFailedMessage[] = "Fail to control log in";

// The Image panel's sliders, as the replies move them.
enum ImageSlider { SLIDER_RESOLUTION, SLIDER_CAMERA_FLIP, SLIDER_PT_DIRECTION, SLIDER_RATE_CONTROL, SLIDER_BIT_RATE,
                   SLIDER_QUALITY };
constexpr UINT IDB_SLIDER_THUMB_DISABLED = 276;
// The Record panel's record button without a video connection.
constexpr UINT IDB_RECORD_BUTTON_DISABLED = 265;
constexpr UINT IDB_SLIDER_THUMB_ENABLED = 277;

// Reads the sixteen slots, writing each missing value's default. A default that cannot be written
// is used all the same; the result is false when one could not be.
bool ReadServerSlots(ServerSlots* slots);
// Writes the slots back; false when a value could not be written.
bool WriteServerSlots(const ServerSlots& slots);

class CViewerDlg : public CDialog,
                   public ConnectionHost,
                   public ChannelHost,
                   public RecordingHost,
                   public AudioDuplexOwner,
                   public VoiceThreadsHost {
 public:
  // The channels come from the factory when one is given (a test's fake ones), else real ones.
  explicit CViewerDlg(CWnd* parent = nullptr, const ChannelFactory& channels = nullptr);
  ~CViewerDlg() override;

  // Loads the sixteen schedule lists from a loading archive on "ScheduleRecord.lst".
  void Serialize(CArchive& archive);
  // A schedule file found damaged at the start: kept aside, replaced by what was loaded, told.
  void KeepDamagedScheduleFileAside();

  // What the servers say on the control connections (dispatch_control.cpp).
  void DispatchControlReplies(WPARAM wParam, LPARAM lParam);
  // The four connection kinds' state messages, each handed to its channel's state machine, and
  // opening the video connection after the control login (connection_states.cpp).
  void OnControlState(DWORD state, int channel);
  void OnVideoState(DWORD state, int channel);
  void OnVoiceRecvState(DWORD state, int channel);
  void OnVoiceSendState(DWORD state, int channel);
  void ConnectVideo(int channel);
  // Opens the connection of this kind of the channel to its server slot.
  void ConnectKind(int channel, ConnectionKind kind);
  // A login's outcome, and the end of wanting a connection, to the channel's state machine: a
  // channel no longer wanted (its control connection) ends idle, as a disconnected one.
  void OnLoginResult(int channel, ConnectionKind kind, LoginResult result);
  void Unwant(int channel, ConnectionKind kind);
  // Some channel's connection of this kind is in use.
  BOOL AnyInUse(ConnectionKind kind);
  // "SMI" on the current channel's control connection: the send result, 0 for a level above 7.
  int SendMotionSensitivity(int level);
  // A connection's failure box (owned by the main window, OK button), only while g_UiReady is set.
  // One box is open at a time: failures with the same message are named together in one box, the
  // others wait for their turn (FailureBoxQueue). With a window the box opens from the event
  // loop shortly after, so that failures that come together share it.
  void ShowConnectionFailure(int channel, ConnectionKind kind, const char* text);
  // The same queue for any failure box of a channel (the recordings' notices, a record the lists
  // cannot take).
  void ShowFailureBox(int channel, const char* text, UINT type = MB_OK);
  // The same for address-book sites (a lookup that failed), named in one box of the message.
  void ShowSiteFailure(const char* text, const std::vector<std::string>& sites);
  // A failure box is open or waits for its turn.
  bool FailureBoxesPending() const { return m_failureBoxOpen || m_failureBoxesScheduled || !m_failureBoxes.Empty(); }

  // Recording, snapshot and alarm messages (record_commands.cpp): true when the message was one
  // of them. Called first by the window procedure.
  bool OnRecordMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Alarm recording (alarms.cpp): mark the channel's recording alarm-held, start it, and (re)start
  // the timer whose end stops it.
  void TriggerSensorRecording(int channel, WORD inputMask);
  void TriggerMotionDetectionRecording(int channel);
  void TriggerMotionTrackingRecording(int channel);
  void TriggerMotionRecording(int channel, UINT timer, WORD recordTime, bool post);
  // The Record panel's record button shows what the current channel does: pressed while it
  // records, released while its video connection is in use, else disabled. Nothing for another
  // channel.
  enum class RecordButtonLook { kUnchanged, kPressed, kReleased, kDisabled };
  void ShowRecordButtonFor(int channel);
  void ShowRecordButton(RecordButtonLook look);
  // The look the recording paths gave the button last.
  RecordButtonLook m_recordButtonLook = RecordButtonLook::kUnchanged;
  // The length of an alarm recording for a record-time code (tests shorten it).
  UINT AlarmRecordMilliseconds(WORD code) const;

  // ConnectionHost.
  CLockedReplyList& ReplyQueue(ConnectionKind kind) override;
  HWND MainWindow() override { return GetSafeHwnd(); }
  // ChannelHost.
  CString ServerAddress(int channel) override;
  int ServerPort(int channel, ConnectionKind kind) override;
  void SetCurrentChannel(int channel) override;
  BYTE RelayOutputs(int channel) override;
  int SensorAlarmOutput(int channel) override;
  void AlarmRecordingEnded(int channel, BOOL videoInUse) override;
  // RecordingHost.
  void RecordFileOpened(int channel, const CString& cameraName, const CString& path, double serverTime) override;
  void RecordingNotice(int channel, RecordNotice notice, const CString& detail) override;
  void RecordStateChanged(int channel) override;

  // What the replies and connection states show on the panels and the main window's buttons
  // (panel_calls.cpp). Each does nothing while its panel or button has no window.
  void ShowChannelButtonConnected(int channel);
  void ShowChannelButtonDisconnected(int channel);
  void ShowChannelButtonReleased(int channel);
  void SetGeneralSetupButton(UINT bitmap, BOOL enable);
  void SetRecordScheduleButton(UINT bitmap, BOOL enable);
  void SetRecordButton(UINT bitmap, BOOL enable);
  void SetConnectToggleBitmap(UINT bitmap);
  void EnableConnectToggle();
  void RedrawConnectToggle();
  void ShowConnectTogglePressed();
  void ShowConnectToggleReleased();
  void MotionDetectionEnableControls();
  void MotionDetectionDisableControls();
  void MotionDetectionEnableButtons();
  void MotionDetectionEnableSensitivity(int enable);
  void MotionDetectionShowButtons(BOOL detectionOn);  // on: button 0 on, 1 off; else both released
  void MotionDetectionShowDetectionOff();             // button 0 released, button 1 as it is
  void MotionTrackingEnableButton();
  void MotionTrackingDisableButton();
  void MotionTrackingShowToggle(BOOL pressed);
  void SetIoIndicator(int channel, int indicator, COLORREF colour);
  void ShowPtzDigitalOutput(int output, BOOL on);
  void EnablePtzPad();
  void EnablePtzPanelButtons();
  void SetSpeedSliderPos(int position);
  void EnableSpeedSlider();
  void SetImageSlider(ImageSlider slider, int position);
  void EnableImageSlider(ImageSlider slider, BOOL enable);
  void RepaintImagePanel();
  void RecordPanelDisableButtons();
  void RecordPanelEnableAllChannelButtons();
  void AudioPanelDisableAudioButtons();
  void AudioPanelDisableSpeakerVolume();
  void AudioPanelDisableMicVolume();
  void AudioPanelEnableAudioButtons();
  void RecordPanelEnableButtons();
  void ShowRecordButtonPressed();
  void ShowRecordButtonReleased();

  // Connecting and disconnecting (connect_commands.cpp): the server manager and the connect and
  // disconnect cases of the General panel. True when the message was one of them.
  bool OnConnectMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After the server manager closed with OK: its site on the current channel, or its group's sites
  // on free channels from the current one on.
  void ConnectFromAddressBook();
  void ConnectAllChannels();
  void DisconnectChannel();
  void DisconnectAllChannels();
  // Created modally on demand; its tree keeps the address book between openings.
  CServerManagerDlg m_serverManager{this};

  // Live video (dispatch_video.cpp): the video connections' replies, the decode and display
  // threads, the on-screen-text switches and the snapshot of the current channel.
  void DispatchVideoReplies(WPARAM wParam, LPARAM lParam);
  // The frame header of a channel's frame (the decode thread's; the recording hook uses it too).
  int ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp,
                            int* fieldBits, int* width, int* height, int* hasMotion) override;
  void OnOsdOn();
  void OnOsdOff();
  void OnSnapshot();

  // Two-way audio (voice_commands.cpp): the audio object with its capture and the two voice
  // threads, started at initialisation (the shut-down stops them, leaving.cpp), and listening and
  // talking (UM_VOICE_RECV_ON/OFF, UM_VOICE_SEND_ON/OFF). It also hands the voice connections'
  // replies (UM_VOICE_RECV_REPLY, UM_VOICE_SEND_REPLY) to their dispatchers (dispatch_video.cpp).
  // True for a message it took; every message goes on to the dialog's processing all the same.
  bool OnVoiceMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void DispatchVoiceRecvReplies(WPARAM wParam, LPARAM lParam);
  void DispatchVoiceSendReplies(WPARAM wParam, LPARAM lParam);
  // The audio object exists (made when there is none), its send ring is clear and the send
  // thread reads from slot 0. Returns 1.
  int EnsureAudioDuplex();
  // On every voice-send login: starts the send thread unless it runs.
  void StartVoiceSendThread();
  // (Re)starts the playback thread.
  void StartVoicePlaybackThread();
  void StartVoice();
  // The Audio panel's microphone (talk) or speaker volume enabled or disabled, while it has a window.
  void AudioPanelShowVolume(bool talk, BOOL enable);
  // AudioDuplexOwner.
  HANDLE VoiceSendMutex() override { return m_voiceSendMutex; }
  void SignalAudioEncoded() override;
  // VoiceThreadsHost.
  CAudioDuplex* AudioDuplex() override { return m_audioDuplex.get(); }
  int CurrentVoiceChannel() override;
  bool VoiceSendLoggedIn(int channel) override;
  CVoiceSendConnection* VoiceSendConnection(int channel) override;
  CVoiceRecvConnection* VoiceRecvConnection(int channel) override;
  HANDLE VoiceRecvMutex() override { return m_voiceRecvMutex; }

  // Layouts, pages, full screen, auto-scan and the current channel (layout.cpp): the layout,
  // page, scan and selection messages, WM_LBUTTONDOWN and the scan timer. True when it was one.
  bool OnLayoutMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The PTZ pad with its disabled pictures, and the controls that only a selected channel with
  // full rights may use, off (panel_calls.cpp).
  void DisablePtzPad();
  void DisableSpeedSlider();
  void DisablePtzPanelButtons();
  // The Audio panel's listen and talk buttons pressed, with their volume enabled, or released.
  void AudioPanelShowListen(BOOL on);
  void AudioPanelShowTalk(BOOL on);
  // The list and schedule dialogs' messages (list_commands.cpp); false for any other message.
  bool OnListMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The setup sheet (setup_commands.cpp): false for any other message.
  bool OnSetupMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // By alarm kind: the last save of its list file from the setup sheet failed, so the table is
  // newer than the file and the next sheet does not load it.
  bool m_alarmListUnsaved[3] = {};
  // The control panels (panel_messages.cpp): made at initialisation; which one shows, and what they
  // show of a channel (UM_SHOW_*_PANEL, UM_REFRESH_PANELS), and the pick lists' messages on to the
  // PTZ panel. True for a message it acted on; every message goes on to the dialog's processing.
  void CreatePanels();
  bool OnPanelMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void RefreshPanels(int channel);
  // The current channel's commands (camera_commands.cpp): the PTZ pad and speed slider, the PTZ,
  // Image, Motion Detection and Motion Tracking panels. True for a message it took; every message
  // goes on to the dialog's processing all the same.
  bool OnDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // What the PTZ panel's preset and tour functions act on: its chosen preset (0-128) and number
  // (0-8) (panel_calls.cpp).
  WORD PtzChosenPreset();
  WORD PtzChosenNumber();
  // The speed slider's tool tip and its text: the position as last set.
  CString m_speedSliderTip;
  CToolTipCtrl m_speedTip;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  int OnCreate() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnTimer(UINT id) override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  HCURSOR OnQueryDragIcon() override { return m_hIcon; }
  // While the re-centre flag is set, every move of the window is undone: it goes back to the centre
  // of the screen. The main window and five panels are repainted while it moves.
  void OnMoving(UINT side, RECT* rect) override;
  void OnMove(int x, int y) override;
  void OnOK() override {}      // Enter does nothing
  void OnCancel() override {}  // Esc does nothing

  // Asks for the start-up password until it is right (true) or the prompt is cancelled (false).
  bool AskStartupPassword();
  // At a channel's login: true, after one message, when its stored password cannot be read.
  bool RefuseUnreadableLogin(int channel);

  // Leaving the program (leaving.cpp).
  // The exit request: the start-up password until it is right, and then the end of the program;
  // false when the prompt was cancelled and the program runs on.
  bool LeaveProgram();
  // The end is final (after the exit password, or a cancelled start-up password): no box opens any
  // more, the ending screen is on the screen, the display threads stop, the dialog ends.
  void EndProgram();
  // The end asked from outside (a termination signal, the end of the desktop session): the same
  // end as after the exit password, without the prompt; open dialogs and boxes end as cancelled.
  void LeaveNow();
  // The display has gone under the running dialog: the shut-down alone, touching no window and
  // running no event loop. False when it had run already.
  bool LeaveWithoutDisplay();
  void OnDestroy() override;
  // Once, from the destroy handler (or the destructor, for a dialog whose window never was): every
  // thread stopped in order, each group within the bound, what they used freed, and then the lists
  // and server slots saved. A thread that does not end within its bound is reported on stderr;
  // nothing it may use is freed, and once the saves are done m_threadsLeftBehind runs.
  void ShutDown();
  // Closes every connection of every channel together and waits for them all within the bound:
  // false, with each one still in use reported, when they have not all ended.
  bool CloseAllConnections();
  // The audio steps of the shut-down, on the audio object and the two voice threads. Each stop
  // sets the thread's stop flag, wakes it and waits at most m_threadEndBoundMs: true once it has
  // ended (or none ran). The audio object goes with its devices once no thread uses it.
  virtual void StopAudioCapture();
  virtual bool StopVoicePlaybackThread();
  virtual bool StopVoiceSendThread();
  virtual void DeleteAudioObject();
  // How long the shut-down waits for each group of threads to end.
  static constexpr DWORD kThreadEndBoundMs = 5000;
  DWORD m_threadEndBoundMs = kThreadEndBoundMs;
  // Runs when a thread has not ended, after the saves. It must not return to the destruction of
  // what the thread uses: the default ends the process at once (exit code 1). Tests replace it.
  std::function<void()> m_threadsLeftBehind;
  // What the shut-down found still running at the end of its bound ("CH 3's video connection").
  std::vector<std::string> m_threadsNotEnded;
  BOOL m_exitAccepted = FALSE;   // EndProgram has run: the end is under way
  BOOL m_exitPromptOpen = FALSE;  // an exit request's prompt is up; another request waits for nothing
  BOOL m_shutDownDone = FALSE;
  BOOL m_slotsRead = FALSE;  // the server slots came from the settings (so they may go back)

  std::array<CPTZPadButton, 8> m_padButtons;
  std::array<CLayoutButton, 8> m_layoutButtons;
  std::array<CChannelButton, kChannels> m_channelButtons;
  std::array<CMPEG4Wnd, kChannels> m_channelWnds;
  // A channel's link to its server, with its connections' flags and login key (its pane's).
  CChannel& ChannelAt(int channel) { return m_channelWnds[size_t(channel)].m_channel; }
  // Declared after the windows it decodes for, so it goes first.
  CVideoDecodeThread m_videoDecoder;
  std::atomic<BYTE> m_currentChannel{0};  // read on the voice threads
  ServerSlots m_slots;
  HANDLE m_decoderMutex = nullptr;
  HANDLE m_voiceSendMutex = nullptr;
  HANDLE m_voiceRecvMutex = nullptr;

  // The four reply queues: control, video, voice receive, voice send.
  CLockedReplyList m_replyQueues[kConnectionKinds];
  // Bits 0-3: relay outputs 1-4 as last reported by the server or switched from the PTZ panel.
  BYTE m_relayOutputs[kChannels] = {};
  // Sensor alarm settings: the global switch and one entry per channel.
  DWORD m_sensorAlarmSwitch = 0;
  SensorListEntry m_sensorList[kChannels];
  DWORD m_motionDetectionSwitch = 0;
  MotionListEntry m_motionDetectionList[kChannels];
  DWORD m_motionTrackingSwitch = 0;
  MotionListEntry m_motionTrackingList[kChannels];
  // Sensor alarm, motion detection, motion tracking and user record events (EventListKind order).
  CLockedEventList m_eventLists[kEventListCount];
  // Takes the records of the receive threads into the lists and keeps the three event files
  // written during the run (a crash loses a second or so of records, not the run's); started at
  // initialisation, stopped by the shut-down before its own save.
  EventFileWriter m_eventWriter{m_eventLists};

  // The alarm settings and event lists in their files (list_files.cpp), each by its own loader and
  // saver over the shared file code. A damaged file is renamed aside at load, so the next save
  // cannot overwrite what it held; the names are kept for the operator's message. A saver is false
  // when its file could not be written (the file on disk is then as it was). The event savers go in
  // turn with the event writer's own writes, waiting for one at most boundMs.
  ListLoad LoadSensorList();
  bool SaveSensorList();
  ListLoad LoadMotionDetectionList();
  bool SaveMotionDetectionList();
  ListLoad LoadMotionTrackingList();
  bool SaveMotionTrackingList();
  ListLoad LoadSensorAlarmList();
  ListLoad LoadMotionDetectionEventList();
  ListLoad LoadUserRecordList();
  bool SaveSensorAlarmList(DWORD boundMs = INFINITE);
  bool SaveMotionDetectionEventList(DWORD boundMs = INFINITE);
  bool SaveUserRecordList(DWORD boundMs = INFINITE);
  // All six, as construction loads them and the shut-down saves them.
  void LoadListFiles();
  // False when a file could not be written (its name then goes to *failed); the file on disk is
  // then as it was.
  bool SaveListFiles(std::vector<std::string>* failed = nullptr);
  void ShowDamagedListFiles();
  std::vector<std::string> m_damagedListFiles;
  // The list files the last SaveListFiles could not write, each with why ("UserRecord.lst
  // (Permission denied)"), and the box that names them to an operator who left the program
  // (m_leftByOperator); the ending screen waits for its OK.
  std::vector<std::string> m_unsavedListFiles;
  void TellUnsavedListFiles();
  BOOL m_leftByOperator = FALSE;  // the end came through the exit prompt's password
  // The record of the recording file that has just opened on the channel, in one event list:
  // the channel window's camera name, record file path and server clock (and, for a sensor alarm,
  // its last sensor inputs). Nothing without a camera name or a path, nor for a path the list holds
  // already. Called on the video receive thread, under the channel's record lock, by
  // RecordFileOpened for the current record cause.
  void AddSensorAlarmEvent(int channel);
  void AddMotionDetectionEvent(int channel);
  void AddMotionTrackingEvent(int channel);
  void AddUserRecordEvent(int channel);
  // 1 while the channel's motion area is being edited.
  int m_motionAreaEditing[kChannels] = {};
  // Why the recording being started runs (a RecordCause), one for all channels. Read by the video
  // receive threads when a file opens.
  std::atomic<int> m_recordCause{RECORD_CAUSE_USER};
  // The inputs of each channel's last sensor alarm (bit n input n); the sensor alarm record
  // takes the low byte.
  std::atomic<WORD> m_lastSensorMask[kChannels] = {};
  // The debounce of the motion alarms: the tick of the last accepted motion detection alarm and
  // the seconds of the last accepted motion tracking alarm, per channel.
  DWORD m_lastMotionDetectionTick[kChannels] = {};
  BYTE m_lastMotionTrackingSecond[kChannels] = {};
  // Alarm recording times are multiplied by this (1 in the program; tests shorten them).
  double m_alarmTimeScale = 1.0;
  // The operator's notices of the recordings, by channel and kind, until shown.
  CCriticalSection m_recordNoticeLock;
  CString m_recordNoticeDetail[kChannels][3];
  // The mending of recordings a killed run left unclosed, at start-up.
  RecordRepair m_recordRepair;
  // How the schedule file read at initialisation went.
  ScheduleLoad m_scheduleLoad = ScheduleLoad::Absent;

  // The record folder read at initialisation: where the start-up repair and the list dialogs look.
  CString m_recordFolder;

  int m_layout = 3;  // 0 = 1x1, 1 = 2x2, 2 = 3x3, 3 = 4x4
  BOOL m_firstPaint = TRUE;
  BOOL m_passwordAccepted = FALSE;  // the start-up password was given
  BOOL m_settingsFailureTold = FALSE;  // a failed settings save was reported
  BOOL m_fullRepaint = TRUE;
  // Set by "Maximize Window...", cleared by "Minimize Window...": the window is held at the centre.
  BOOL m_recentre = TRUE;
  BOOL m_fullScreen = FALSE;
  BOOL m_page3x3First = FALSE;
  // Where the clock and disk gauge are drawn.
  CRect m_statusRect{1130, 895, 1260, 984};
  // The record drive's free space, asked by every paint of the status panel; a member so that tests
  // can count the questions.
  DiskSpaceQuery m_diskSpaceQuery = QueryDriveRootSpace;
  // Made at initialisation, before the first panel message; each deletes itself with its window.
  CTabButton* m_tabHeaders[TAB_HEADER_COUNT] = {};
  // The eight control panels; the Audio panel sets its volumes on m_streamVolumes.
  CTabGeneralDlg m_generalPanel;
  CTabMotionDetectionDlg m_motionDetectionPanel;
  CTabAudioDlg m_audioPanel;
  CTabMotionTrackingDlg m_motionTrackingPanel;
  CTabRecordDlg m_recordPanel;
  CTabImageDlg m_imagePanel;
  CTabPTZDlg m_ptzPanel;
  CTabIODlg m_ioPanel;
  CStreamVolumes* m_streamVolumes = &NoStreamVolumes();
  SoundVolumes m_soundVolumes;  // what m_streamVolumes points to once the dialog is made
  CBitmapSlider m_speedSlider;

  // Two-way audio: the audio object (null until initialisation makes it), the channel of the last
  // voice-send login, and the threads, declared after what they use so that they go first.
  std::unique_ptr<CAudioDuplex> m_audioDuplex;
  BYTE m_voiceSendChannel = 0;
  HANDLE m_audioEncodeEvent = nullptr;  // "VURO2_AUDIO_ENC_THREAD_EVENT"
  CVoiceSendThread m_voiceSendThread{this};
  CVoicePlaybackThread m_voicePlaybackThread{this};

 private:
  // Once the start-up password is given: the first failed settings save, told once.
  void ReportSettingsFailure();
  void CreateSkinnedButtons();
  void DispatchVideoReply(int channel, CommandCode code);
  // Runs the dispatcher again after ms, once the event loop has had its turn, unless that is
  // arranged already; false without a window to come back to.
  bool ScheduleDrain(bool CViewerDlg::*scheduled, int ms, void (CViewerDlg::*drain)(WPARAM, LPARAM));
  // Each kind's replies are taken in slices, the event loop running between them.
  bool m_controlDrainScheduled = false;
  bool m_videoDrainScheduled = false;
  bool m_voiceRecvDrainScheduled = false;
  bool m_voiceSendDrainScheduled = false;
  void DrainReplies(ConnectionKind kind, bool CViewerDlg::*scheduled, void (CViewerDlg::*again)(WPARAM, LPARAM));
  void DispatchVoiceReply(ConnectionKind kind, int channel, CommandCode code);
  // The Image, Record and Audio panels after the current channel's video login.
  void ShowVideoLoginPanels(int channel);
  // Initialisation: the windows' on-screen texts and the decode thread; then the display threads.
  void InitLiveChannels();
  void StartDisplayThreads();
  // A state message of a kind: to the channel's state machine, unless the state or channel is bad.
  void OnConnectionState(ConnectionKind kind, DWORD state, int channel);
  void DispatchControlReply(int channel, CommandCode code, const BYTE* body, int length);
  void OnSensorReport(int channel, BYTE kind, BYTE v, BYTE w);
  void OnConfigItem(int channel, const ControlReply& reply);
  void OnMotionMode(int channel, const ControlReply& reply);
  void OnLoginAccepted(int channel, int length);
  void ShowRateControl(int mode);
  // The layout's pieces (layout.cpp).
  void ApplyLayout(int layout);
  void ApplyFullScreen();
  void ShowPage(const std::vector<int>& page, bool fullScreen);
  void SelectCurrentChannel();
  void TurnPage(const PageStep& step, bool scan);
  void PostLayoutMessage();
  Page3x3 Shown3x3() const;
  ChannelFlags LayoutFlags();
  // The main window and the five panels that a move repaints.
  void InvalidateMovedWindows();
  void ShowTabHeaders(int show);
  CBitmap m_skin;
  HICON m_hIcon = nullptr;  // the application icon
  // Shows the waiting failure boxes one after another, unless one is open already.
  void ShowFailureBoxes();
  ListLoad KeepDamagedListFile(const char* name, ListLoad result);
  ListLoad LoadEventList(EventListKind kind);
  bool SaveEventList(EventListKind kind, DWORD boundMs);
  // Why the last list save that failed did.
  std::string m_listSaveFailure;
  // The event writer's failed writes go to the failure box queue.
  void ReportEventWrites();
  void AddEvent(EventListKind kind, int channel);
  // A recording no event list can hold: said on stderr each time, and in a box the first time of
  // the run (m_eventNotListedTold), with the path kept until the box is shown.
  void TellEventNotListed(int channel, const CString& path);
  std::atomic<bool> m_eventNotListedTold{false};
  CCriticalSection m_eventNotListedLock;
  CString m_eventNotListedPath;
  // Shows them from the event loop shortly after, unless that is arranged or a box is open.
  void ScheduleFailureBoxes();
  FailureBoxQueue m_failureBoxes;
  bool m_failureBoxOpen = false;
  bool m_failureBoxesScheduled = false;
};
