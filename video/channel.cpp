#include "video/channel.h"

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

int CChannel::SetDeviceSetting(DeviceSetting setting, int value) {
  const DeviceCommand command = BuildDeviceCommand(setting, value, m_config);
  if (command.refusal) {
    if (m_listener) m_listener->OnDeviceSettingRefused(command.refusal);
    return 0;
  }
  if (command.length == 0) return 0;
  return SendCommand(KIND_CONTROL, "SDC", command.body, command.length);
}
