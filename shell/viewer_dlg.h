// CViewerDlg: the program's only top-level window. It owns the channel windows, the buttons, the
// panels and the per-channel state, and dispatches the program's private messages.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"
#include "lists/alarm_settings.h"
#include "lists/event_records.h"
#include "lists/schedule_file.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/reply.h"
#include "panels/address_book/server_manager_dlg.h"
#include "platform/core/cstring.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog.h"
#include "common/messages.h"
#include "shell/skin/bitmap_slider.h"
#include "shell/skin/tab_button.h"
#include "shell/skin/skinned_buttons.h"
#include "video/mpeg4_wnd.h"

constexpr int kChannels = 16;
constexpr int kConnectionKinds = 4;  // control, video, voice receive, voice send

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

constexpr char kWindowTitle[] = "Vuro II Viewer 1.0.3.5";
constexpr char kResolutionMessage[] = "You can't run this program under 1280*1024 resolution.";
constexpr char kInvalidPasswordMessage[] = "Invalid password. Please try again.";

// The sixteen per-channel server slots, persisted as settings.
struct ServerSlots {
  CString address[kChannels];
  DWORD controlPort[kChannels] = {};
  DWORD videoPort[kChannels] = {};
  DWORD voiceSendPort[kChannels] = {};  // "VCSendPort%d": the client's voice-receive connection connects here
  DWORD voiceRecvPort[kChannels] = {};  // "VCRecvPort%d": the client's voice-send connection connects here
  CString password[kChannels];
  CString userId[kChannels];
};

// Colours of the I/O panel's indicators.
constexpr COLORREF kIndicatorRelayOn = RGB(0, 255, 0);
constexpr COLORREF kIndicatorSensorOn = RGB(255, 0, 0);
constexpr COLORREF kIndicatorOff = RGB(150, 150, 150);

// Caption of the failure boxes of connections, logins and channel commands.
constexpr char kFailureCaption[] = "Dorurur Idodu Dorave Vivozi";
constexpr char kServerNotFoundMessage[] = "Can not find the network video server";
constexpr char kControlLoginFailedMessage[] = "Fail to control log in";

// The Image panel's sliders, as the replies move them.
enum ImageSlider { SLIDER_RESOLUTION, SLIDER_CAMERA_FLIP, SLIDER_PT_DIRECTION, SLIDER_RATE_CONTROL, SLIDER_BIT_RATE,
                   SLIDER_QUALITY };
constexpr UINT IDB_SLIDER_THUMB_DISABLED = 276;
constexpr UINT IDB_SLIDER_THUMB_ENABLED = 277;

// Reads the sixteen slots, writing each missing value's default. A default that cannot be written
// is used all the same; the result is false when one could not be.
bool ReadServerSlots(ServerSlots* slots);
// Writes the slots back; false when a value could not be written.
bool WriteServerSlots(const ServerSlots& slots);

class CViewerDlg : public CDialog, public ConnectionHost, public ChannelHost {
 public:
  explicit CViewerDlg(CWnd* parent = nullptr);
  ~CViewerDlg() override;

  // Loads the sixteen schedule lists from a loading archive on "ScheduleRecord.lst".
  void Serialize(CArchive& archive);

  // What the servers say on the control connections (dispatch_control.cpp).
  void DispatchControlReplies(WPARAM wParam, LPARAM lParam);
  // The four connection kinds' state messages, and opening the video connection after the
  // control login (connection_states.cpp).
  void OnControlState(DWORD state, int channel);
  void OnVideoState(DWORD state, int channel);
  void OnVoiceRecvState(DWORD state, int channel);
  void OnVoiceSendState(DWORD state, int channel);
  void ConnectVideo(int channel);
  // Closes every connection of every channel and waits until their threads are gone.
  void CloseAllConnections();
  // "SMI" on the current channel's control connection: the send result, 0 for a level above 7.
  int SendMotionSensitivity(int level);
  // A connection's failure box (owned by the main window, OK button), only while g_UiReady is set.
  // While a box of this channel and connection kind is open no second one is stacked on it.
  void ShowConnectionFailure(int channel, ConnectionKind kind, const char* text);

  // Alarm recording: a sensor input of the channel closed (alarm settings fill it in).
  void TriggerSensorRecording(int channel, WORD inputMask);

  // ConnectionHost.
  CLockedReplyList& ReplyQueue(ConnectionKind kind) override;
  HWND MainWindow() override { return GetSafeHwnd(); }
  // ChannelHost.
  CString ServerAddress(int channel) override;
  int ServerPort(int channel, ConnectionKind kind) override;
  BOOL IsReconnecting(int channel, ConnectionKind kind) override;
  BOOL IsWanted(int channel, ConnectionKind kind) override;
  void SetCurrentChannel(int channel) override;
  BYTE RelayOutputs(int channel) override;
  int SensorAlarmOutput(int channel) override;
  void AlarmRecordingEnded(BOOL videoInUse) override;

  // Panel and button call sites (panel_hooks.cpp). The panels and buttons they drive belong to
  // other parts of the program; until those land each does nothing.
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
  void MotionTrackingEnableButton();
  void MotionTrackingDisableButton();
  void MotionTrackingShowToggle(BOOL pressed);
  void SetIoIndicator(int channel, int indicator, COLORREF colour);
  void ShowPtzDigitalOutput(int output, BOOL on);
  void EnablePtzPad();
  void EnablePtzPanelButtons();
  void DisablePtzPanelButtons();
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
                            int* fieldBits, int* width, int* height, int* hasMotion);
  void OnOsdOn();
  void OnOsdOff();
  void OnSnapshot();

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  int OnCreate() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnTimer(UINT id) override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  void OnOK() override {}      // Enter does nothing
  void OnCancel() override {}  // Esc does nothing

  // Asks for the start-up password until it is right (true) or the prompt is cancelled (false).
  bool AskStartupPassword();

  // Per-channel flag tables: control, video, voice receive, voice send.
  int m_loggedIn[kChannels][kConnectionKinds] = {};
  int m_reconnectMode[kChannels][kConnectionKinds] = {};
  int m_wanted[kChannels][kConnectionKinds] = {};

  std::array<CPTZPadButton, 8> m_padButtons;
  std::array<CLayoutButton, 8> m_layoutButtons;
  std::array<CChannelButton, kChannels> m_channelButtons;
  std::array<CMPEG4Wnd, kChannels> m_channelWnds;
  // Declared after the windows it decodes for, so it goes first.
  CVideoDecodeThread m_videoDecoder;
  BYTE m_currentChannel = 0;
  ServerSlots m_slots;
  HANDLE m_decoderMutex = nullptr;
  HANDLE m_voiceSendMutex = nullptr;
  HANDLE m_voiceRecvMutex = nullptr;
  DWORD m_loginKeys[kChannels] = {};  // the four bytes of the channel's last control "CNS", as received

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

  // The alarm settings and event lists in their files (list_files.cpp). A damaged file is renamed
  // aside at load, so the next save cannot overwrite what it held; the names are kept for the
  // operator's message.
  void LoadListFiles();
  // False when a file could not be written; the file on disk is then as it was.
  bool SaveListFiles();
  void ShowDamagedListFiles();
  std::vector<std::string> m_damagedListFiles;
  // 1 while the channel's motion area is being edited.
  int m_motionAreaEditing[kChannels] = {};
  // Why the recording being started runs: 0 sensor, 1 motion detection, 2 motion tracking, 3 user.
  int m_recordCause = 3;
  // How the schedule file read at initialisation went.
  ScheduleLoad m_scheduleLoad = ScheduleLoad::Absent;

  // Recording settings read at initialisation.
  CString m_recordFolder;
  DWORD m_diskMargin = 20;
  DWORD m_deleteOldFiles = 0;

  int m_layout = 3;  // 0 = 1x1, 1 = 2x2, 2 = 3x3, 3 = 4x4
  BOOL m_firstPaint = TRUE;
  BOOL m_fullRepaint = TRUE;
  BOOL m_recentre = TRUE;
  BOOL m_fullScreen = FALSE;
  BOOL m_page3x3First = FALSE;
  // Where the clock and disk gauge are drawn.
  CRect m_statusRect{1130, 895, 1260, 984};
  // Made at initialisation, before the first panel message; each deletes itself with its window.
  CTabButton* m_tabHeaders[TAB_HEADER_COUNT] = {};
  CBitmapSlider m_speedSlider;

 private:
  bool LeaveProgram();
  void CreateSkinnedButtons();
  void DispatchVideoReply(int channel, CommandCode code);
  // The video replies are taken one every 5 ms; the UI thread is not held meanwhile.
  DWORD m_lastVideoReplyTick = 0;
  bool m_videoDrainScheduled = false;
  // The Image, Record and Audio panels after the current channel's video login.
  void ShowVideoLoginPanels(int channel);
  // Initialisation: the windows' on-screen texts and the decode thread; then the display threads.
  void InitLiveChannels();
  void StartDisplayThreads();
  // Shut-down: display threads, decode thread, decoder instances.
  void StopLiveVideo();
  // Opens the connection of this kind of the channel to its server slot.
  void ConnectKind(int channel, ConnectionKind kind);
  // Closes the connection when it is in use and waits, in 100 ms steps, until its threads are gone.
  void CloseAndWait(CConnection& connection);
  BOOL AnyControlInUse();
  BOOL AnyVideoInUse();
  void DispatchControlReply(int channel, CommandCode code, const BYTE* body, int length);
  void OnSensorReport(int channel, BYTE kind, BYTE v, BYTE w);
  void OnConfigItem(int channel, const BYTE* body, int length);
  void OnSettingItem(int channel, const BYTE* body, int length);
  void OnMotionItem(int channel, const BYTE* body, int length);
  void OnLoginAccepted(int channel, int length);
  void ShowRateControl(int mode);
  void RetryControl(int channel);
  CBitmap m_skin;
  // Failure boxes open now, per channel and connection kind.
  int m_failureBoxOpen[kChannels][kConnectionKinds] = {};
};
