// The two voice connections of a channel. CVoiceRecvConnection connects to the server's voice-send
// port, logs in and stores the site's audio blocks in its own 30-slot ring, from which the voice
// playback thread plays the current channel; every block also goes to the channel window, which
// records it while the channel records. CVoiceSendConnection connects to the server's
// voice-receive port and carries the microphone blocks the voice send thread builds.
#pragma once

#include <atomic>

#include "net/audio_codec.h"
#include "net/connection.h"
#include "net/protocol.h"

// The auto-reset event that wakes the voice playback thread; the application creates it, each
// voice-receive connection holds a reference of its own.
constexpr char kAudioDecodeEventName[] = "VURO2_AUDIO_DEC_THREAD_EVENT";

// What the voice-receive connection needs of its channel window beyond the channel index.
class VoiceRecvConnectionOwner {
 public:
  virtual ~VoiceRecvConnectionOwner() = default;
  // Every block stored or offered for playback, on the receive thread: the 1032-byte audio block
  // (both channel headers and the ADPCM data), the packet's time stamp (the server's block count)
  // and the PES clock of the block (45 kHz). The window writes it into its recording.
  virtual void OnVoiceBlock(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) {
    (void)block, (void)length, (void)sequence, (void)clock;
  }
};

// What both voice connections share: the voice frame loop over the receive buffer and the idle
// rule.
class CVoiceConnection : public CConnection, protected FrameSink {
 public:
  // The frame loop over a receive buffer, as the receive thread runs it once data has arrived.
  void ReadFrames(BYTE* buffer, int* fill) { ReadVoiceFrames(buffer, fill, *this, m_takesMedia); }

 protected:
  // takesMedia: the connection reads media packets (voice receive); else they are skipped.
  explicit CVoiceConnection(bool takesMedia) : m_takesMedia(takesMedia) {}
  void OnReceive(BYTE* buffer, int* fill, BOOL hasData) override;
  virtual void QueueReply(const BYTE* code, const BYTE* body, int length) = 0;

 private:
  bool IsReading() override { return IsActive() != 0; }
  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override { QueueReply(code, body, length); }

  const bool m_takesMedia;
  BYTE m_idleStamp = 0;
};

class CVoiceRecvConnection : public CVoiceConnection {
 public:
  CVoiceRecvConnection();
  ~CVoiceRecvConnection() override;

  // Writes one TextFrame and sends it whole: 1 when every byte went out, else 0.
  int SendCommand(const char* code, const BYTE* body, int length);
  // "LGN" with the login body; nothing when either text has 20 characters or more.
  void SendLogin(const char* userId, const char* password, const void* key);
  // "LGF" with the channel's 4-byte login key.
  void SendLogoff(const void* key);
  // "LGF" with an empty body, then the base close.
  int Close() override;

  // The receive ring: VOICE_RING_SLOTS slots, kept across reconnects. The playback thread takes
  // the filled slots in order and frees them.
  VoiceSlot* Ring() { return m_ring; }
  DWORD WriteIndex() const { return m_writeIndex.load(); }
  DWORD LastPesTimestamp() const { return m_lastPesTimestamp.load(); }

  // One whole MEDIA_PACKET_SIZE packet into the ring (receive thread; tests call it directly).
  // Only a whole VoicePacket whose step indexes are 0-88 is a block: anything else is dropped.
  void HandleMediaPacket(const BYTE* packet);

 protected:
  void OnStatus(ConnectionState state) override;
  void QueueReply(const BYTE* code, const BYTE* body, int length) override;

 private:
  void OnMediaPacket(const BYTE* packet) override { HandleMediaPacket(packet); }

  VoiceSlot* m_ring = nullptr;
  std::atomic<DWORD> m_writeIndex{0};
  std::atomic<DWORD> m_lastPesTimestamp{0};
  HANDLE m_decodeEvent = nullptr;
};

class CVoiceSendConnection : public CVoiceConnection {
 public:
  CVoiceSendConnection();
  ~CVoiceSendConnection() override;

  // Writes one TypedTextFrame and sends it whole: 1 when every byte went out, else 0.
  int SendCommand(const char* code, const BYTE* body, int length);
  void SendLogin(const char* userId, const char* password, const void* key);
  // "LGF" with the channel's 4-byte login key. No media follows it until the next login.
  void SendLogoff(const void* key);
  // "LGF" with an empty body, then the base close.
  int Close() override;
  // One voice MediaPacket (MEDIA_PACKET_SIZE bytes), sent whole and never between the bytes of
  // another frame, or dropped when the socket cannot take it now (SendOrDrop): the send's result,
  // or 0 when the connection is not logged in (before its "LGS", after a logoff).
  int SendVoicePacket(const BYTE* packet);

 protected:
  void OnStatus(ConnectionState state) override;
  void QueueReply(const BYTE* code, const BYTE* body, int length) override;

 private:
  // Text frames and the logoff go out under the media lock.
  int SendTextLocked(const char* code, const BYTE* body, int length, bool endsMedia);

  // Held around every send of this connection, with the media gate: the voice send thread and the
  // UI thread (the logoff) send on it at once. Sends under it never wait (the voice block's pause
  // comes before it is taken), so neither does a thread for it.
  CRITICAL_SECTION m_mediaLock;
  bool m_mediaOpen = false;  // between the server's "LGS" and the logoff
};
