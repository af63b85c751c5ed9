// CVideoConnection: one channel's video. It logs in with the control connection's key, queues the
// server's typed text frames for the video dispatcher, and reassembles the 1400-byte chunks of the
// media packets into whole frames, which it hands to the recording hook and, through one of its
// three frame slots and g_FrameQueue, to the video decode thread.
#pragma once

#include <atomic>

#include "net/connection.h"
#include "net/protocol.h"
#include "common/locked_list.h"

// The channel window's frame buffer, where a frame is assembled in place; nothing larger is held.
constexpr int FRAME_BUFFER_SIZE = 131072;
constexpr int FRAME_SLOT_COUNT = 3;

// One compressed frame held by a video connection until the decode thread takes it.
struct FrameSlot {
  // Set by the connection before the slot is queued, cleared by the decode thread once it has
  // copied the frame: the only hand-over between the two threads. A slot whose entry is still
  // queued may also be taken back with its entry (ReleaseFrameSlots).
  std::atomic<DWORD> inUse{0};
  DWORD streamTag = 0;  // stream tag of the frame's last packet
  DWORD size = 0;       // frame bytes in data
  DWORD mpeg4 = 0;      // 1 MPEG-4, 0 JPEG
  DWORD timeStamp = 0;  // time stamp of the frame's last packet
  BYTE data[FRAME_BUFFER_SIZE];
};

// A (channel, slot) pair on its way to the decode thread.
struct FrameQueueEntry {
  DWORD channel = 0;
  DWORD slot = 0;
};
using CLockedFrameQueue = CLockedList<FrameQueueEntry>;

// The one queue from the sixteen video connections to the decode thread.
extern CLockedFrameQueue g_FrameQueue;

// The name of the auto-reset event that wakes the decode thread; the application creates it, each
// video connection holds a reference of its own.
constexpr char kVideoDecodeEventName[] = "VURO2_VIDEO_DEC_THREAD_EVENT";

class CVideoConnection;

// What the video connection needs of its channel window beyond the channel index: the frame buffer
// and the recording hook. The window implements it next to ConnectionOwner.
class VideoConnectionOwner {
 public:
  virtual ~VideoConnectionOwner() = default;
  // FRAME_BUFFER_SIZE bytes, or null while the window has none (packets are then dropped).
  virtual BYTE* FrameBuffer() = 0;
  // The recording hook, called on the receive thread for every complete frame before a slot is
  // sought. The frame lies in FrameBuffer(), GatheredBytes() long.
  virtual void OnVideoFrameComplete(CVideoConnection& connection, int key, int mpeg4, DWORD timeStamp) {
    (void)connection, (void)key, (void)mpeg4, (void)timeStamp;
  }
  // The connection has closed (its close thread, after the receive thread has ended): no frame
  // follows until it connects again.
  virtual void OnVideoConnectionEnded(CVideoConnection& connection) { (void)connection; }
};

class CVideoConnection : public CConnection, private FrameSink {
 public:
  CVideoConnection();
  ~CVideoConnection() override;

  // Writes one TextFrame and sends it whole: 1 when every byte went out, else 0.
  int SendCommand(const char* code, const BYTE* body, int length);
  // "LGN" with the login body; nothing when either text has 20 characters or more.
  void SendLogin(const char* userId, const char* password, const void* key);
  // "LGF" with the channel's 4-byte login key.
  void SendLogoff(const void* key);
  // "LGF" with an empty body, then the base close.
  int Close() override;

  // The next media packet starts a new frame; the waiting for a key frame ends.
  void ResetReassembly();
  // Marks the first free slot in use: 1 and its index, or 0 when all three are busy.
  int AcquireFrameSlot(int* slot);
  // The recording hook, for every complete frame.
  void OnFrameComplete(int key, int mpeg4, DWORD timeStamp);
  FrameSlot* FrameSlots() { return m_frameSlots; }
  // The control connection was lost: the slots whose frames still wait in g_FrameQueue are free
  // again and their entries gone; a slot the decode thread has taken stays its own.
  void ReleaseFrameSlots();
  // Window creation, before any thread runs: all three slots free and zeroed.
  void ZeroFrameSlots();

  // One whole MEDIA_PACKET_SIZE packet into the reassembly (receive thread; tests call it directly).
  void HandleMediaPacket(const BYTE* packet);
  // The frame loop over a receive buffer, as the receive thread runs it once data has arrived.
  void ReadFrames(BYTE* buffer, int* fill);

  DWORD GatheredBytes() const { return m_gatheredBytes; }
  DWORD ExpectedChunk() const { return m_expectedChunk; }
  DWORD ExpectedSequence() const { return m_expectedSequence; }
  int WaitingForKeyFrame() const { return m_waitingForKeyFrame; }
  WORD TextFrameCount() const { return m_textFrameCount.load(); }

  // Kept and used by the recording hook.
  DWORD m_streamStamp = 0;
  int m_keyFrameGate = 0;

 protected:
  void OnStatus(ConnectionState state) override;
  void OnReceive(BYTE* buffer, int* fill, BOOL hasData) override;
  void QueueReply(const BYTE* code, const BYTE* body, int length);

 private:
  bool IsReading() override { return IsActive() != 0; }
  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override { QueueReply(code, body, length); }
  void OnMediaPacket(const BYTE* packet) override;
  void OnFramePassed() override;

  VideoConnectionOwner* VideoOwner() const;
  // Abandons the frame being gathered; an MPEG-4 stream then waits for its next key frame.
  void DropPacket(bool waitForKey);
  // Adds one chunk to the frame; true when it completed the frame.
  bool Gather(const BYTE* packet, BYTE* frameBuffer, DWORD chunkIndex, DWORD chunkLength, DWORD totalSize,
              bool* broken);
  void CompleteFrame(const BYTE* packet, BYTE* frameBuffer, int key, int mpeg4);

  BYTE m_idleStamp = 0;
  FrameSlot* m_frameSlots = nullptr;
  DWORD m_expectedChunk = 0;
  DWORD m_gatheredBytes = 0;
  DWORD m_currentSlot = 0;
  DWORD m_expectedSequence = 0;
  int m_waitingForKeyFrame = 1;
  // 1 from an MPEG-4 frame that found no free slot until the next key frame: the frames between
  // are reassembled for the recording hook but not queued for the decoder.
  int m_displayWaitsForKey = 0;
  std::atomic<WORD> m_textFrameCount{0};  // receive thread; read by tests
  HANDLE m_decodeEvent = nullptr;
};
