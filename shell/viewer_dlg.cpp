#include "shell/viewer_dlg.h"

#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "shell/globals.h"
#include "shell/helpers.h"
#include "shell/screens.h"
#include "shell/viewer_app.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The default user id and password come from the defaults file installed with the program.
std::string DefaultLogin(const char* key) { return DefaultSetting(key); }

std::string DefaultRecordFolder() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/Record";
}

}  // namespace

bool ReadServerSlots(ServerSlots* s) {
  CString name;
  bool stored = true;
  for (int ch = 0; ch < kChannels; ++ch) {
    name.Format("ServerIP%d", ch);
    // Sized for the longest address any writer stores (the address book's), so a long one is kept.
    std::string addr = ReadTextSetting(name, kTextSettingBytes, "", TextDefaultForm::Characters, &stored);
    if (!stored) return false;
    s->address[ch] = addr.c_str();

    struct Port {
      const char* fmt;
      DWORD def;
      DWORD* out;
    } ports[] = {{"ControlPort%d", 7777, &s->controlPort[ch]},
                 {"VideoPort%d", 7778, &s->videoPort[ch]},
                 {"VCRecvPort%d", 7779, &s->voiceRecvPort[ch]},
                 {"VCSendPort%d", 7780, &s->voiceSendPort[ch]}};
    for (auto& p : ports) {
      name.Format(p.fmt, ch);
      *p.out = ReadNumberSetting(name, p.def, &stored);
      if (!stored) return false;
    }

    name.Format("UserID%d", ch);
    std::string user = ReadTextSetting(name, kTextSettingBytes, DefaultLogin("UserID"), TextDefaultForm::Characters,
                                       &stored);
    if (!stored) return false;
    s->userId[ch] = user.c_str();

    name.Format("UserPassword%d", ch);
    std::string pw = ReadPasswordSetting(name, DefaultLogin("UserPassword"), &stored);
    if (!stored) return false;
    s->password[ch] = pw.c_str();
  }
  return true;
}

bool WriteServerSlots(const ServerSlots& s) {
  bool ok = true;
  CString name;
  for (int ch = 0; ch < kChannels; ++ch) {
    name.Format("ServerIP%d", ch);
    ok &= WriteTextSetting(name, s.address[ch].str());
    name.Format("ControlPort%d", ch);
    ok &= WriteNumberSetting(name, s.controlPort[ch]);
    name.Format("VideoPort%d", ch);
    ok &= WriteNumberSetting(name, s.videoPort[ch]);
    name.Format("VCRecvPort%d", ch);
    ok &= WriteNumberSetting(name, s.voiceRecvPort[ch]);
    name.Format("VCSendPort%d", ch);
    ok &= WriteNumberSetting(name, s.voiceSendPort[ch]);
    name.Format("UserID%d", ch);
    ok &= WriteTextSetting(name, s.userId[ch].str());
    name.Format("UserPassword%d", ch);
    ok &= WritePasswordSetting(name, s.password[ch].str());
  }
  return ok;
}

CViewerDlg::CViewerDlg(CWnd* parent) : CDialog(IDD_VIEWER_DIALOG, parent) {
  m_decoderMutex = CreateMutex(nullptr, FALSE, "DECODER_MUTEX");
  m_voiceSendMutex = CreateMutex(nullptr, FALSE, "VCSEND_MUTEX");
  m_voiceRecvMutex = CreateMutex(nullptr, FALSE, "VCRECV_MUTEX");
}

CViewerDlg::~CViewerDlg() {
  for (auto& w : m_channelWnds) w.DestroyWindow();
  DestroyWindow();
  CloseHandle(m_decoderMutex);
  CloseHandle(m_voiceSendMutex);
  CloseHandle(m_voiceRecvMutex);
}

int CViewerDlg::OnCreate() {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      int n = 4 * row + col;
      CMPEG4Wnd& w = m_channelWnds[size_t(n)];
      w.m_channelIndex = n;
      if (!w.Create(nullptr, nullptr, WS_CHILD, PaneRect(n), this, 10000)) return -1;
      CRect r = PaneRect(n);
      w.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_SHOWWINDOW | SWP_NOZORDER);
    }
  return 0;
}

BOOL CViewerDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The system menu gains the about box and the window size commands.
  CString about = LoadResourceString(IDS_ABOUTBOX);
  if (!about.IsEmpty()) {
    CMenu* menu = GetSystemMenu(FALSE);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_MAXIMIZE_WINDOW, "Maximize Window...");
    menu->AppendMenu(MF_STRING, IDM_MINIMIZE_WINDOW, "Minimize Window...");
    menu->ModifyMenu(UINT(SC_MOVE), MF_BYCOMMAND | MF_STRING, UINT(SC_MOVE), "Move...(M)");
    menu->ModifyMenu(UINT(SC_CLOSE), MF_BYCOMMAND | MF_STRING, UINT(SC_CLOSE), "Close...(ALT + F4)");
  }

  // The display must be at least 1280 x 1024; the start-up screen is still up when it is not.
  DEVMODE mode;
  if (IsDisplayModeListed(&mode) && (mode.dmPelsWidth < 1280 || mode.dmPelsHeight < 1024)) {
    AfxMessageBox(kResolutionMessage);
    std::fflush(nullptr);
    std::_Exit(0);
  }

  if (auto* app = static_cast<CViewerApp*>(AfxGetApp())) app->m_pViewerDlg = this;

  // Recording settings.
  m_recordFolder = ReadTextSetting("Folder", kTextSettingBytes, DefaultRecordFolder()).c_str();
  m_diskMargin = ReadNumberSetting("DiskMargin", 20);
  m_deleteOldFiles = ReadNumberSetting("DeleteOldFiles", 0);

  // The window is the skin bitmap, centred on the screen, without a caption.
  if (m_skin.LoadBitmap(IDB_SKIN)) {
    CSize sz = m_skin.GetSize();
    Widget()->resize(sz.cx, sz.cy);
  } else {
    Widget()->resize(1280, 1024);
  }
  CenterWindow();

  for (int ch = 0; ch < kChannels; ++ch) {
    CMPEG4Wnd& w = m_channelWnds[size_t(ch)];
    w.m_backgroundColour = RGB(64, 65, 65);
    w.m_channelNumber = ch + 1;
    w.m_hMainWnd = GetSafeHwnd();
    for (int k = 0; k < kConnectionKinds; ++k) {
      m_loggedIn[ch][k] = 0;
      m_reconnectMode[ch][k] = 0;
      m_wanted[ch][k] = 0;
    }
    m_slots.address[ch].Empty();
  }

  g_UiReady = 1;

  PostMessage(UM_SHOW_GENERAL_PANEL);

  SetTimer(TIMER_CLOCK, 1000);
  m_channelWnds[0].m_selected = TRUE;
  m_channelWnds[0].Invalidate();

  // A default that cannot be written stops the initialisation here; the dialog runs on.
  if (!ReadServerSlots(&m_slots)) return FALSE;

  SetWindowText(kWindowTitle);
  PostMessage(UM_OSD_ON);
  return TRUE;
}

bool CViewerDlg::AskStartupPassword() {
  CString stored = ReadPasswordSetting("Password", DefaultSetting("Password")).c_str();
  for (;;) {
    CString entered;
    if (RunPasswordPrompt(this, &entered) != IDOK) return false;
    if (entered == stored) return true;  // exact, case-sensitive
    MessageBox(kInvalidPasswordMessage);
  }
}

void CViewerDlg::OnPaint() {
  CPaintDC dc(this);
  if (m_firstPaint) {
    m_firstPaint = FALSE;
    // A modal prompt must not run inside the paint event: queue it right after.
    PostMessage(UM_FIRST_PAINT_WORK);
  }
}

BOOL CViewerDlg::OnEraseBkgnd(CDC* dc) {
  if (!m_skin.IsNull()) {
    dc->DrawImage(0, 0, m_skin.Image());
  } else {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, RGB(40, 42, 46));
  }
  return TRUE;
}

void CViewerDlg::OnTimer(UINT id) {
  if (id == TIMER_CLOCK) InvalidateRect(&m_statusRect, FALSE);
}

void CViewerDlg::OnSysCommand(UINT id, LPARAM) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) RunAboutBox(this);
}

bool CViewerDlg::LeaveProgram() {
  if (!AskStartupPassword()) return false;
  ShowEndingScreen();
  EndDialog(IDOK);
  return true;
}

LRESULT CViewerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UM_FIRST_PAINT_WORK: {
      // The first paint's work: start-up screen gone, password, auto-connect.
      CloseStartupScreen();
      if (!AskStartupPassword()) {
        ShowEndingScreen();
        EndDialog(0);
        return 0;
      }
      CRect r(1100, 760, 1600, 790);
      InvalidateRect(&r);
      if (ReadNumberSetting("AutoConnect", 0) == 1) {
        for (int ch = 0; ch < kChannels; ++ch) m_wanted[ch][0] = 1;
      }
      if (!m_fullRepaint) {
        m_fullRepaint = TRUE;
        Invalidate();
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      if (wParam == IDM_MAXIMIZE_WINDOW) {
        m_recentre = TRUE;
        ShowWindow(SW_MAXIMIZE);
      } else if (wParam == IDM_MINIMIZE_WINDOW) {
        m_recentre = FALSE;
        ShowWindow(SW_MINIMIZE);
      } else if ((wParam & 0xFFF0) == SC_CLOSE) {
        PostMessage(UM_EXIT_REQUEST);
        return 0;
      }
      break;
    case UM_EXIT_REQUEST:
      LeaveProgram();
      return 0;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CViewerDlg::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) || msg->message == WM_RBUTTONDOWN)
    PostMessage(UM_LEAVE_FULL_SCREEN);
  return CDialog::PreTranslateMessage(msg);
}
