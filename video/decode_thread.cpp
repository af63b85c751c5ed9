#include "video/decode_thread.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/core/wait.h"
#include "platform/jpeg/jpeg.h"
#include "common/messages.h"

namespace {

// A window's pixel code is the decoder's output format of the same pixels.
static_assert(int(PIXEL_YUY2) == OUTPUT_YUY2 && int(PIXEL_XRGB32) == OUTPUT_RGB32 && int(PIXEL_RGB24) == OUTPUT_RGB24 &&
              int(PIXEL_RGB555) == OUTPUT_RGB555 && int(PIXEL_RGB565) == OUTPUT_RGB565);

// The rest of a thread that has found nothing to decode.
constexpr DWORD kIdlePauseMs = 5;

int LocalSecond() { return COleDateTime::GetCurrentTime().GetSecond(); }

}  // namespace

CVideoDecodeThread::CVideoDecodeThread() {
  m_decodeEvent = CreateEvent(nullptr, FALSE, FALSE, kVideoDecodeEventName);
  m_jpegCopy = AllocateZeroed(FRAME_BUFFER_SIZE);
}

CVideoDecodeThread::~CVideoDecodeThread() {
  StopVideoDecodeThread();
  ReleaseDecoders();
  FreeZeroed(m_jpegCopy);
  if (m_decodeEvent) CloseHandle(m_decodeEvent);
}

void CVideoDecodeThread::Lock() {
  if (m_decoderMutex) WaitForSingleObject(m_decoderMutex, INFINITE);
}

void CVideoDecodeThread::Unlock() {
  if (m_decoderMutex) ReleaseMutex(m_decoderMutex);
}

int CVideoDecodeThread::StartVideoDecodeThread() {
  if (m_hThread.load() != INVALID_HANDLE_VALUE) {
    WaitForThreadExit(&m_hThread);
  }
  m_stop = 0;
  return StartThreadInto(m_hThread, [this] { Run(); }, THREAD_PRIORITY_ABOVE_NORMAL) ? 1 : 0;
}

void CVideoDecodeThread::StopVideoDecodeThread() {
  if (m_hThread.load() == INVALID_HANDLE_VALUE) return;
  m_stop = 1;
  if (m_decodeEvent) SetEvent(m_decodeEvent);
  WaitForThreadExit(&m_hThread);
}

void CVideoDecodeThread::Run() {
  SetCurrentThreadName("vuro-decode");
  while (!m_stop) {
    // Taken and removed in one step: a channel's release may take its entries back meanwhile.
    // Frames are taken in the order they arrived, one straight after the other, so every channel
    // gets its share however many are waiting.
    FrameQueueEntry e;
    if (g_FrameQueue.RemoveHead(&e)) {
      DecodeEntry(e);
      continue;
    }
    // Nothing to decode: a short rest lets a few frames gather before the thread sleeps until the
    // next one is queued.
    ++m_pauses;
    WaitMilliseconds(int(kIdlePauseMs));
    if (g_FrameQueue.m_count == 0 && !m_stop) WaitForSingleObject(m_decodeEvent, INFINITE);
  }
  // Frames still queued are given back to their connections, so none waits for a slot forever.
  FrameQueueEntry e;
  while (g_FrameQueue.RemoveHead(&e)) {
    if (e.channel < DWORD(kDecodeChannels) && e.slot < DWORD(FRAME_SLOT_COUNT) && m_channels[e.channel])
      m_channels[e.channel]->DecodeOwner().FrameSlots()[e.slot].inUse = 0;
  }
  EndOfThread(m_hThread);
}

void CVideoDecodeThread::DecodeEntry(const FrameQueueEntry& e) {
  if (e.channel >= DWORD(kDecodeChannels) || e.slot >= DWORD(FRAME_SLOT_COUNT)) return;
  ChannelVideo* v = m_channels[e.channel];
  if (!v) return;
  FrameSlot& slot = v->DecodeOwner().FrameSlots()[e.slot];
  if (slot.size > DWORD(FRAME_BUFFER_SIZE)) slot.size = 0;
  m_frameStamp = slot.timeStamp;
  // Every frame, JPEG as well as MPEG-4, says afresh whether it carries motion: a server that
  // stops attaching the block must not leave the last motion drawn, and its alarm raised, for the
  // frames that follow.
  v->m_motionStatus = MotionStatusBlock{};
  if (slot.mpeg4)
    DecodeMpeg4Entry(int(e.channel), *v, slot);
  else
    DecodeJpegEntry(int(e.channel), *v, slot);
}

int CVideoDecodeThread::ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length,
                                              DWORD* timeStamp, int* fieldBits, int* width, int* height,
                                              int* hasMotion) {
  FrameHeaderInfo info;
  MotionStatusBlock motion;
  Mpeg4SizeQuery query = [this](const BYTE* payload, int n, DWORD* size) {
    DecoderSizeQuery q{n, 0};
    Lock();
    int r = Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<BYTE*>(payload), &q);
    Unlock();
    *size = q.size;
    return r;
  };
  int result = ParseFrameHeader(codec, data, length, &info, &motion, query);
  if (info.hasMotion && channel >= 0 && channel < kDecodeChannels && m_channels[channel])
    m_channels[channel]->m_motionStatus = motion;
  if (timeStamp) *timeStamp = info.timeStamp;
  if (fieldBits) *fieldBits = info.fieldBits;
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (hasMotion) *hasMotion = info.hasMotion;
  return result;
}

void CVideoDecodeThread::MotionTick(int channel, ChannelVideo& v, int hasMotion, int* lastSecond) {
  if (!hasMotion || v.DecodeOwner().Config().motionMode != 1) return;
  int now = LocalSecond();
  if (now == *lastSecond) return;
  *lastSecond = now;
  if (m_mainWnd) PostMessage(m_mainWnd, UM_VIDEO_INFO_TICK, 1, LPARAM(channel));
}

void CVideoDecodeThread::DecodeMpeg4Entry(int channel, ChannelVideo& v, FrameSlot& slot) {
  ChannelDecoder& d = m_decoders[channel];
  ChannelConfig& config = v.DecodeOwner().Config();
  DWORD stamp;
  int fieldBits, width, height, hasMotion;
  Lock();
  int result = ParseVideoFrameHeader(channel, FRAME_CODEC_MPEG4, slot.data, slot.size, &stamp, &fieldBits, &width,
                                     &height, &hasMotion);
  MotionTick(channel, v, hasMotion, &m_lastMpeg4Second);
  if (result == FRAME_HEADER_SIZE) {
    // The decoder is opened at the stream's own size, which the picture keeps to the pane; one
    // it cannot hold it refuses, and the pane says so.
    int format = Mpeg4FormatIndex(height);
    config.videoStandard = BYTE(height == 480 || height == 240 ? 0 : 1);
    int option = config.pictureReference;
    // A new size of the same format (320 x 240 after 352 x 240) needs a new instance too.
    bool resized = width != d.setup.width || height != d.setup.height;
    if (!d.initialised || format != v.m_formatIndex || slot.streamTag != v.m_decoderStreamTag ||
        option != v.m_decoderStreamOption || resized) {
      v.m_decoderStreamTag = slot.streamTag;
      v.m_decoderStreamOption = option;
      v.m_formatIndex = format;
      d.initialised = 1;
      InitDecoder(channel, width, height, v.m_pixelCode, option);
    }
  }
  Unlock();

  if (slot.size > 0 && d.opened) DecodeMpeg4Frame(channel, slot.data, slot.size, v.m_formatIndex, v.m_pixelCode, 0);
  std::memset(slot.data, 0, slot.size);
  slot.size = 0;
  v.m_motionDetectionOn = config.motionMode == 1 ? 1 : 0;
  slot.inUse = 0;
}

void CVideoDecodeThread::DecodeJpegEntry(int channel, ChannelVideo& v, FrameSlot& slot) {
  // The next MPEG-4 frame of this channel opens its decoder afresh.
  m_decoders[channel].initialised = 0;
  DWORD size = slot.size;
  if (size == 0) {
    slot.inUse = 0;
    return;
  }
  std::memcpy(m_jpegCopy, slot.data, size);
  DWORD stamp;
  int fieldBits, width, height, hasMotion;
  ParseVideoFrameHeader(channel, FRAME_CODEC_JPEG, m_jpegCopy, size, &stamp, &fieldBits, &width, &height, &hasMotion);
  slot.inUse = 0;
  v.m_motionDetectionOn = v.DecodeOwner().Config().motionMode == 1 ? 1 : 0;
  MotionTick(channel, v, hasMotion, &m_lastJpegSecond);

  PixelCode pixelCode = v.m_pixelCode;
  if (pixelCode != PIXEL_RGB565 && pixelCode != PIXEL_XRGB32) return;
  // A picture that would find no free slot is not decoded at all.
  if (!v.AnyPictureSlotFree()) return;

  thread_local std::vector<uint8_t> bgr;
  int channels;
  size_t payload = FramePayloadOffset(m_jpegCopy, size);
  if (!DecodeJpeg(m_jpegCopy + payload, size - payload, bgr, width, height, channels) || channels != 3) return;
  int format = PictureFormatIndex(width, height);
  if (format < 0) return;
  if (v.DecodeOwner().IsClosing()) return;
  int index = v.ClaimPictureSlot();
  if (index < 0) return;
  if (!ConvertBgrPicture(bgr.data(), width, height, pixelCode, v.m_pictureSlots[index].picture, PICTURE_BUFFER_SIZE)) {
    v.DropPicture(index);
    return;
  }
  v.NoteDecoderResult(DECODER_OK);
  v.HandOverPicture(index, format, pixelCode, m_frameStamp);
}

void CVideoDecodeThread::FreeDecoderBuffers(int channel) {
  DecoderBuffers& b = m_decoders[channel].setup.buffers;
  FreeZeroed(b.frameA);
  FreeZeroed(b.frameB);
  FreeZeroed(b.display);
  FreeZeroed(static_cast<BYTE*>(b.state));
  FreeZeroed(static_cast<BYTE*>(b.tables));
  FreeZeroed(static_cast<BYTE*>(b.bitstream));
  b = DecoderBuffers{};
  m_decoders[channel].opened = 0;
}

void CVideoDecodeThread::InitDecoder(int channel, int width, int height, PixelCode pixelCode, int streamOption) {
  ChannelDecoder& d = m_decoders[channel];
  ++d.inits;
  if (d.setup.buffers.frameA || d.setup.buffers.state) FreeDecoderBuffers(channel);
  if (!d.picture) {
    WaitMilliseconds(5);
    d.picture = AllocateZeroed(PICTURE_BUFFER_SIZE);
  }
  d.setup.width = width;
  d.setup.height = height;
  // The decoder gives its planes; they are made into the display's pixels here, or by the display
  // thread at the size the pane shows them.
  (void)pixelCode;
  d.setup.outputFormat = OUTPUT_YV12;
  d.setup.reserved = 0;

  Lock();
  DecoderResult q = Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &d.setup, &m_bufferSizes);
  Unlock();
  d.opened = 0;
  d.decoded = 0;
  if (q != DECODER_OK) {
    // A size the decoder cannot hold: the pane names the refusal.
    if (m_channels[channel]) m_channels[channel]->NoteDecoderResult(q);
    return;
  }

  // Calloc gives every buffer zeroed, which the three records need and the others do not mind.
  DecoderBuffers& b = d.setup.buffers;
  b.frameA = AllocateZeroed(m_bufferSizes.frameA);
  b.frameB = AllocateZeroed(m_bufferSizes.frameB);
  b.display = AllocateZeroed(m_bufferSizes.display);
  b.state = AllocateZeroed(m_bufferSizes.state);
  b.tables = AllocateZeroed(m_bufferSizes.tables);
  b.bitstream = AllocateZeroed(m_bufferSizes.bitstream);

  int32_t option = streamOption;
  Lock();
  DecoderResult r = Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &d.setup, &option);
  Unlock();
  d.opened = r == DECODER_OK ? 1 : 0;
  d.decoded = 0;
  if (r != DECODER_OK && m_channels[channel]) m_channels[channel]->NoteDecoderResult(r);
  d.request = DecodeRequest{d.picture, nullptr, 0, 1, width};
}

void CVideoDecodeThread::DecodeMpeg4Frame(int channel, const BYTE* data, DWORD size, int formatIndex, PixelCode pixelCode,
                                          int zero) {
  (void)zero;
  ChannelDecoder& d = m_decoders[channel];
  ChannelVideo* v = m_channels[channel];
  if (!v || !d.opened || !d.picture) return;
  // With no free slot the picture is not shown: the frame is decoded for its successors only.
  // Otherwise the decoder writes straight into the slot when the display takes the planes, else
  // into the channel's picture, which is then made into the display's pixels in the slot.
  int index = v->ClaimPictureSlot();
  const bool planes = index >= 0 && v->m_planesWanted && v->DecodeOwner().Config().motionMode != 1;
  d.request.output = planes ? v->m_pictureSlots[index].picture : d.picture;
  d.request.input = data;
  d.request.inputLength = int32_t(size);
  d.request.render = index >= 0 ? 1 : 0;
  d.request.stride = d.setup.width;
  Lock();
  DecoderResult r = Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &d.request, &d.setup);
  Unlock();
  // A stream that has given pictures keeps its pane: a frame it refuses later (a B-picture among
  // the others, say) only loses that frame.
  if (r == DECODER_OK) d.decoded = 1;
  if (r == DECODER_OK || !d.decoded) v->NoteDecoderResult(r);
  if (r != DECODER_OK) {
    // Kept for a debugger. The pane keeps its last picture: a picture the decoder refused is not
    // handed on.
    char text[32];
    std::snprintf(text, sizeof text, "decoding error [%d]\n", int(r));
    (void)text;
    if (index >= 0) v->DropPicture(index);
    return;
  }
  if (index < 0) return;
  if (!planes && !ConvertPlanesToPixels(d.picture, d.setup.width, d.setup.height, pixelCode,
                                        v->m_pictureSlots[index].picture)) {
    v->DropPicture(index);
    return;
  }
  v->HandOverPicture(index, formatIndex, planes ? PIXEL_PLANES_420 : pixelCode, m_frameStamp, d.setup.width,
                     d.setup.height);
}

void CVideoDecodeThread::ReleaseDecoders() {
  for (int ch = 0; ch < kDecodeChannels; ++ch) {
    FreeDecoderBuffers(ch);
    FreeZeroed(m_decoders[ch].picture);
    m_decoders[ch].picture = nullptr;
    m_decoders[ch].initialised = 0;
  }
}

void CVideoDecodeThread::CloseDecoder() {
  Lock();
  Mpeg4DecoderControl(1, DECODER_CMD_CLOSE, nullptr, nullptr);
  Unlock();
}
