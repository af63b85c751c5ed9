#include "video/channel_video.h"

#include <cstdlib>
#include <cstring>

#include "decoder/colour/colour.h"
#include "decoder/dsp/kernels.h"
#include "decoder/mpeg4_decoder.h"
#include "platform/core/cstring.h"
#include "platform/core/wait.h"

BYTE* AllocateZeroed(size_t n) {
  if (n == 0) n = 1;
  for (;;) {
    // Large zeroed blocks come straight from the system: pages cost memory only once written.
    if (void* p = std::calloc(n, 1)) return static_cast<BYTE*>(p);
    WaitMilliseconds(50);
  }
}

void FreeZeroed(BYTE* p) { std::free(p); }

bool ConvertPlanesToPixels(const BYTE* planes, int width, int height, PixelCode code, BYTE* out) {
  const vuro::decoder::ColourKernels& k = vuro::decoder::Kernels().colour;
  vuro::decoder::ColourConverter convert = code == PIXEL_XRGB32 ? k.rgb32 : code == PIXEL_RGB565 ? k.rgb565 : nullptr;
  if (!convert || !planes || !out) return false;
  const BYTE* y = planes;
  const BYTE* v = planes + size_t(width) * size_t(height);
  const BYTE* u = v + size_t(width) * size_t(height) / 4;
  convert(y, width, u, v, width / 2, out, width, -height, width);
  return true;
}

ChannelVideo::ChannelVideo(VideoDecodeOwner& decodeOwner) : m_decodeOwner(decodeOwner) {
  for (PictureSlot& s : m_pictureSlots) s.picture = AllocateZeroed(PICTURE_BUFFER_SIZE);
}

ChannelVideo::~ChannelVideo() {
  for (PictureSlot& s : m_pictureSlots) {
    FreeZeroed(s.picture);
    s.picture = nullptr;
  }
  if (m_drawingEvent) CloseHandle(m_drawingEvent);
}

void ChannelVideo::OpenDrawingEvent(int channel) {
  if (m_drawingEvent || channel < 0 || channel >= 16) return;
  CString name;
  name.Format(kDrawingEventNameFormat, channel);
  m_drawingEvent = CreateEvent(nullptr, FALSE, FALSE, name);
}

void ChannelVideo::WakeDisplay() {
  if (m_drawingEvent) SetEvent(m_drawingEvent);
}

int ChannelVideo::ClaimPictureSlot() {
  std::lock_guard<std::mutex> g(m_pictureLock);
  for (int i = 0; i < PICTURE_SLOT_COUNT; ++i) {
    int expected = 0;
    if (m_pictureSlots[i].ready.compare_exchange_strong(expected, 1)) {
      m_pictureSlots[i].epoch = m_pictureEpoch;
      return i;
    }
  }
  return -1;
}

bool ChannelVideo::AnyPictureSlotFree() const {
  for (const PictureSlot& s : m_pictureSlots)
    if (s.ready.load() == 0) return true;
  return false;
}

void ChannelVideo::HandOverPicture(int index, int formatIndex, PixelCode pixelCode, DWORD stamp, int width,
                                   int height) {
  PictureSlot& s = m_pictureSlots[index];
  {
    std::lock_guard<std::mutex> g(m_pictureLock);
    // Decoded from a frame of a connection that has gone since: not shown.
    if (s.epoch != m_pictureEpoch) {
      s.ready = 0;
      return;
    }
    s.timeStamp = stamp;
    s.formatIndex = formatIndex;
    s.width = width > 0 ? width : FormatWidth(formatIndex);
    s.height = height > 0 ? height : FormatHeight(formatIndex);
    s.pixelCode = pixelCode;
    s.reserved1 = 0;
    s.reserved2 = 0;
    m_readySlots.AddTail(index);
  }
  WakeDisplay();
}

void ChannelVideo::DropPicture(int index) { m_pictureSlots[index].ready = 0; }

int ChannelVideo::TakeReadyPicture() {
  int index;
  if (!m_readySlots.RemoveHead(&index) || index < 0 || index >= PICTURE_SLOT_COUNT) return -1;
  return index;
}

void ChannelVideo::NoteDecoderResult(int result) {
  int refusal = result == DECODER_OK ? 0 : result == DECODER_NO_PICTURE ? m_decoderRefusal.load() : result;
  if (m_decoderRefusal.exchange(refusal) != refusal) WakeDisplay();
}

void ChannelVideo::ClearPictureSlots() {
  m_decoderRefusal = 0;
  // Only the pictures still waiting for the display thread are taken back, with their entries in
  // one step. A slot the decoder is filling is its own (its picture is dropped as it is handed
  // over), and one being drawn is the display thread's until it has drawn it.
  std::lock_guard<std::mutex> g(m_pictureLock);
  ++m_pictureEpoch;
  m_readySlots.RemoveIf([this](int index) {
    if (index < 0 || index >= PICTURE_SLOT_COUNT) return true;
    PictureSlot& s = m_pictureSlots[index];
    if (s.picture) std::memset(s.picture, 0, PICTURE_BUFFER_SIZE);
    s.ready = 0;
    return true;
  });
}
