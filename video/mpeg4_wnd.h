// CMPEG4Wnd: the pane of one channel. It owns everything that belongs to one network video server:
// the four connections, the configuration the server reports, the schedule list, and the timers
// that sample the frame rate, bring lost connections back and end alarm recordings.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "lists/schedule_entry.h"
#include "net/channel_config.h"
#include "net/control_connection.h"
#include "net/video_connection.h"
#include "net/voice_connections.h"
#include "platform/ui/wnd.h"
#include "video/avi_writer.h"
#include "video/channel_video.h"
#include "video/ddraw_display.h"
#include "video/device_settings.h"
#include "video/motion_area.h"
#include "video/avi_writer.h"
#include "video/record_index.h"
#include "video/record_path.h"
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
  // The main dialog's flag tables.
  virtual BOOL IsReconnecting(int channel, ConnectionKind kind) = 0;
  virtual BOOL IsWanted(int channel, ConnectionKind kind) = 0;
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

// What m_connectionStates and m_osdState hold.
enum PaneConnectionState : int {
  PANE_CONNECTING = 0,
  PANE_CONNECTED = 1,
  PANE_IDLE = 2,
  PANE_RECONNECTING = 3,
};

constexpr UINT IDB_CHANNEL_LOGO = 514;
constexpr UINT kChannelWndId = 10000;

class CMPEG4Wnd : public CWnd,
                  public ConnectionOwner,
                  public VideoConnectionOwner,
                  public VoiceRecvConnectionOwner,
                  public VideoDecodeOwner,
                  public VideoDisplayOwner {
 public:
  CMPEG4Wnd();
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

  // Recording (recording.cpp).
  int SetRecording(int on);
  void CheckRecordSchedule();
  void SelectRecordDrive();
  // Closes the channel's recording file, under the recording lock, when one is open.
  void CloseRecordingFile();
  void RedrawLastFrame();
  void DrawOsd(CDC* dc, const RECT& rect);
  // The video connection's frame slots are free again (in use and size 0).
  void ReleaseFrameSlots();
  // Identity and owner.
  std::atomic<int> m_isNtsc{1};  // 1 NTSC, 0 PAL, as the server last reported
  int m_channelNumber = 0;       // 1-16, shown in the pane
  HWND m_hMainWnd = nullptr;     // receives the forwarded mouse messages and UM_REFRESH_PANELS
  ChannelHost* m_host = nullptr;

  // Recording settings as the main dialog read them, and the active ones.
  CString m_recordFolderSetting;
  int m_deleteOldFilesSetting = 0;
  double m_diskMarginSetting = 0;
  CLockedScheduleList m_scheduleList;
  int m_deleteOldFiles = 0;
  double m_diskMarginBytes = 0;
  CString m_currentRecordRoot;
  CString m_recordRoot;
  CString m_recordDrives;
  CLockedList<CString> m_oldFiles;

  // Recording (recording.cpp): the hook on the video receive thread writes what arrives into the
  // hour files of the record tree (record_path.h) under the disk-space policy. Declared before the
  // connections, so that it outlives their threads.
  void OnVideoFrameComplete(CVideoConnection& connection, int key, int mpeg4, DWORD timeStamp) override;
  // The video connection has ended: the file is closed whole (a channel that comes back goes on in
  // a new file from its first key frame).
  void OnVideoConnectionEnded(CVideoConnection& connection) override;
  // The recording settings from the registry, while the folder setting is still empty.
  void LoadRecordSettingsIfEmpty();
  // The path of the file this frame belongs to (its folders are made when the file opens); 0 when
  // there is no drive or the path would leave it.
  int GetRecordFilePath(CString* path);
  // While no file is open and one of that name exists: the next counter.
  int MakeRecordFileNameUnique(CString* path);
  int CheckDriveFreeSpace(int drive);
  // Frees the drive to its margin with the channel's oldest recordings, or says why not: 1 once
  // the drive in use has room.
  int EnsureDiskSpace();
  // 1 when the oldest recording the policy may delete went, -1 when its entry was out of date (it
  // went from the index only), 0 when there is none to delete (the operator is told why).
  int DeleteOldestRecordFile();
  // The voice receive thread's entry: one IMA ADPCM block of 1032 bytes into the open file.
  AviWrite WriteRecordAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock);
  CString RecordFilePath();
  // Waits until the policy knows the channel's recordings as they are on the drives (tests).
  void WaitForRecordIndex() { m_recordIndex.WaitReady(); }
  // The disk check's period (tests shorten it).
  UINT m_diskCheckMs = kDiskCheckMs;
  int m_fileCounter = 0;
  CString m_recordFilePath;            // the file written or about to be written; empty when off
  std::vector<RecordDrive> m_recordDriveList;  // m_recordDrives' letters with their roots
  int m_currentDrive = 0;              // in m_recordDriveList
  std::atomic<int> m_driveCheckDue{0}; // the disk check is left to the next frame
  std::atomic<int> m_noticesShown{0};  // RecordNotice bits told since they last cleared
  CRITICAL_SECTION m_recordLock;       // the current file: open, write, close, delete
  std::unique_ptr<CAviWriter> m_aviWriter = std::make_unique<CAviWriter>();
  // The recordings the policy may delete, read off the receive thread.
  RecordFileIndex m_recordIndex;
  // Per record drive: a write found it full, so it needs kRefillReserveBytes above its margin.
  std::vector<char> m_driveFilled;
  RecordDriveResolver m_recordDriveResolver = RecordDriveResolver::System();
  RecordSpaceQuery m_recordSpaceQuery;  // platform/disk when empty

 private:
  void RecordFrame(const BYTE* frame, DWORD length, int key, int mpeg4, DWORD timeStamp, DWORD streamStamp);
  bool OpenRecordFile(CString* path, int mpeg4);
  void CloseRecordFileLocked();
  void SelectRecordDriveLocked();
  // The file the current frame belongs to, on the drive in use, with m_fileCounter.
  bool CurrentRecordFile(RecordFileRef* file);
  RecordingHost* RecordHost();
  void TellRecordingOnce(RecordNotice notice, const CString& detail);
  // The free bytes of a record drive and the room it must keep.
  bool DriveFreeBytes(int drive, uint64_t* freeBytes);
  double DriveMargin(int drive) const;
  // The files the policy deletes from: this channel's current camera folder on every drive.
  RecordFileIndex::Scope RecordIndexScope();
  RecordFileRef m_openFile;
  // The written frames of the open file; a file that ends with none is not kept.
  int m_framesInFile = 0;

 public:

  // Where the video connection assembles a frame: FRAME_BUFFER_SIZE bytes, owned by the window.
  BYTE* m_frameBuffer = nullptr;

  std::atomic<int> m_recording{0};
  std::atomic<int> m_diskOk{1};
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

  ChannelConfig m_config;
  CControlConnection m_controlConnection;
  CVideoConnection m_videoConnection;
  CVoiceRecvConnection m_voiceRecvConnection;
  CVoiceSendConnection m_voiceSendConnection;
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

  // Per connection kind (control, video, voice receive, voice send), and for the pane as a whole
  // (it follows the control connection): a PaneConnectionState.
  std::array<std::atomic<int>, 4> m_connectionStates;
  std::atomic<int> m_osdState{PANE_IDLE};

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
  bool IsVideoActive() override { return m_videoConnection.IsActive() != 0; }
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
  void DrawFrame(BYTE* picture, int formatIndex, int unused1, int unused2);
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

  // Device configuration (device_settings.cpp): each checks the operator's rights, the value and
  // the rate-control mode, and sends one "SDC"; the result is the send's, 0 when refused (with the
  // refusal's message while g_UiReady is set).
  int SetBitRate(int value);
  int SetVideoFormat(int value);
  int SetImageQuality(int value);
  int SetRateControlMode(int value);
  int SetCameraFlip(int value);
  int SetPtDirection(int value);
  int SetDeviceSetting(DeviceSetting setting, int value);

  // The live video its threads share (decode_thread.cpp fills it, the display thread draws it).
  ChannelVideo m_video{*this};

  BYTE* m_lastPicture = nullptr;  // the last picture drawn, as decoded
  int m_lastFormatIndex = 0;
  PixelCode m_lastPixelCode = PIXEL_NONE;
  BYTE* m_redrawBuffer = nullptr;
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
  int SendDeviceCommand(const DeviceCommand& command);
  PaneGeometry MotionPane();
  CConnection& ConnectionOf(ConnectionKind kind);
  // A reconnect timer: kill it, then connect the connection unless it is in use.
  void ReconnectTick(UINT timer, ConnectionKind kind);
  // An alarm recording's timer ran out.
  void AlarmRecordingTick(UINT timer);
};
