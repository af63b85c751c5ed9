// CControlConnection: the command path of one channel. It receives the server's text frames and
// queues them for the control dispatcher, and sends every command of the program.
#pragma once

#include "net/connection.h"
#include "net/protocol.h"

class CControlConnection : public CConnection, private FrameSink {
 public:
  CControlConnection();
  ~CControlConnection() override;

  // Writes one TextFrame and sends it whole: 1 when every byte went out, else 0.
  int SendCommand(const char* code, const BYTE* body, int length);
  // "LGN" with the login body; nothing is sent when either text has 20 characters or more.
  // key points to the four bytes of the server's "CNS", sent back in the same order.
  void SendLogin(const char* userId, const char* password, const void* key);
  // "LGF" with an empty body.
  void SendLogoff();
  // "LGF" with an empty body, then the base close.
  int Close() override;

 protected:
  void OnStatus(ConnectionState state) override;
  void OnReceive(BYTE* buffer, int* fill, BOOL hasData) override;
  void QueueReply(const BYTE* code, const BYTE* body, int length);

 private:
  bool IsReading() override { return IsActive() != 0; }
  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override { QueueReply(code, body, length); }

  BYTE m_idleStamp = 0;  // seconds field of the first idle tick since the last data, 0 = unset
};
