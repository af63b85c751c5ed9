#include "shell/viewer_dlg.h"

#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "shell/screens.h"
#include "shell/viewer_app.h"
#include "platform/core/datetime.h"
#include "skin/bitmap_region.h"
#include "shell/viewer_skin.h"
#include "platform/disk/disk.h"
#include "video/record_path.h"
#include "video/record_settings.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The default user id and password come from the defaults file installed with the program.
std::string DefaultLogin(const char* key) { return DefaultSetting(key); }

template <size_t... I>
std::array<CMPEG4Wnd, kChannels> MakeChannelWnds(const ChannelFactory& make, std::index_sequence<I...>) {
  auto channel = [&make](int c) {
    std::unique_ptr<CChannel> made = make ? make(c) : nullptr;
    return made ? std::move(made) : std::make_unique<CChannel>();
  };
  return {CMPEG4Wnd(channel(int(I)))...};
}

}  // namespace

bool ReadServerSlots(ServerSlots* s) {
  CString name;
  bool stored = true, allStored = true;
  for (int ch = 0; ch < kChannels; ++ch) {
    name.Format("ServerIP%d", ch);
    // Sized for the longest address any writer stores (the address book's), so a long one is kept.
    std::string addr = ReadTextSetting(name, kTextSettingBytes, "", TextDefaultForm::Characters, &stored);
    allStored &= stored;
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
      allStored &= stored;
    }

    name.Format("UserID%d", ch);
    std::string user = ReadTextSetting(name, kUserIdSettingBytes, DefaultLogin("UserID"), TextDefaultForm::Characters,
                                       &stored);
    allStored &= stored;
    s->userId[ch] = user.c_str();

    name.Format("UserPassword%d", ch);
    const PasswordSetting pw = ReadPasswordSetting(name, DefaultLogin("UserPassword"));
    allStored &= !(pw.state == PasswordState::Defaulted && !pw.inStore);
    s->password[ch] = pw.text.c_str();
    s->passwordUnreadable[ch] = pw.state == PasswordState::Unreadable;
  }
  return allStored;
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
    // A stored password that could not be read stays as it is, until the slot gets a new one. One
    // that has not changed stays too: each protection comes out different, so writing it again
    // would change the stored value at every shut-down for nothing.
    name.Format("UserPassword%d", ch);
    if (!s.PasswordUnreadable(ch) && !ReadPasswordSetting(name, "").Accepts(s.password[ch].str()))
      ok &= WritePasswordSetting(name, s.password[ch].str());
  }
  return ok;
}

CViewerDlg::CViewerDlg(CWnd* parent, const ChannelFactory& channels)
    : CDialog(IDD_VIEWER_DIALOG, parent),
      m_channelWnds(MakeChannelWnds(channels, std::make_index_sequence<kChannels>())) {
  m_hIcon = LoadIconResource(IDR_MAINFRAME);
  m_decoderMutex = CreateMutex(nullptr, FALSE, "DECODER_MUTEX");
  m_voiceSendMutex = CreateMutex(nullptr, FALSE, "VCSEND_MUTEX");
  m_voiceRecvMutex = CreateMutex(nullptr, FALSE, "VCRECV_MUTEX");
  // Two-way audio: the encoder's wake-up of the send thread, and the Audio panel's volumes.
  m_audioEncodeEvent = CreateEvent(nullptr, FALSE, FALSE, kAudioEncodeEventName);
  m_streamVolumes = &m_soundVolumes;
  LoadListFiles();
}

CViewerDlg::~CViewerDlg() {
  // The shut-down runs in the destroy handler; a dialog whose window never was has it here.
  DestroyWindow();
  ShutDown();
  CloseHandle(m_decoderMutex);
  CloseHandle(m_voiceSendMutex);
  CloseHandle(m_voiceRecvMutex);
  if (m_audioEncodeEvent) CloseHandle(m_audioEncodeEvent);
}

int CViewerDlg::OnCreate() {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      int n = 4 * row + col;
      CMPEG4Wnd& w = m_channelWnds[size_t(n)];
      w.m_config.channelIndex = BYTE(n);
      if (!w.Create(nullptr, nullptr, WS_CHILD, PaneRect(n), this, kChannelWndId)) return -1;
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
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // The display must be at least 1280 x 1024; the start-up screen is still up when it is not.
  DEVMODE mode;
  if (IsDisplayModeListed(&mode) && (mode.dmPelsWidth < 1280 || mode.dmPelsHeight < 1024)) {
    AfxMessageBox(kResolutionMessage);
    std::fflush(nullptr);
    std::_Exit(0);
  }

  if (auto* app = static_cast<CViewerApp*>(AfxGetApp())) app->m_pViewerDlg = this;

  // The schedules. Of a damaged file the records before the damage are loaded; the file is kept
  // aside, never written over, and a whole one holding what was loaded takes its place, so the
  // next start loses nothing more.
  {
    CFile file;
    switch (OpenListFile(kScheduleFileName, kScheduleFileMaxBytes, &file)) {
      case ListFileOpen::Opened: {
        CArchive archive(&file, CArchive::load, kScheduleArchiveBuffer);
        Serialize(archive);
        break;
      }
      case ListFileOpen::Damaged: m_scheduleLoad = ScheduleLoad::Damaged; break;
      case ListFileOpen::Absent: break;
    }
  }
  if (m_scheduleLoad == ScheduleLoad::Damaged) KeepDamagedScheduleFileAside();
  ShowDamagedListFiles();

  // Recording settings.
  const RecordSettings recordSettings = ReadRecordSettings();
  m_recordFolder = recordSettings.folder;
  for (int ch = 0; ch < kChannels; ++ch) {
    m_channelWnds[size_t(ch)].m_recorder.TakeSettings(recordSettings);
    m_motionAreaEditing[ch] = 0;
  }
  m_recordRepair.Start(m_recordFolder.str());
  if (!m_eventWriter.Start())
    std::fprintf(stderr, "vuro: the event files are written only when the program ends: no thread for them\n");

  // The window is the skin bitmap, centred on the screen, without a caption.
  if (m_skin.LoadBitmap(IDB_SKIN)) {
    CSize sz = m_skin.GetSize();
    Widget()->resize(sz.cx, sz.cy);
    std::unique_ptr<CRgn> shape = CreateBitmapRegion(&m_skin, RGB(255, 255, 255));
    SetWindowRgn(shape.get(), FALSE);
  } else {
    Widget()->resize(1280, 1024);
  }
  CenterWindow();
  CreatePanels();

  for (int ch = 0; ch < kChannels; ++ch) {
    CMPEG4Wnd& w = m_channelWnds[size_t(ch)];
    w.m_backgroundColour = RGB(64, 65, 65);
    w.m_channelNumber = ch + 1;
    w.m_hMainWnd = GetSafeHwnd();
    w.m_host = this;
    // The connections' receive threads deliver nothing before they have this.
    CChannel& channel = ChannelAt(ch);
    for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND}) {
      channel.ConnectionOf(k).SetOwnerDialog(this);
    }
    m_slots.address[ch].Empty();
  }
  InitLiveChannels();
  StartVoice();

  g_UiReady = 1;

  // The headers must exist before the panel message below reaches the window procedure.
  CreateTabHeaders(this, m_tabHeaders);
  PostMessage(UM_SHOW_GENERAL_PANEL);

  CreateSkinnedButtons();

  SetTimer(TIMER_CLOCK, 1000);
  m_channelWnds[0].m_selected = TRUE;
  m_channelWnds[0].Invalidate();

  // A default that cannot be written is used in memory, and the initialisation goes on: a user
  // whose settings cannot be written still gets a working window.
  ReadServerSlots(&m_slots);
  m_slotsRead = TRUE;
  StartDisplayThreads();

  SetWindowText(kWindowTitle);
  PostMessage(UM_OSD_ON);
  m_generalPanel.Key(CTabGeneralButtons::kOsd).ShowPressed();
  StyleSpeedSliderLabels(this);
  return TRUE;
}

void CViewerDlg::CreateSkinnedButtons() {
  static const int kChannelX[4] = {1129, 1163, 1197, 1231}, kChannelY[4] = {128, 163, 200, 235};
  for (int n = 0; n < kChannels; ++n) {
    CChannelButton& b = m_channelButtons[size_t(n)];
    b.m_hNotifyWnd = GetSafeHwnd();
    b.SetIndex(BYTE(n));
    b.CreateAt(this, kChannelX[n % 4], kChannelY[n / 4], CChannelButton::NormalPicture(n),
               CChannelButton::PressedPicture(n));
  }
  static const POINT kLayout[8] = {{1130, 325}, {1175, 325}, {1220, 325}, {1130, 370},
                                   {1220, 370}, {1130, 415}, {1175, 415}, {1220, 415}};
  for (int k = 0; k < 8; ++k) {
    CLayoutButton& b = m_layoutButtons[size_t(k)];
    b.m_hNotifyWnd = GetSafeHwnd();
    b.SetKind(k);
    b.CreateAt(this, kLayout[k].x, kLayout[k].y, CLayoutButton::NormalPicture(k), CLayoutButton::PressedPicture(k));
  }
  static const POINT kPad[8] = {{1187, 595}, {1209, 605}, {1222, 630}, {1208, 651},
                                {1187, 663}, {1163, 653}, {1153, 630}, {1164, 605}};
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton& b = m_padButtons[size_t(k)];
    b.m_hNotifyWnd = GetSafeHwnd();
    b.SetKind(k);
    b.CreateAt(this, kPad[k].x, kPad[k].y, CPTZPadButton::DisabledPicture(k), CPTZPadButton::PressedPicture(k));
    b.EnableWindow(FALSE);
  }
  if (SubclassDlgItem(IDC_SPEED_SLIDER, &m_speedSlider)) {
    m_speedSlider.SetWindowPos(nullptr, 1145, 750, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_speedSlider.SetChannelBitmaps(274, 0, TRUE, 0xFF000000, 0, 0);
    m_speedSlider.SetThumbBitmaps(276, 277, TRUE, 0xFF000000, 0, 0);
    m_speedSlider.SetRange(0, 1000);
    m_speedSlider.SetPos(500);
    m_speedSlider.EnableWindow(FALSE);
    m_speedTip.Create(this);
    m_speedTip.AddTool(&m_speedSlider, "");
  }
  m_channelButtons[0].ShowPressed();
  m_layoutButtons[3].ShowPressed();
  for (int k = 5; k <= 7; ++k) m_layoutButtons[size_t(k)].EnableWindow(FALSE);
}

void CViewerDlg::KeepDamagedScheduleFileAside() {
  std::string aside;
  CLockedScheduleList* lists[kScheduleChannels];
  for (int ch = 0; ch < kScheduleChannels; ++ch) lists[ch] = &m_channelWnds[size_t(ch)].m_scheduleList;
  if (!SetFileAside(kScheduleFileName, &aside)) {
    AfxMessageBox(kScheduleFileDamagedMessage, MB_OK | MB_ICONWARNING);
    return;
  }
  if (SaveScheduleFile(kScheduleFileName, lists) != ListSave::Saved)
    std::fprintf(stderr, "vuro-viewer: the schedules loaded could not be written to %s\n", kScheduleFileName);
  CString text;
  text.Format(kScheduleFileKeptAsideMessage, aside.c_str());
  AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

void CViewerDlg::Serialize(CArchive& archive) {
  if (!archive.IsLoading()) return;
  CLockedScheduleList* lists[kScheduleChannels];
  for (int ch = 0; ch < kScheduleChannels; ++ch) lists[ch] = &m_channelWnds[size_t(ch)].m_scheduleList;
  m_scheduleLoad = LoadScheduleLists(archive, lists);
}

bool CViewerDlg::AskStartupPassword() {
  const PasswordSetting stored = ReadPasswordSetting("Password", DefaultSetting("Password"));
  // A password that cannot be read lets nobody in, and the built-in one does not stand in for it:
  // only someone who may edit the settings file can reset it.
  CString refusal;
  if (stored.state == PasswordState::Unreadable) {
    refusal.Format(stored.settingsUnreadable ? kSettingsUnreadablePasswordMessage : kUnreadablePasswordMessage,
                   SettingsFilePath().c_str());
    MessageBox(refusal, nullptr, MB_ICONERROR);
  }
  for (;;) {
    CString entered;
    if (RunPasswordPrompt(this, &entered) != IDOK) return false;
    if (stored.Accepts(entered.str())) return true;  // exact, case-sensitive
    if (refusal.IsEmpty())
      MessageBox(kInvalidPasswordMessage);
    else
      MessageBox(refusal, nullptr, MB_ICONERROR);
  }
}

bool CViewerDlg::RefuseUnreadableLogin(int channel) {
  if (!m_slots.PasswordUnreadable(channel)) return false;
  // Said once: the channel is given up as a refused login gives it up, so nothing reconnects it.
  OnLoginResult(channel, KIND_CONTROL, LoginResult::kRefused);
  CString text, value;
  value.Format("UserPassword%d", channel);
  text.Format(kUnreadableLoginMessage, channel + 1, value.GetString(), SettingsFilePath().c_str());
  ShowConnectionFailure(channel, KIND_CONTROL, text);
  return true;
}

void CViewerDlg::ReportSettingsFailure() {
  std::string failure;
  if (!m_passwordAccepted || !TakeSettingsWriteFailure(&failure) || m_settingsFailureTold) return;
  // Once a run: the next failures are most likely the same one again.
  m_settingsFailureTold = TRUE;
  CString text;
  text.Format(kSettingsNotSavedMessage, failure.c_str());
  MessageBox(text, nullptr, MB_ICONWARNING);
}

void CViewerDlg::OnPaint() {
  if (IsIconic()) {
    // Minimised: the icon in the middle of the client area, and nothing else.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON), cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    dc.DrawIcon((rect.Width() - cxIcon + 1) / 2, (rect.Height() - cyIcon + 1) / 2, m_hIcon);
    return;
  }
  CPaintDC dc(this);
  if (m_firstPaint) {
    m_firstPaint = FALSE;
    // A modal prompt must not run inside the paint event: queue it right after.
    PostMessage(UM_FIRST_PAINT_WORK);
  }
  // Full screen was left: the erase painted nothing, and the whole window is painted next.
  if (!m_fullRepaint) {
    m_fullRepaint = TRUE;
    Invalidate();
  }
}

BOOL CViewerDlg::OnEraseBkgnd(CDC* dc) {
  // Until the paint after full screen has asked for the whole window, nothing is painted.
  if (!m_fullRepaint) return TRUE;
  CRect r;
  GetClientRect(&r);
  // The tab headers that "Minimize Window..." hid are there again once the window is back.
  if (!IsIconic()) ShowTabHeaders(SW_SHOW);
  if (!m_skin.IsNull())
    PaintMainSkin(dc, m_skin, r);
  else
    dc->FillSolidRect(r, RGB(40, 42, 46));
  // The clock and the record drive's space as they are now.
  if (!m_firstPaint) {
    const COleDateTime t = COleDateTime::GetCurrentTime();
    DrawStatusPanel(dc, m_statusRect.TopLeft(), t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(),
                    t.GetSecond(), RecordDriveSpace(ReadRecordDriveSetting(), m_diskSpaceQuery));
  }
  return TRUE;
}

void CViewerDlg::OnTimer(UINT id) {
  if (id != TIMER_CLOCK) return;
  // Drawn by the paint: the window is drawn in its paints only.
  InvalidateRect(&m_statusRect, FALSE);
  // A box must not open inside the timer: it is opened right after.
  PostMessage(UM_SETTINGS_CHECK);
}

void CViewerDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX)
    RunAboutBox(this);
  else
    CDialog::OnSysCommand(id, lParam);
}

void CViewerDlg::ShowTabHeaders(int show) {
  for (CTabButton* h : m_tabHeaders)
    if (h && h->GetSafeHwnd()) h->ShowWindow(show);
}

void CViewerDlg::InvalidateMovedWindows() {
  for (CWnd* w : std::initializer_list<CWnd*>{this, &m_generalPanel, &m_recordPanel, &m_imagePanel, &m_ptzPanel,
                                              &m_motionDetectionPanel})
    w->Invalidate(TRUE);
}

void CViewerDlg::OnMoving(UINT side, RECT* rect) {
  CDialog::OnMoving(side, rect);
  InvalidateMovedWindows();
}

void CViewerDlg::OnMove(int x, int y) {
  CDialog::OnMove(x, y);
  if (!m_recentre) return;
  CenterWindow();
  InvalidateMovedWindows();
}

LRESULT CViewerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  OnLayoutMessage(message, wParam, lParam);
  OnPanelMessage(message, wParam, lParam);
  OnConnectMessage(message, wParam, lParam);
  OnVoiceMessage(message, wParam, lParam);
  if (OnListMessage(message, wParam, lParam)) return CDialog::WindowProc(message, wParam, lParam);
  if (OnSetupMessage(message, wParam, lParam)) return CDialog::WindowProc(message, wParam, lParam);
  if (OnRecordMessage(message, wParam, lParam)) return CDialog::WindowProc(message, wParam, lParam);
  switch (message) {
    case UM_FIRST_PAINT_WORK: {
      // The first paint's work: start-up screen gone, password, auto-connect.
      CloseStartupScreen();
      if (!AskStartupPassword()) {
        EndProgram();
        return 0;
      }
      m_passwordAccepted = TRUE;
      CRect r(1100, 760, 1600, 790);
      InvalidateRect(&r);
      if (ReadNumberSetting("AutoConnect", 0) == 1) {
        // The login follows from each server's greeting.
        for (int ch = 0; ch < kChannels; ++ch) {
          ChannelAt(ch).Want(KIND_CONTROL);
          if (!m_slots.address[ch].IsEmpty()) ConnectKind(ch, KIND_CONTROL);
        }
      }
      ReportSettingsFailure();
      return 0;
    }
    case UM_SETTINGS_CHECK:
      ReportSettingsFailure();
      return 0;
    case WM_SYSCOMMAND:
      if (wParam == IDM_MAXIMIZE_WINDOW) {
        // The window keeps its fixed size.
        m_recentre = TRUE;
        ShowWindow(SW_MAXIMIZE);
        ShowTabHeaders(SW_SHOW);
      } else if (wParam == IDM_MINIMIZE_WINDOW) {
        m_recentre = FALSE;
        ShowWindow(SW_MINIMIZE);
        ShowTabHeaders(SW_HIDE);
      } else if ((wParam & 0xFFF0) == SC_CLOSE) {
        PostMessage(UM_EXIT_REQUEST);
        return 0;
      }
      break;
    case UM_EXIT_REQUEST:
      LeaveProgram();
      return 0;
    case UM_CONTROL_REPLY:
      DispatchControlReplies(wParam, lParam);
      break;
    case UM_CONTROL_STATE:
      OnControlState(DWORD(wParam), int(lParam));
      break;
    case UM_VIDEO_STATE:
      OnVideoState(DWORD(wParam), int(lParam));
      break;
    case UM_VIDEO_REPLY:
      DispatchVideoReplies(wParam, lParam);
      break;
    case UM_OSD_ON:
      OnOsdOn();
      break;
    case UM_OSD_OFF:
      OnOsdOff();
      break;
    case UM_SNAPSHOT:
      OnSnapshot();
      break;
    case UM_VOICE_RECV_STATE:
      OnVoiceRecvState(DWORD(wParam), int(lParam));
      break;
    case UM_VOICE_SEND_STATE:
      OnVoiceSendState(DWORD(wParam), int(lParam));
      break;
    default:
      break;
  }
  OnDeviceMessage(message, wParam, lParam);
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CViewerDlg::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) || msg->message == WM_RBUTTONDOWN)
    PostMessage(UM_LEAVE_FULL_SCREEN);
  return CDialog::PreTranslateMessage(msg);
}
