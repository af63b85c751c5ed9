// The video decode thread: one thread for all sixteen channels. It takes the frames the video
// connections queue on g_FrameQueue, inspects their headers, keeps one MPEG-4 decoder instance per
// channel, decodes MPEG-4 or JPEG, and hands each picture to the channel's display thread through
// one of the window's three picture slots.
#pragma once

#include <atomic>

#include "decoder/mpeg4_decoder.h"
#include "net/video_connection.h"
#include "platform/core/sync.h"
#include "platform/core/window_messages.h"
#include "common/locked_list.h"
#include "video/frame_header.h"

// One decoded picture at most 720 x 576 x 4 bytes.
constexpr int PICTURE_BUFFER_SIZE = 720 * 576 * 4;
constexpr int PICTURE_SLOT_COUNT = 3;
constexpr int kDecodeChannels = 16;

// One decoded picture of a channel window waiting for its display thread.
struct PictureSlot {
  BYTE* picture = nullptr;  // PICTURE_BUFFER_SIZE bytes, rows in the decoder's order (bottom-up)
  int formatIndex = 0;
  int pixelCode = 0;
  int reserved1 = 0;
  int reserved2 = 0;
  DWORD timeStamp = 0;  // the frame's packet time stamp, carried to the presentation
  unsigned epoch = 0;   // the channel's picture epoch when the decoder claimed the slot
  // 1 from the decode thread's claim until the display thread has drawn the picture.
  std::atomic<int> ready{0};
};
using CLockedIntList = CLockedList<int>;

// Bytes a pixel of a window pixel code takes: 4 -> 4, 5 -> 3, any other code 1-7 -> 2; else 0.
int PixelCodeBytes(int pixelCode);

// A zero-filled block of n bytes whose pages the system provides only when touched, retried every
// 50 ms until it succeeds; released with FreeZeroed.
BYTE* AllocateZeroed(size_t n);
void FreeZeroed(BYTE* p);

class CMPEG4Wnd;

class CVideoDecodeThread {
 public:
  CVideoDecodeThread();
  ~CVideoDecodeThread();
  CVideoDecodeThread(const CVideoDecodeThread&) = delete;
  CVideoDecodeThread& operator=(const CVideoDecodeThread&) = delete;

  // The channel windows (index = channel), the named decoder mutex and the main dialog, which gets
  // UM_VIDEO_INFO_TICK. Set before the thread starts.
  void SetChannel(int channel, CMPEG4Wnd* window) { m_windows[channel] = window; }
  void SetDecoderMutex(HANDLE mutex) { m_decoderMutex = mutex; }
  void SetMainWindow(HWND window) { m_mainWnd = window; }

  // 1 when the thread was started.
  int StartVideoDecodeThread();
  // Stop flag, wake-up, and a wait until the thread has ended.
  void StopVideoDecodeThread();

  // The frame header of a channel's frame; the motion status block, when the frame carries one,
  // goes to the window. For codec 4 the size query runs under "DECODER_MUTEX".
  int ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp,
                            int* fieldBits, int* width, int* height, int* hasMotion);
  void InitDecoder(int channel, int width, int height, int pixelCode, int streamOption);
  void DecodeMpeg4Frame(int channel, const BYTE* data, DWORD size, int formatIndex, int pixelCode, int zero);
  void FreeDecoderBuffers(int channel);
  // Shut-down: every channel's work buffers and picture buffer.
  void ReleaseDecoders();
  // Shut-down: the decoder's close, under the mutex.
  void CloseDecoder();

  // One queued frame, as the thread handles it (tests call it directly).
  void DecodeEntry(const FrameQueueEntry& entry);

  // The channel's decoder is open for its current stream (tests).
  bool IsInitialised(int channel) const { return m_decoders[channel].initialised != 0; }
  bool IsOpen(int channel) const { return m_decoders[channel].opened != 0; }
  int InitCount(int channel) const { return m_decoders[channel].inits; }

  ThreadHandleVar m_hThread{INVALID_HANDLE_VALUE};
  std::atomic<int> m_stop{0};

 private:
  struct ChannelDecoder {
    DecoderSetup setup{};
    BYTE* picture = nullptr;
    DecodeRequest request{};
    int initialised = 0;  // open for the stream the keys describe
    int opened = 0;       // the decoder accepted the last open
    int inits = 0;        // re-initialisations so far
    int decoded = 0;      // a picture came from the stream since the last open
  };

  void Run();
  void DecodeMpeg4Entry(int channel, CMPEG4Wnd& w, FrameSlot& slot);
  void DecodeJpegEntry(int channel, CMPEG4Wnd& w, FrameSlot& slot);
  // At most one UM_VIDEO_INFO_TICK per second per kind.
  void MotionTick(int channel, CMPEG4Wnd& w, int hasMotion, int* lastSecond);
  void Lock();
  void Unlock();

  CMPEG4Wnd* m_windows[kDecodeChannels] = {};
  ChannelDecoder m_decoders[kDecodeChannels];
  DecoderBufferSizes m_bufferSizes{};
  HANDLE m_decoderMutex = nullptr;
  HANDLE m_decodeEvent = nullptr;
  HWND m_mainWnd = nullptr;
  int m_lastMpeg4Second = -1;
  int m_lastJpegSecond = -1;
  BYTE* m_jpegCopy = nullptr;  // a private copy of the JPEG frame, so its slot is free at once
  DWORD m_lastTake = 0;        // tick of the last frame taken from the queue
  DWORD m_frameStamp = 0;      // time stamp of the frame being decoded
};
