// A JPEG video frame's way from its slot to the picture, as the decode thread takes it: the frame
// header parse and payload offset, the decode of what follows the header, the picture format of its size and the
// conversion to the display's pixels. Checked: a decoded picture has the size it says, within the
// largest the slots hold, and converts into a picture slot; a slot too small is refused.
//
// Input: the first byte picks the display's pixels (bit 0) and whether a frame header is put in
// front (bit 1; the seeds mostly carry their own); the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/jpeg/jpeg.h"
#include "video/frame_header.h"

namespace {

constexpr size_t kPictureBufferSize = 720 * 576 * 4;  // one picture slot

void Check(bool ok) {
  if (!ok) std::abort();
}

// The 32-byte header the servers put in front of every frame: start code, a PES length, flags,
// header-data length 23, time stamps and fixed bytes.
const uint8_t kFrameHeader[32] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x87, 0xC0, 23,   0x21, 0x00,
                                  0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01, 0x0F, 0x8B, 0x80,
                                  0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const PixelCode pixelCode = (data[0] & 1) ? PIXEL_RGB565 : PIXEL_XRGB32;
  std::vector<uint8_t> frame;
  if (data[0] & 2) frame.assign(kFrameHeader, kFrameHeader + sizeof kFrameHeader);
  frame.insert(frame.end(), data + 1, data + size);
  // Exactly the frame's bytes on the heap, so a read past it is reported.
  std::vector<uint8_t> slot(frame.begin(), frame.end());

  FrameHeaderInfo info;
  MotionStatusBlock motion;
  ParseFrameHeader(FRAME_CODEC_JPEG, slot.data(), slot.size(), &info, &motion, {});

  std::vector<uint8_t> bgr;
  int width = -1, height = -1, channels = -1;
  // The decode thread hands the JPEG layer what follows the frame header.
  const size_t offset = FramePayloadOffset(slot.data(), slot.size());
  Check(offset <= slot.size());
  if (!DecodeJpeg(slot.data() + offset, slot.size() - offset, bgr, width, height, channels)) {
    Check(bgr.empty());
    return 0;
  }
  Check(channels == 3 && width > 0 && height > 0 && width <= kJpegMaxWidth && height <= kJpegMaxHeight);
  Check(bgr.size() == size_t(width) * size_t(height) * 3);
  // Into exactly the bytes the picture needs (the program shows only the slots' four sizes, but
  // the conversion must hold for any), and one byte fewer is refused.
  const size_t need = size_t(width) * size_t(height) * size_t(PixelCodeBytes(pixelCode));
  std::vector<uint8_t> exact(need), small(need - 1);
  Check(ConvertBgrPicture(bgr.data(), width, height, pixelCode, exact.data(), exact.size()));
  Check(!ConvertBgrPicture(bgr.data(), width, height, pixelCode, small.data(), small.size()));
  if (PictureFormatIndex(width, height) >= 0) {
    std::vector<uint8_t> picture(kPictureBufferSize);
    Check(ConvertBgrPicture(bgr.data(), width, height, pixelCode, picture.data(), picture.size()));
    Check(std::memcmp(picture.data(), exact.data(), need) == 0);
  }
  return 0;
}
