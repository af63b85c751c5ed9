// ChannelVideo: one channel's live video as its threads share it: the three decoded-picture slots
// and the list of those ready to draw, the channel's drawing event, the decoder-change keys, the
// display's pixel format, the motion status of the last frame and the decoder's refusal of the
// stream, and the display thread's loop. The channel window owns it; the decode thread fills it and
// the display thread draws from it, both through the owner interfaces below, not through the
// window. No Qt here.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "common/locked_list.h"
#include "net/channel_config.h"
#include "net/video_connection.h"
#include "platform/core/pixels.h"
#include "platform/core/sync.h"
#include "video/frame_header.h"

// One decoded picture at most 720 x 576 x 4 bytes.
constexpr int PICTURE_BUFFER_SIZE = 720 * 576 * 4;
constexpr int PICTURE_SLOT_COUNT = 3;

// A slot's picture as the decoder leaves it for a display that converts pictures itself, at the
// size its pane shows them: the 4:2:0 planes, top-down, Y (width x height), then V, then U (each
// width / 2 x height / 2), as the decoder's planar output writes them.
constexpr PixelCode PIXEL_PLANES_420 = static_cast<PixelCode>(3);
// The bytes of a picture of width x height in a slot's pixel code.
constexpr size_t PictureBytes(PixelCode code, int width, int height) {
  return code == PIXEL_PLANES_420 ? size_t(width) * size_t(height) * 3 / 2
                                  : size_t(width) * size_t(height) * size_t(PixelCodeBytes(code));
}
// The planes of a picture made into the display's pixels (XRGB32 or 5-6-5), rows bottom-up, as
// the decoder's own output in those pixels has them (the same converters: the same pixels).
// False for another pixel code.
bool ConvertPlanesToPixels(const BYTE* planes, int width, int height, PixelCode code, BYTE* out);

// One decoded picture of a channel waiting for its display thread.
struct PictureSlot {
  BYTE* picture = nullptr;  // PICTURE_BUFFER_SIZE bytes, rows in the decoder's order (bottom-up)
  int formatIndex = 0;
  PixelCode pixelCode = PIXEL_NONE;
  int reserved1 = 0;
  int reserved2 = 0;
  // The picture's own size: rows of width pixels, height of them. The format's size but for an
  // MPEG-4 stream of another size, which is shown at its own.
  int width = 0;
  int height = 0;
  DWORD timeStamp = 0;  // the frame's packet time stamp, carried to the presentation
  unsigned epoch = 0;   // the channel's picture epoch when the decoder claimed the slot
  // 1 from the decode thread's claim until the display thread has drawn the picture.
  std::atomic<int> ready{0};
};
using CLockedIntList = CLockedList<int>;

// A zero-filled block of n bytes whose pages the system provides only when touched, retried every
// 50 ms until it succeeds; released with FreeZeroed.
BYTE* AllocateZeroed(size_t n);
void FreeZeroed(BYTE* p);

// What the decode thread needs of the channel beyond its video: the frames its video connection
// has gathered, the server's settings that steer decoding (and the video standard it learns), and
// whether the channel's control connection is closing. The channel window implements it.
class VideoDecodeOwner {
 public:
  virtual ~VideoDecodeOwner() = default;
  // FRAME_SLOT_COUNT slots of the channel's video connection.
  virtual FrameSlot* FrameSlots() = 0;
  virtual ChannelConfig& Config() = 0;
  virtual bool IsClosing() = 0;
};

// What the display thread needs of the channel beyond its video: whether its video connection is
// in use and its pane shown, the drawing of a picture or of the refusal, and the pane's repaint.
// The channel window implements it.
class VideoDisplayOwner {
 public:
  virtual ~VideoDisplayOwner() = default;
  virtual bool IsVideoActive() = 0;
  virtual bool IsVideoShown() = 0;
  // Draws the slot's picture. It may keep the slot's buffer and leave another of the same size in
  // its place (the window keeps the picture drawn as its last one).
  virtual void DrawPicture(PictureSlot& slot) = 0;
  // The decoder refuses the stream and no picture comes.
  virtual void DrawRefusal() = 0;
  // A repaint of the pane; idle: the video connection has gone, the pane's own painting takes over.
  virtual void RepaintPane(bool idle) = 0;
};

// The name of channel %d's drawing event, which wakes its display thread.
constexpr char kDrawingEventNameFormat[] = "VURO2_DRAWING_IMAGE_THREAD_EVENT_%d";

class ChannelVideo {
 public:
  explicit ChannelVideo(VideoDecodeOwner& decodeOwner);
  ~ChannelVideo();
  ChannelVideo(const ChannelVideo&) = delete;
  ChannelVideo& operator=(const ChannelVideo&) = delete;

  VideoDecodeOwner& DecodeOwner() { return m_decodeOwner; }

  // The channel's drawing event (kDrawingEventNameFormat), opened once a channel
  // index is known; signalled by a hand-over and by a change of the refusal.
  void OpenDrawingEvent(int channel);
  HANDLE DrawingEvent() const { return m_drawingEvent; }
  void WakeDisplay();

  // The picture slots' hand-over. Decode thread: the first free slot claimed (-1 when all are
  // busy), then handed over to the display thread or dropped. Display thread: the oldest picture
  // handed over, taken off the ready list in one step (-1 when none); it gives the slot back by
  // clearing its ready flag once drawn.
  int ClaimPictureSlot();
  bool AnyPictureSlotFree() const;
  // The picture's size is the format's unless given.
  void HandOverPicture(int index, int formatIndex, PixelCode pixelCode, DWORD stamp, int width = 0, int height = 0);
  void DropPicture(int index);
  int TakeReadyPicture();
  // The decoded pictures are gone (the video connection closed): the pictures waiting to be drawn
  // are taken back and zeroed, one still being decoded is dropped as it is handed over, and the
  // refusal ends.
  void ClearPictureSlots();

  // The channel's display thread: it waits for pictures, draws each through its owner and paces
  // itself to about 30 a second, until asked to stop. Start waits for a thread still ending.
  int StartDisplayThread(VideoDisplayOwner& owner);
  // Sets the stop flag and wakes the thread without waiting, so many threads can end together.
  void AskDisplayThreadToStop();
  // 0 without a thread; else the stop flag, the wake-up and a wait until the thread has ended.
  int StopDisplayThread();
  ThreadHandleVar m_hDisplayThread{INVALID_HANDLE_VALUE};
  std::atomic<int> m_displayRunning{1};

  // Decode thread: the result of the decoder's open or decode of the stream. A refusal (anything
  // but a picture or no picture) is kept to be shown on the pane and a picture ends it; a change
  // wakes the display thread.
  void NoteDecoderResult(int result);

  // The display's pixels (RGB565 or XRGB32), set at the window's creation before any thread.
  PixelCode m_pixelCode = PIXEL_NONE;
  // The display converts MPEG-4 pictures itself, at the size its pane shows them: the decode
  // thread hands over the decoder's planes (PIXEL_PLANES_420) rather than the whole picture in
  // the display's pixels, but for a channel whose motion overlay is drawn into the picture.
  std::atomic<int> m_planesWanted{0};
  // The decoder-change keys: the picture format of the decoder instance, and the stream tag and
  // I-reference flag of its last initialisation.
  std::atomic<int> m_formatIndex{1};
  DWORD m_decoderStreamTag = 0;
  int m_decoderStreamOption = 0;
  SharedValue<MotionStatusBlock> m_motionStatus;  // of the last frame that carried one
  std::atomic<int> m_motionDetectionOn{0};
  // The decoder's result code for the stream it refused; 0 while the stream decodes.
  std::atomic<int> m_decoderRefusal{0};
  PictureSlot m_pictureSlots[PICTURE_SLOT_COUNT];
  CLockedIntList m_readySlots;  // filled picture slots, oldest first

 private:
  void DisplayThread(VideoDisplayOwner& owner);

  VideoDecodeOwner& m_decodeOwner;
  HANDLE m_drawingEvent = nullptr;
  // Claims, hand-overs and clearing of the picture slots; the epoch counts the clearings.
  std::mutex m_pictureLock;
  unsigned m_pictureEpoch = 0;
};
