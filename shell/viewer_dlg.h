// CViewerDlg: the program's only top-level window. It owns the channel windows, the buttons, the
// panels and the per-channel state, and dispatches the program's private messages.
#pragma once

#include <array>
#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog.h"
#include "shell/messages.h"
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

// Reads the sixteen slots, writing each missing value's default. Stops at the first default that
// cannot be written and returns false; the slot values read so far stay, the rest stay empty.
bool ReadServerSlots(ServerSlots* slots);
// Writes the slots back; false when a value could not be written.
bool WriteServerSlots(const ServerSlots& slots);

class CViewerDlg : public CDialog {
 public:
  explicit CViewerDlg(CWnd* parent = nullptr);
  ~CViewerDlg() override;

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

  std::array<CMPEG4Wnd, kChannels> m_channelWnds;
  BYTE m_currentChannel = 0;
  ServerSlots m_slots;
  HANDLE m_decoderMutex = nullptr;
  HANDLE m_voiceSendMutex = nullptr;
  HANDLE m_voiceRecvMutex = nullptr;
  DWORD m_loginKeys[kChannels] = {};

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

 private:
  bool LeaveProgram();
  CBitmap m_skin;
};
