#include "video/mpeg4_wnd.h"

#include <algorithm>
#include <cstring>

#include "platform/core/wait.h"
#include "platform/ui/app.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/relay_outputs.h"

CMPEG4Wnd::CMPEG4Wnd() : CMPEG4Wnd(std::make_unique<CChannel>()) {}

CMPEG4Wnd::CMPEG4Wnd(std::unique_ptr<CChannel> channel)
    : m_ownedChannel(std::move(channel)), m_channel(*m_ownedChannel) {
  m_channel.SetListener(this);
  InitLiveBuffers();
}

CMPEG4Wnd::~CMPEG4Wnd() {
  DestroyWindow();
  // No connection thread may outlive the window it reports for. A channel still connected when
  // its window goes (shut-down normally closes them first) is closed here rather than waited for
  // without end.
  for (ConnectionKind k : {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND}) {
    CConnection& c = m_channel.ConnectionOf(k);
    if (c.IsActive()) c.Close();
    while (c.IsActive()) WaitMilliseconds(5);
  }
  ReleaseLive();
  delete[] m_frameBuffer;
  m_frameBuffer = nullptr;
}

int CMPEG4Wnd::OnCreate() {
  m_controlConnection.SetOwnerWindow(this);
  m_videoConnection.SetOwnerWindow(this);
  m_voiceRecvConnection.SetOwnerWindow(this);
  m_voiceSendConnection.SetOwnerWindow(this);
  SetTimer(TIMER_FPS_SAMPLE, 1000);
  // Without a display the window stays, uninitialised.
  if (!CreateLiveDisplay()) return 0;
  InitState();
  return CWnd::OnCreate();
}

void CMPEG4Wnd::InitState() {
  m_config.videoFormat = 0;
  m_config.quality = 0;
  m_config.item16 = 0;
  m_config.cameraName = CString();
  m_osdState = PANE_IDLE;
  for (auto& s : m_connectionStates) s = PANE_IDLE;

  m_recorder.ResetState();
  if (!m_frameBuffer) m_frameBuffer = AllocateRetrying(FRAME_BUFFER_SIZE);
  std::memset(m_frameBuffer, 0, FRAME_BUFFER_SIZE);
  if (!ResetLiveState()) return;

  m_fps = 0;
  m_diskOk = 1;
  m_selected = 0;
  m_frameColour = 0x0000FF;
  m_config.loginLevel = 0;
}

void CMPEG4Wnd::OnPaint() { CPaintDC dc(this); }

void CMPEG4Wnd::RepaintBackground() {
  m_display.HideFront();
  Invalidate();
}

BOOL CMPEG4Wnd::OnEraseBkgnd(CDC* dc) {
  if (!m_host) return TRUE;
  if (m_channel.IsReconnecting(KIND_CONTROL) || m_channel.IsReconnecting(KIND_VIDEO)) {
    // The last picture stays on screen while the channel comes back.
    RedrawLastFrame();
  } else if (m_channel.IsWanted(KIND_VIDEO)) {
    // The display thread owns the pane.
  } else {
    // The pane's own painting shows again in place of the last picture.
    m_display.HideFront();
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, m_backgroundColour);
    if (m_selected) {
      dc->FillSolidRect(r.left, r.top, r.Width(), 1, m_frameColour);
      dc->FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, m_frameColour);
      dc->FillSolidRect(r.left, r.top, 1, r.Height(), m_frameColour);
      dc->FillSolidRect(r.right - 1, r.top, 1, r.Height(), m_frameColour);
    }
    DrawLogo(dc);
    DrawOsd(dc, r);
  }
  // A pane has no class background of its own, so the default erase has nothing left to do.
  return TRUE;
}

void CMPEG4Wnd::DrawLogo(CDC* dc) {
  CBitmap logo;
  if (!logo.LoadBitmap(IDB_CHANNEL_LOGO)) return;
  CRect client;
  GetClientRect(&client);
  CSize size = logo.GetSize();
  int cw = client.Width(), ch = client.Height();
  // Per direction: a larger logo shows its middle part, a smaller one sits in the middle.
  auto place = [](int logoLen, int clientLen, int* dest, int* src, int* len) {
    if (logoLen > clientLen) {
      *dest = 0;
      *src = (logoLen - clientLen) / 2;
      *len = clientLen;
    } else {
      *dest = (clientLen - logoLen) / 2;
      *src = 0;
      *len = logoLen;
    }
  };
  int dx, sx, w, dy, sy, h;
  place(size.cx, cw, &dx, &sx, &w);
  place(size.cy, ch, &dy, &sy, &h);
  // An exact fit in one direction and no smaller in the other: drawn whole at the top-left corner.
  if ((size.cx == cw && size.cy >= ch) || (size.cy == ch && size.cx >= cw)) {
    dx = dy = sx = sy = 0;
    w = size.cx;
    h = size.cy;
  }
  dc->DrawImage(dx, dy, logo.Image(), sx, sy, w, h);
}

void CMPEG4Wnd::OnTimer(UINT id) {
  if (!m_host) return;
  switch (id) {
    case TIMER_FPS_SAMPLE: {
      std::memmove(m_fpsSamples, m_fpsSamples + 1, 3);
      m_fpsSamples[3] = BYTE(m_frameCount.load());
      m_fps = (m_fpsSamples[0] + m_fpsSamples[1] + m_fpsSamples[2] + m_fpsSamples[3]) / 4;
      m_frameCount = 0;
      break;
    }
    case TIMER_CONTROL_RECONNECT: ReconnectTick(id, KIND_CONTROL); break;
    case TIMER_VIDEO_RECONNECT: ReconnectTick(id, KIND_VIDEO); break;
    case TIMER_VOICE_RECV_RECONNECT: ReconnectTick(id, KIND_VOICE_RECV); break;
    case TIMER_VOICE_SEND_RECONNECT: ReconnectTick(id, KIND_VOICE_SEND); break;
    case TIMER_DISK_CHECK: SelectRecordDrive(); break;
    case TIMER_SENSOR_RECORD:
    case TIMER_MOTION_DETECTION_RECORD:
    case TIMER_MOTION_TRACKING_RECORD: AlarmRecordingTick(id); break;
    default: break;
  }
  CWnd::OnTimer(id);
}

void CMPEG4Wnd::ReconnectTick(UINT timer, ConnectionKind kind) {
  KillTimer(timer);
  if (m_channel.IsActive(kind)) return;
  int ch = m_config.channelIndex;
  CString address = m_host->ServerAddress(ch);
  m_channel.Connect(kind, address, m_host->ServerPort(ch, kind), m_hMainWnd);
}

void CMPEG4Wnd::AlarmRecordingTick(UINT timer) {
  KillTimer(timer);
  if (m_alarmRecording) {
    SetRecording(0);
    m_alarmRecording = 0;
  }
  // After the stop, so that the Record panel shows what the channel does now.
  m_host->AlarmRecordingEnded(m_config.channelIndex, m_channel.IsActive(KIND_VIDEO));
  if (timer == TIMER_SENSOR_RECORD) {
    // The relay that the sensor alarm switched on goes off again; the main dialog's byte follows
    // the server's next report.
    int ch = m_config.channelIndex;
    BYTE body[kRelayCommandBodySize];
    const int n = RelayCommandBody(m_host->RelayOutputs(ch), m_host->SensorAlarmOutput(ch), false, body);
    m_channel.SendCommand(KIND_CONTROL, "PTZ", body, n);
  }
}

void CMPEG4Wnd::OnLButtonDown(UINT flags, CPoint point) {
  ::PostMessage(m_hMainWnd, UM_REFRESH_PANELS, m_config.channelIndex, 0);
  CWnd::OnLButtonDown(flags, point);
}

LRESULT CMPEG4Wnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      ::PostMessage(m_hMainWnd, message, wParam, lParam);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (m_host) m_host->SetCurrentChannel(m_config.channelIndex);
      ::PostMessage(m_hMainWnd, message, wParam, lParam);
      if (message == WM_LBUTTONDOWN) MotionAreaMouse(message, wParam, lParam);
      break;
    case WM_RBUTTONDOWN:
      SetCapture();
      ::PostMessage(m_hMainWnd, message, wParam, lParam);
      break;
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
      MotionAreaMouse(message, wParam, lParam);
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CMPEG4Wnd::OnDestroy() {
  g_UiReady = 0;
  SetRecording(0);
  for (UINT t : {TIMER_FPS_SAMPLE, TIMER_SENSOR_RECORD, TIMER_MOTION_DETECTION_RECORD, TIMER_MOTION_TRACKING_RECORD})
    KillTimer(t);
  CWnd::OnDestroy();
}

void CMPEG4Wnd::OnDeviceSettingRefused(const char* text) {
  // Only while the program's windows stand.
  if (g_UiReady) ShowMessageBox(this, text, kFailureCaption, MB_OK);
}
