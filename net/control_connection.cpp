/*
 * Turns received bytes into replies queued for the control dispatcher, and sends commands as
 * untyped text frames over the base socket.
 */
#include "net/control_connection.h"

#include "common/messages.h"

CControlConnection::CControlConnection() { m_kind = KIND_CONTROL; }

CControlConnection::~CControlConnection() { ShutDown(); }

int CControlConnection::SendCommand(const char* code, const BYTE* body, int length) {
  return SendTextFrame(code, body, length, false);
}

void CControlConnection::SendLogin(const char* userId, const char* password, const void* key) {
  SendLoginFrame(userId, password, key, false);
}

void CControlConnection::SendLogoff() { SendCommand("LGF", nullptr, 0); }

int CControlConnection::Close() {
  // The logoff must go first, since Send takes nothing once the connection is stopping.
  SendCommand("LGF", nullptr, 0);
  return CConnection::Close();
}

void CControlConnection::OnStatus(ConnectionState state) { PostStatus(UM_CONTROL_STATE, state); }

void CControlConnection::QueueReply(const BYTE* code, const BYTE* body, int length) {
  QueueReplyAs(KIND_CONTROL, UM_CONTROL_REPLY, code, body, length);
}

void CControlConnection::OnReceive(BYTE* buffer, int* fill, BOOL hasData) {
  if (!WaitForOwnerDialog()) return;
  if (!hasData) {
    ApplyIdleRule(&m_idleStamp);
    return;
  }
  // Any data ends the idle spell, so the next idle tick starts a new stamp.
  m_idleStamp = 0;
  // Well-formed frames come back through OnTextFrame; an unfinished last one stays buffered for
  // the next call.
  ReadControlFrames(buffer, fill, *this);
}
