#include "net/voice_connections.h"

#include <cstring>

#include "common/messages.h"
#include "platform/core/wait.h"

namespace {

// Where a VoicePacket's audio block starts: behind the PES header (9 bytes and its header data)
// and the 24 filler bytes.
int AudioBlockOffset(const BYTE* voicePacket) { return 9 + voicePacket[8] + VOICE_FILLER_SIZE; }

}  // namespace

void CVoiceConnection::OnReceive(BYTE* buffer, int* fill, BOOL hasData) {
  if (!WaitForOwnerDialog()) return;
  if (!hasData) {
    ApplyIdleRule(&m_idleStamp);
    return;
  }
  m_idleStamp = 0;
  ReadFrames(buffer, fill);
}

// ---- Voice receive ----

CVoiceRecvConnection::CVoiceRecvConnection() : CVoiceConnection(true) {
  m_kind = KIND_VOICE_RECV;
  m_ring = reinterpret_cast<VoiceSlot*>(AllocateRetrying(sizeof(VoiceSlot) * VOICE_RING_SLOTS));
  m_decodeEvent = CreateEvent(nullptr, FALSE, FALSE, kAudioDecodeEventName);
}

CVoiceRecvConnection::~CVoiceRecvConnection() {
  // The ring goes once no thread of the connection can write into it any more.
  ShutDown();
  delete[] reinterpret_cast<unsigned char*>(m_ring);
  m_ring = nullptr;
  if (m_decodeEvent) CloseHandle(m_decodeEvent);
}

int CVoiceRecvConnection::SendCommand(const char* code, const BYTE* body, int length) {
  return SendTextFrame(code, body, length, false);
}

void CVoiceRecvConnection::SendLogin(const char* userId, const char* password, const void* key) {
  SendLoginFrame(userId, password, key, false);
}

void CVoiceRecvConnection::SendLogoff(const void* key) { SendCommand("LGF", static_cast<const BYTE*>(key), 4); }

int CVoiceRecvConnection::Close() {
  SendCommand("LGF", nullptr, 0);
  return CConnection::Close();
}

void CVoiceRecvConnection::OnStatus(ConnectionState state) { PostStatus(UM_VOICE_RECV_STATE, state); }

void CVoiceRecvConnection::QueueReply(const BYTE* code, const BYTE* body, int length) {
  QueueReplyAs(KIND_VOICE_RECV, UM_VOICE_RECV_REPLY, code, body, length);
}

void CVoiceRecvConnection::HandleMediaPacket(const BYTE* packet) {
  const DWORD total = ReadU32LE(packet + MEDIA_TOTAL_SIZE_OFFSET);
  const BYTE* voice = packet + MEDIA_PAYLOAD_OFFSET;
  // The sizes come from the network: only a whole VoicePacket with its block where the layout puts
  // it is copied, and a block whose states the decoder cannot take is not kept either.
  AdpcmState left, right;
  if (total != DWORD(VOICE_PACKET_SIZE) || AudioBlockOffset(voice) != VOICE_STATE_OFFSET ||
      !ReadVoiceStates(voice, &left, &right))
    return;
  DWORD pes = 0;
  GetPesTimestamp(voice, &pes);
  m_lastPesTimestamp.store(pes);

  // A slot the playback thread has not taken yet stays as it is; this block is then not kept.
  const DWORD w = m_writeIndex.load();
  VoiceSlot& slot = m_ring[w];
  if (!IsSlotFilled(slot)) {
    slot.length = total;
    std::memcpy(slot.data, voice, total);
    MarkSlotFilled(slot);
    m_writeIndex.store((w + 1) % VOICE_RING_SLOTS);
  }
  // Only now: a playback thread woken by the signal finds the block it was woken for.
  if (m_decodeEvent) SetEvent(m_decodeEvent);

  if (auto* owner = dynamic_cast<VoiceRecvConnectionOwner*>(OwnerWindow()))
    owner->OnVoiceBlock(voice + VOICE_STATE_OFFSET, total - VOICE_STATE_OFFSET,
                        ReadU32LE(packet + MEDIA_TIMESTAMP_OFFSET), pes);
}

// ---- Voice send ----

CVoiceSendConnection::CVoiceSendConnection() : CVoiceConnection(false) {
  m_kind = KIND_VOICE_SEND;
  InitializeCriticalSection(&m_mediaLock);
}

CVoiceSendConnection::~CVoiceSendConnection() {
  ShutDown();
  DeleteCriticalSection(&m_mediaLock);
}

int CVoiceSendConnection::SendTextLocked(const char* code, const BYTE* body, int length, bool endsMedia) {
  CSectionLock lock(&m_mediaLock);
  if (endsMedia) m_mediaOpen = false;
  return SendTextFrame(code, body, length, true);
}

int CVoiceSendConnection::SendCommand(const char* code, const BYTE* body, int length) {
  return SendTextLocked(code, body, length, false);
}

void CVoiceSendConnection::SendLogin(const char* userId, const char* password, const void* key) {
  CSectionLock lock(&m_mediaLock);
  SendLoginFrame(userId, password, key, true);
}

void CVoiceSendConnection::SendLogoff(const void* key) {
  SendTextLocked("LGF", static_cast<const BYTE*>(key), 4, true);
}

int CVoiceSendConnection::Close() {
  SendTextLocked("LGF", nullptr, 0, true);
  return CConnection::Close();
}

int CVoiceSendConnection::SendVoicePacket(const BYTE* packet) {
  PauseBeforeSending();
  CSectionLock lock(&m_mediaLock);
  if (!m_mediaOpen) return 0;
  // A block the socket cannot take now would only come late; the talk goes on with the next.
  return SendOrDrop(packet, MEDIA_PACKET_SIZE);
}

void CVoiceSendConnection::OnStatus(ConnectionState state) {
  if (state == CONN_CONNECTING) {
    // A new session carries no media before its own login.
    CSectionLock lock(&m_mediaLock);
    m_mediaOpen = false;
  }
  PostStatus(UM_VOICE_SEND_STATE, state);
}

void CVoiceSendConnection::QueueReply(const BYTE* code, const BYTE* body, int length) {
  // The gate follows the login as the server states it, in stream order.
  const CommandCode c = CommandCode::FromBytes(code);
  if (c == CMD_LGS || c == CMD_CLS || c == CMD_LGW) {
    CSectionLock lock(&m_mediaLock);
    m_mediaOpen = c == CMD_LGS;
  }
  QueueReplyAs(KIND_VOICE_SEND, UM_VOICE_SEND_REPLY, code, body, length);
}
