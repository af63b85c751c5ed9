// CMPEG4Wnd: the pane of one channel. It owns everything that belongs to one network video server:
// the channel's link to it (the four connections, the configuration the server reports and the
// connection states, channel.h), which it draws and listens to, the recording, the schedule list,
// and the timers that sample the frame rate, bring lost connections back and end alarm recordings.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "common/messages.h"
#include "lists/schedule_entry.h"
#include "platform/ui/wnd.h"
#include "video/channel.h"
#include "video/channel_video.h"
#include "video/ddraw_display.h"
#include "video/device_settings.h"
#include "video/motion_area.h"
#include "video/recording.h"

// What a channel window needs of the main dialog. The main dialog hands itself over while it
// initialises; until then the window's timers and background do nothing.
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  // The channel's server slot, read afresh at every reconnect tick.
  virtual CString ServerAddress(int channel) = 0;
  // The port a connection of this kind connects to: the voice-receive connection connects to the
  // server's voice-send port ("VCSendPort%d"), the voice-send connection to "VCRecvPort%d".
  virtual int ServerPort(int channel, ConnectionKind kind) = 0;
  // A click in a pane makes its channel the current one before the main dialog sees the click.
  virtual void SetCurrentChannel(int channel) = 0;
  // The relay outputs last reported for the channel, and the relay output (0-3, 4 none) that the
  // channel's sensor alarm switches.
  virtual BYTE RelayOutputs(int channel) = 0;
  virtual int SensorAlarmOutput(int channel) = 0;
  // An alarm recording of the channel has ended: the Record panel's record button follows when it
  // is the current channel (disabled without a video connection).
  virtual void AlarmRecordingEnded(int channel, BOOL videoInUse) = 0;
};

// The pane's timer that brings a lost connection of this kind back.
constexpr UINT ReconnectTimerOf(ConnectionKind kind) {
  switch (kind) {
    case KIND_CONTROL: return TIMER_CONTROL_RECONNECT;
    case KIND_VIDEO: return TIMER_VIDEO_RECONNECT;
    case KIND_VOICE_RECV: return TIMER_VOICE_RECV_RECONNECT;
    default: return TIMER_VOICE_SEND_RECONNECT;
  }
}

constexpr UINT IDB_CHANNEL_LOGO = 514;
constexpr UINT kChannelWndId = 10000;

class CMPEG4Wnd : public CWnd,
                  public ConnectionOwner,
                  public VideoConnectionOwner,
                  public VoiceRecvConnectionOwner,
                  public VideoDecodeOwner,
                  public VideoDisplayOwner,
                  public RecorderListener,
                  public ChannelListener {
 public:
  CMPEG4Wnd();
  // With a channel of the caller's making (a test's fake one).
  explicit CMPEG4Wnd(std::unique_ptr<CChannel> channel);
  ~CMPEG4Wnd() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  // Invalidates the pane so that its background is painted again. The last picture shown covers
  // the pane and would keep the erase from running, so it is taken down first; a reconnecting
  // channel's erase shows it again with the notice.
  void RepaintBackground();
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

  // ConnectionOwner: the channel of every message this window's connections post.
  BYTE ChannelIndex() const override { return m_config.channelIndex; }

  // The idle pane's logo, centred.
  void DrawLogo(CDC* dc);

  void RedrawLastFrame();
  void DrawOsd(CDC* dc, const RECT& rect);
  // The video connection's frame slots are free again (in use and size 0).
  void ReleaseFrameSlots();
  // Identity and owner.
  std::atomic<int> m_isNtsc{1};  // 1 NTSC, 0 PAL, as the server last reported
  int m_channelNumber = 0;       // 1-16, shown in the pane
  HWND m_hMainWnd = nullptr;     // receives the forwarded mouse messages and UM_REFRESH_PANELS
  ChannelHost* m_host = nullptr;

  // Recording (recording.cpp). The channel's recorder writes what the video connection hands the
  // hook into the hour files of the record tree under the disk-space policy; the window decides
  // who may start and stop it, runs its disk check and tells the main dialog what it reports.
  // Declared before the connections, so that it outlives their threads.
  CChannelRecorder m_recorder{*this};
  // References to the recorder's own members, under the same names: the recording state is the
  // window's, held by its recorder.
  CString& m_recordFolderSetting = m_recorder.m_recordFolderSetting;
  int& m_deleteOldFilesSetting = m_recorder.m_deleteOldFilesSetting;
  double& m_diskMarginSetting = m_recorder.m_diskMarginSetting;
  int& m_deleteOldFiles = m_recorder.m_deleteOldFiles;
  double& m_diskMarginBytes = m_recorder.m_diskMarginBytes;
  CString& m_currentRecordRoot = m_recorder.m_currentRecordRoot;
  CString& m_recordRoot = m_recorder.m_recordRoot;
  CString& m_recordDrives = m_recorder.m_recordDrives;
  CLockedList<RecordFileIndex::Entry>& m_oldFiles = m_recorder.m_oldFiles;
  std::atomic<int>& m_recording = m_recorder.m_recording;
  std::atomic<int>& m_diskOk = m_recorder.m_diskOk;
  int& m_fileCounter = m_recorder.m_fileCounter;
  CString& m_recordFilePath = m_recorder.m_recordFilePath;
  CRITICAL_SECTION& m_recordLock = m_recorder.m_recordLock;
  std::unique_ptr<CAviWriter>& m_aviWriter = m_recorder.m_aviWriter;

  // The channel's link to its server. Declared after the recorder, so that the connections'
  // threads end before the recorder goes. Below it, references to the channel's own members, under
  // the same names.
  std::unique_ptr<CChannel> m_ownedChannel;
  CChannel& m_channel;
  ChannelConfig& m_config = m_channel.m_config;
  CControlConnection& m_controlConnection = m_channel.m_controlConnection;
  CVideoConnection& m_videoConnection = m_channel.m_videoConnection;
  CVoiceRecvConnection& m_voiceRecvConnection = m_channel.m_voiceRecvConnection;
  CVoiceSendConnection& m_voiceSendConnection = m_channel.m_voiceSendConnection;
  // PaneConnectionStates: m_connectionStates per connection kind (control, video, voice receive,
  // voice send), m_osdState for the pane as a whole (it follows the control connection).
  std::array<std::atomic<int>, kConnectionKinds>& m_connectionStates = m_channel.m_connectionStates;
  std::atomic<int>& m_osdState = m_channel.m_osdState;

  // Refused without full rights (with "Can't authorized" while g_UiReady is set) and while a
  // schedule holds the recording; otherwise the recorder's.
  int SetRecording(int on);
  void CheckRecordSchedule();
  void SelectRecordDrive() { m_recorder.SelectRecordDrive(); }
  // Closes the channel's recording file, under the recording lock, when one is open.
  void CloseRecordingFile() { m_recorder.CloseRecordingFile(); }
  // The recording hook.
  void OnVideoFrameComplete(CVideoConnection& connection, int key, int mpeg4, DWORD timeStamp) override;
  // The video connection has ended: the file is closed whole (a channel that comes back goes on in
  // a new file from its first key frame).
  void OnVideoConnectionEnded(CVideoConnection& connection) override {
    m_recorder.ConnectionEnded(&connection.m_keyFrameGate);
  }
  // The recording settings from the registry, while the folder setting is still empty.
  void LoadRecordSettingsIfEmpty();
  int GetRecordFilePath(CString* path) { return m_recorder.GetRecordFilePath(path); }
  int MakeRecordFileNameUnique(CString* path) { return m_recorder.MakeRecordFileNameUnique(path); }
  int CheckDriveFreeSpace(int drive) { return m_recorder.CheckDriveFreeSpace(drive); }
  int EnsureDiskSpace() { return m_recorder.EnsureDiskSpace(); }
  int DeleteOldestRecordFile() { return m_recorder.DeleteOldestRecordFile(); }
  // The voice receive thread's entry: one IMA ADPCM block of 1032 bytes into the open file.
  AviWrite WriteRecordAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) {
    return m_recorder.WriteRecordAudio(block, length, sequence, clock);
  }
  CString RecordFilePath() { return m_recorder.RecordFilePath(); }
  void WaitForRecordIndex() { m_recorder.WaitForRecordIndex(); }
  // The disk check's period (tests shorten it).
  UINT m_diskCheckMs = kDiskCheckMs;
  CLockedScheduleList m_scheduleList;

  // Where the video connection assembles a frame: FRAME_BUFFER_SIZE bytes, owned by the window.
  BYTE* m_frameBuffer = nullptr;

  // Frame rate: the display counts drawn frames; every second the count becomes the newest of four
  // samples and the rate their mean.
  std::atomic<int> m_fps{0};
  std::atomic<int> m_frameCount{0};
  BYTE m_fpsSamples[4] = {};

  std::atomic<int> m_selected{0};
  COLORREF m_frameColour = 0x0000FF;
  COLORREF m_backgroundColour = 0;
  // The picture is drawn upside down when set ("RSC" item 23).
  std::atomic<int> m_verticalFlip{0};

  // The channel's received audio: every block the voice-receive connection takes goes, on its
  // receive thread, into the channel's recording. The writer holds its own lock and writes only
  // while a file with an audio stream is open, so a recording that starts during a call takes the
  // blocks from the next one on.
  void OnVoiceBlock(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) override {
    WriteRecordAudio(block, length, sequence, clock);
  }

  // Who holds the recording on, and whether pictures are drawn.
  std::atomic<int> m_scheduleRecording{0};
  std::atomic<int> m_videoShown{1};
  std::atomic<int> m_manualRecording{0};
  std::atomic<int> m_alarmRecording{0};

  // Live video: the channel's video (m_video, channel_video.h) between the decode and display
  // threads, the frame drawing (frame_drawing.cpp), the on-screen texts (osd.cpp) and snapshots
  // (snapshot.cpp).
  // VideoConnectionOwner: the frame buffer and the recording hook.
  BYTE* FrameBuffer() override { return m_frameBuffer; }
  // VideoDecodeOwner: what the decode thread reads of the channel.
  FrameSlot* FrameSlots() override { return m_videoConnection.FrameSlots(); }
  ChannelConfig& Config() override { return m_config; }
  bool IsClosing() override { return m_controlConnection.IsStopping() != 0; }
  // VideoDisplayOwner: what the display thread reads of the channel and draws through it.
  bool IsVideoActive() override { return m_channel.IsActive(KIND_VIDEO) != 0; }
  bool IsVideoShown() override { return m_videoShown != 0; }
  void DrawPicture(PictureSlot& slot) override;
  void RepaintPane(bool idle) override { PostRepaint(idle); }
  // Construction: the copies of the last picture.
  void InitLiveBuffers();
  // Creation: the drawing event and the display (720 x 576, filled black); 0 when the display
  // cannot be made.
  int CreateLiveDisplay();
  // The live part of the state reset: frame slots, pixel code (a display that is neither 16-bit
  // 5-6-5 nor 32-bit ends the program with "Please, check your color quality."), decoder keys,
  // on-screen texts off, no snapshot pending. 0 when the display's format is unknown.
  int ResetLiveState();
  // Destruction: display thread stopped, buffers freed.
  void ReleaseLive();
  int StartDisplayThread();
  int StopDisplayThread();
  // Sets the stop flag and wakes the thread without waiting, so many threads can end together.
  void AskDisplayThreadToStop();
  // The picture's width and height, when given (non-zero), are its own; else its format's. Its
  // layout: the display's pixels (PIXEL_NONE, or their code) or the decoder's planes.
  void DrawFrame(BYTE* picture, int formatIndex, int pictureWidth, int pictureHeight, PixelCode layout = PIXEL_NONE);
  // The decoder refuses the stream and no picture comes: the pane shows black with its texts,
  // the refusal among them (drawn again only when they change).
  void DrawRefusal() override;
  int DrawOsdTexts(CDC* dc, const RECT& rect, int shadow);
  // 1 when a snapshot will be taken with the next picture; 0 without video.
  int RequestSnapshot(const char* path);
  void RunSnapshotDialogs(const SurfacePixels& pixels, int width, int height);

  // The motion area (motion_area.cpp). action 0 begins editing, 1 applies the edited area (sent to
  // the server: the send result), 2 cancels; an apply or cancel with no edit under way changes
  // nothing.
  int EditMotionArea(int action);
  // The mouse on the pane while the area is edited (WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_RBUTTONUP).
  void MotionAreaMouse(UINT message, WPARAM wParam, LPARAM lParam);
  // The editing grid over the picture, with the cells outside the area hatched and the cells a right
  // drag is taking out framed.
  void DrawMotionGrid(CDC* dc, const RECT& rect);
  MotionAreaEditor m_motionArea;

  // Device configuration (the channel's, device_settings.h): each checks the operator's rights,
  // the value and the rate-control mode, and sends one "SDC"; the result is the send's, 0 when
  // refused (with the refusal's message while g_UiReady is set).
  int SetBitRate(int value) { return SetDeviceSetting(SETTING_BIT_RATE, value); }
  int SetVideoFormat(int value) { return SetDeviceSetting(SETTING_VIDEO_FORMAT, value); }
  int SetImageQuality(int value) { return SetDeviceSetting(SETTING_IMAGE_QUALITY, value); }
  int SetRateControlMode(int value) { return SetDeviceSetting(SETTING_RATE_CONTROL_MODE, value); }
  int SetCameraFlip(int value) { return SetDeviceSetting(SETTING_CAMERA_FLIP, value); }
  int SetPtDirection(int value) { return SetDeviceSetting(SETTING_PT_DIRECTION, value); }
  int SetDeviceSetting(DeviceSetting setting, int value) { return m_channel.SetDeviceSetting(setting, value); }
  // ChannelListener: the refusal is told by the window whose setting it is.
  void OnDeviceSettingRefused(const char* text) override;

  // The live video its threads share (decode_thread.cpp fills it, the display thread draws it).
  ChannelVideo m_video{*this};

  BYTE* m_lastPicture = nullptr;  // the last picture drawn, as decoded
  int m_lastFormatIndex = 0;
  int m_lastWidth = 0;
  int m_lastHeight = 0;
  PixelCode m_lastPixelCode = PIXEL_NONE;
  BYTE* m_redrawBuffer = nullptr;
  // A picture given as the decoder's planes, made into the display's pixels where it is drawn into.
  BYTE* m_uploadBuffer = nullptr;
  std::atomic<int> m_pictureWidth{0};
  std::atomic<int> m_pictureHeight{0};
  std::atomic<int> m_motionEditState{2};  // 0 while the motion area is edited
  CDDrawDisplay m_display;

  std::atomic<int> m_osdChannel{0};
  std::atomic<int> m_osdChannelWithTexts{0};
  std::atomic<int> m_osdOn{0};
  std::atomic<int> m_osdDateTime{0};
  std::atomic<int> m_osdCameraName{0};
  std::atomic<int> m_osdStatus{0};
  std::atomic<int> m_osdConnectUser{0};
  std::atomic<int> m_osdFrameRate{0};

  std::atomic<int> m_snapshotPending{0};
  CString m_snapshotPath;

 private:
  // A repaint from the display thread; idle: the pane's own painting takes over again.
  void PostRepaint(bool idle);
  // The pane's video is wanted and the channel is not reconnecting: its erase paints nothing,
  // the display thread's pictures are the pane. Any thread.
  bool PaneOwnedByDisplay() const;
  void TakeSnapshot(int width, int height);
  // Everything the on-screen texts show, as one text: a change redraws the text layer.
  CString OsdStateKey(const RECT& rect);
  // The texts of the pictures drawn, kept while they do not change.
  TextLayer m_osdLayer;
  CString m_osdKey;
  CString m_refusalKey;  // the texts of the refusal drawn last; empty once a picture is drawn
  // DrawFrame and RedrawLastFrame run on two threads.
  CCriticalSection m_drawLock;
  std::atomic<int> m_repaintPosted{0};

  void InitState();
  PaneGeometry MotionPane();
  // A reconnect timer: kill it, then connect the connection unless it is in use.
  void ReconnectTick(UINT timer, ConnectionKind kind);
  // An alarm recording's timer ran out.
  void AlarmRecordingTick(UINT timer);
  // RecorderListener (recording.cpp): the stream as the server reports it, and the main dialog's
  // side.
  RecordStream RecordStreamNow() override;
  bool RecordAudioWanted() override;
  int ParseVideoFrameHeader(int codec, const BYTE* frame, size_t length, DWORD* timeStamp) override;
  void OnRecordFileOpened(const CString& path) override;
  void OnRecordingNotice(RecordNotice notice, const CString& detail) override;
  void RecordDiskCheck(bool on) override;
  RecordingHost* RecordHost();
};
