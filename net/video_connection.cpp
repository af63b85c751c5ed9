#include "net/video_connection.h"

#include <cstring>
#include <new>

#include "platform/core/wait.h"
#include "common/messages.h"

CLockedFrameQueue g_FrameQueue;

namespace {

// More text frames than this in a row without a media packet close the connection.
constexpr WORD kTextFrameLimit = 100;

}  // namespace

CVideoConnection::CVideoConnection() {
  m_kind = KIND_VIDEO;
  for (;;) {
    m_frameSlots = new (std::nothrow) FrameSlot[FRAME_SLOT_COUNT]();
    if (m_frameSlots) break;
    WaitMilliseconds(50);
  }
  m_decodeEvent = CreateEvent(nullptr, FALSE, FALSE, kVideoDecodeEventName);
}

CVideoConnection::~CVideoConnection() {
  ShutDown();
  delete[] m_frameSlots;
  m_frameSlots = nullptr;
  if (m_decodeEvent) CloseHandle(m_decodeEvent);
}

int CVideoConnection::SendCommand(const char* code, const BYTE* body, int length) {
  return SendTextFrame(code, body, length, false);
}

void CVideoConnection::SendLogin(const char* userId, const char* password, const void* key) {
  SendLoginFrame(userId, password, key, false);
}

void CVideoConnection::SendLogoff(const void* key) { SendCommand("LGF", static_cast<const BYTE*>(key), 4); }

int CVideoConnection::Close() {
  SendCommand("LGF", nullptr, 0);
  return CConnection::Close();
}

void CVideoConnection::OnStatus(ConnectionState state) {
  if (state == CONN_CLOSED && !m_deliveryOff.load())
    if (VideoConnectionOwner* owner = VideoOwner()) owner->OnVideoConnectionEnded(*this);
  PostStatus(UM_VIDEO_STATE, state);
}

void CVideoConnection::QueueReply(const BYTE* code, const BYTE* body, int length) {
  // The acceptance comes before the session's first media packet: the reassembly starts afresh
  // here, in stream order. By the time the dispatcher gets to the reply the first frame may be
  // half gathered, and a reset then would lose it and every frame up to the next key frame.
  if (CommandCode::FromBytes(code) == CMD_LGS) ResetReassembly();
  QueueReplyAs(KIND_VIDEO, UM_VIDEO_REPLY, code, body, length);
}

void CVideoConnection::OnReceive(BYTE* buffer, int* fill, BOOL hasData) {
  CSectionLock lock(&m_bufferLock);
  if (!WaitForOwnerDialog()) return;
  if (!hasData) {
    ApplyIdleRule(&m_idleStamp);
    return;
  }
  m_idleStamp = 0;
  ReadVideoFrames(buffer, fill, *this);
}

void CVideoConnection::ReadFrames(BYTE* buffer, int* fill) {
  CSectionLock lock(&m_bufferLock);
  ReadVideoFrames(buffer, fill, *this);
}

void CVideoConnection::OnFramePassed() {
  WORD before = m_textFrameCount;
  m_textFrameCount = WORD(before + 1);
  if (before > kTextFrameLimit) {
    m_textFrameCount = 0;
    Close();
  }
}

void CVideoConnection::OnMediaPacket(const BYTE* packet) {
  m_textFrameCount = 0;
  HandleMediaPacket(packet);
}

VideoConnectionOwner* CVideoConnection::VideoOwner() const {
  return dynamic_cast<VideoConnectionOwner*>(OwnerWindow());
}

void CVideoConnection::ResetReassembly() {
  CSectionLock lock(&m_bufferLock);
  m_waitingForKeyFrame = 0;
  m_displayWaitsForKey = 0;
  m_expectedChunk = 0;
  m_gatheredBytes = 0;
  m_currentSlot = 0;
}

int CVideoConnection::AcquireFrameSlot(int* slot) {
  for (int i = 0; i < FRAME_SLOT_COUNT; ++i) {
    DWORD expected = 0;
    if (m_frameSlots[i].inUse.compare_exchange_strong(expected, 1)) {
      *slot = i;
      return 1;
    }
  }
  return 0;
}

void CVideoConnection::ReleaseFrameSlots() {
  // Only a slot whose entry is still queued is free to take back, together with its entry, in
  // one step under the queue's lock. A slot the decode thread has taken is read until it gives it
  // back, and one the receive thread is filling is queued by it in a moment.
  const DWORD channel = ChannelIndex();
  g_FrameQueue.RemoveIf([&](const FrameQueueEntry& e) {
    if (e.channel != channel || e.slot >= DWORD(FRAME_SLOT_COUNT)) return false;
    FrameSlot& s = m_frameSlots[e.slot];
    s.size = 0;
    s.inUse.store(0);
    return true;
  });
}

void CVideoConnection::ZeroFrameSlots() {
  for (int i = 0; i < FRAME_SLOT_COUNT; ++i) {
    FrameSlot& s = m_frameSlots[i];
    s.inUse.store(0);
    s.streamTag = 0;
    s.size = 0;
    s.mpeg4 = 0;
    std::memset(s.data, 0, sizeof s.data);
  }
}

void CVideoConnection::OnFrameComplete(int key, int mpeg4, DWORD timeStamp) {
  if (VideoConnectionOwner* owner = VideoOwner()) owner->OnVideoFrameComplete(*this, key, mpeg4, timeStamp);
}

void CVideoConnection::DropPacket(bool waitForKey) {
  m_expectedChunk = 0;
  m_gatheredBytes = 0;
  if (waitForKey) m_waitingForKeyFrame = 1;
}

bool CVideoConnection::Gather(const BYTE* packet, BYTE* frameBuffer, DWORD chunkIndex, DWORD chunkLength,
                              DWORD totalSize, bool* broken) {
  *broken = false;
  // The frame must fit the buffer: a non-final chunk copies its whole 1400-byte payload, so that is
  // what has to fit at its place, whatever length it claims.
  if (chunkLength > DWORD(MEDIA_PAYLOAD_SIZE) || totalSize > DWORD(FRAME_BUFFER_SIZE)) {
    *broken = true;
    return false;
  }
  DWORD offset = chunkIndex * DWORD(MEDIA_PAYLOAD_SIZE);
  DWORD gathered = m_gatheredBytes + chunkLength;
  bool last = gathered == totalSize;
  DWORD copy = last ? chunkLength : DWORD(MEDIA_PAYLOAD_SIZE);
  if (offset > DWORD(FRAME_BUFFER_SIZE) || copy > DWORD(FRAME_BUFFER_SIZE) - offset) {
    *broken = true;
    return false;
  }
  m_gatheredBytes = gathered;
  std::memcpy(frameBuffer + offset, packet + MEDIA_PAYLOAD_OFFSET, copy);
  if (!last) m_expectedChunk = m_expectedChunk + 1;
  return last;
}

void CVideoConnection::HandleMediaPacket(const BYTE* packet) {
  BYTE type = packet[MEDIA_PAYLOAD_TYPE_OFFSET];
  if (type != MEDIA_JPEG && type != MEDIA_MPEG4) return;
  bool mpeg4 = type == MEDIA_MPEG4;
  DWORD chunkIndex = ReadU16LE(packet + MEDIA_CHUNK_INDEX_OFFSET);
  DWORD chunkLength = ReadU16LE(packet + MEDIA_CHUNK_LENGTH_OFFSET);
  DWORD totalSize = ReadU32LE(packet + MEDIA_TOTAL_SIZE_OFFSET);
  DWORD sequence = ReadU16LE(packet + MEDIA_SEQUENCE_OFFSET);
  WORD kind = ReadU16LE(packet + MEDIA_FRAME_KIND_OFFSET);
  bool outOfPlace = chunkIndex != m_expectedChunk;

  VideoConnectionOwner* owner = VideoOwner();
  BYTE* frameBuffer = owner ? owner->FrameBuffer() : nullptr;
  if (!frameBuffer) {
    DropPacket(mpeg4);
    return;
  }

  int key;
  if (!mpeg4) {
    if (outOfPlace || kind != 0) {
      DropPacket(false);
      return;
    }
    key = 1;
  } else if (m_waitingForKeyFrame || kind == 0) {
    if (outOfPlace || kind != 0) {
      DropPacket(false);
      return;
    }
    key = 1;
  } else {
    if (outOfPlace || sequence != m_expectedSequence) {
      DropPacket(true);
      return;
    }
    key = 0;
  }

  bool broken;
  bool complete = Gather(packet, frameBuffer, chunkIndex, chunkLength, totalSize, &broken);
  if (broken) {
    DropPacket(mpeg4);
    return;
  }
  if (complete) CompleteFrame(packet, frameBuffer, key, mpeg4 ? 1 : 0);
}

void CVideoConnection::CompleteFrame(const BYTE* packet, BYTE* frameBuffer, int key, int mpeg4) {
  OnFrameComplete(key, mpeg4, ReadU32LE(packet + MEDIA_TIMESTAMP_OFFSET));

  // The stream stays in step whether or not the frame is shown: the recording takes every frame.
  DWORD sequence = ReadU16LE(packet + MEDIA_SEQUENCE_OFFSET);
  if (key) {
    m_expectedSequence = sequence + 1;
    if (mpeg4) m_waitingForKeyFrame = m_displayWaitsForKey = 0;
  } else {
    m_expectedSequence = m_expectedSequence + 1;
  }

  int slot;
  BYTE channel = ChannelIndex();
  if (channel >= 16 || (mpeg4 && m_displayWaitsForKey) || !AcquireFrameSlot(&slot)) {
    // Not shown; the predicted frames after it could not be decoded either, so the display takes
    // the stream again at its next key frame (the recording hook has every one of them).
    if (mpeg4) m_displayWaitsForKey = 1;
    m_gatheredBytes = 0;
    m_expectedChunk = 0;
    return;
  }
  m_currentSlot = DWORD(slot);
  FrameSlot& s = m_frameSlots[slot];
  DWORD size = m_gatheredBytes;
  s.size = size;
  s.mpeg4 = DWORD(mpeg4);
  std::memcpy(s.data, frameBuffer, size);
  s.streamTag = ReadU16LE(packet + MEDIA_STREAM_TAG_OFFSET);
  s.timeStamp = ReadU32LE(packet + MEDIA_TIMESTAMP_OFFSET);

  g_FrameQueue.AddTail(FrameQueueEntry{channel, DWORD(slot)});
  if (m_decodeEvent) SetEvent(m_decodeEvent);
  m_gatheredBytes = 0;
  m_expectedChunk = 0;
}
