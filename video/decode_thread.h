// The video decode thread: one thread for all sixteen channels. It takes the frames the video
// connections queue on g_FrameQueue, inspects their headers, keeps one MPEG-4 decoder instance per
// channel, decodes MPEG-4 or JPEG, and hands each picture to the channel's display thread through
// one of the three picture slots of the channel's video. It knows the channels only through their
// ChannelVideo and its owner: no window, no Qt.
#pragma once

#include <atomic>

#include "decoder/mpeg4_decoder.h"
#include "net/video_connection.h"
#include "platform/core/sync.h"
#include "platform/core/window_messages.h"
#include "common/locked_list.h"
#include "video/channel_video.h"
#include "video/frame_header.h"

constexpr int kDecodeChannels = 16;

class CVideoDecodeThread {
 public:
  CVideoDecodeThread();
  ~CVideoDecodeThread();
  CVideoDecodeThread(const CVideoDecodeThread&) = delete;
  CVideoDecodeThread& operator=(const CVideoDecodeThread&) = delete;

  // The channels' video (index = channel), the named decoder mutex and the main dialog, which gets
  // UM_VIDEO_INFO_TICK. Set before the thread starts.
  void SetChannel(int channel, ChannelVideo* video) { m_channels[channel] = video; }
  void SetDecoderMutex(HANDLE mutex) { m_decoderMutex = mutex; }
  void SetMainWindow(HWND window) { m_mainWnd = window; }

  // 1 when the thread was started.
  int StartVideoDecodeThread();
  // Stop flag, wake-up, and a wait until the thread has ended.
  void StopVideoDecodeThread();

  // The frame header of a channel's frame; the motion status block, when the frame carries one,
  // goes to the channel's video. For codec 4 the size query runs under "DECODER_MUTEX".
  int ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp,
                            int* fieldBits, int* width, int* height, int* hasMotion);
  void InitDecoder(int channel, int width, int height, PixelCode pixelCode, int streamOption);
  void DecodeMpeg4Frame(int channel, const BYTE* data, DWORD size, int formatIndex, PixelCode pixelCode, int zero);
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
  // The thread's pauses so far (tests).
  int Pauses() const { return m_pauses; }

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
  void DecodeMpeg4Entry(int channel, ChannelVideo& v, FrameSlot& slot);
  void DecodeJpegEntry(int channel, ChannelVideo& v, FrameSlot& slot);
  // At most one UM_VIDEO_INFO_TICK per second per kind.
  void MotionTick(int channel, ChannelVideo& v, int hasMotion, int* lastSecond);
  void Lock();
  void Unlock();

  ChannelVideo* m_channels[kDecodeChannels] = {};
  ChannelDecoder m_decoders[kDecodeChannels];
  DecoderBufferSizes m_bufferSizes{};
  HANDLE m_decoderMutex = nullptr;
  HANDLE m_decodeEvent = nullptr;
  HWND m_mainWnd = nullptr;
  int m_lastMpeg4Second = -1;
  int m_lastJpegSecond = -1;
  BYTE* m_jpegCopy = nullptr;  // a private copy of the JPEG frame, so its slot is free at once
  DWORD m_frameStamp = 0;      // time stamp of the frame being decoded
  std::atomic<int> m_pauses{0};
};
