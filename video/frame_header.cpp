/*
 * Reads the servers' frame header and finds the picture size in the payload behind it.
 * ParseFrameHeader checks the start code and the length, takes the fixed fields, then lets
 * FramePayloadOffset locate the payload and reads the size in the way the codec needs. The format
 * functions at the end translate between picture sizes and the small format index. Nothing is kept
 * between calls.
 */
#include "video/frame_header.h"

#include <cstring>

namespace {

constexpr DWORD kFirstStartCode = 0x1D0;
constexpr DWORD kEndStartCode = 0x1F0;
// Bytes of the fixed header the parser reads (time stamp, motion flag, field bits).
constexpr size_t kFixedHeader = 28;
constexpr size_t kPayloadLengthByte = 8;

// The first four bytes, big-endian, in the range of the servers' start codes.
bool StartsWithStartCode(const BYTE* data) {
  // Reads four bytes unchecked: both callers have tested the length before.
  DWORD code = DWORD(data[0]) << 24 | DWORD(data[1]) << 16 | DWORD(data[2]) << 8 | DWORD(data[3]);
  return code >= kFirstStartCode && code < kEndStartCode;
}

// Walks from marker to marker. 0xD8 has no length field and takes two bytes; any other segment's
// length counts its own two bytes but not the marker, so FF E0 00 10 moves i on by 2 + 16. Each
// round advances by at least two, so the walk ends even on a zero length.
int JpegSize(const BYTE* p, size_t n, FrameHeaderInfo* info) {
  if (n < 1 || p[0] != 0xFF) return FRAME_HEADER_NO_SIZE;
  size_t i = 0;
  for (;;) {
    if (i + 1 >= n || p[i] != 0xFF) return FRAME_HEADER_NO_SIZE;
    BYTE marker = p[i + 1];
    if (marker == 0xD8) {
      i += 2;
      continue;
    }
    if (marker == 0xC0) {
      // Length (2), precision (1), height (2), width (2).
      if (i + 2 + 6 >= n) return FRAME_HEADER_NO_SIZE;
      // Bytes 01 20 01 60 give height 288 and width 352.
      info->height = (p[i + 5] << 8) | p[i + 6];
      info->width = (p[i + 7] << 8) | p[i + 8];
      return FRAME_HEADER_SIZE;
    }
    if (i + 3 >= n) return FRAME_HEADER_NO_SIZE;
    size_t segment = size_t((p[i + 2] << 8) | p[i + 3]);
    i += 2 + segment;
  }
}

}  // namespace

size_t FramePayloadOffset(const BYTE* data, size_t length) {
  if (!data || length <= kPayloadLengthByte || !StartsWithStartCode(data)) return 0;
  // A payload starts at byte 9 at the earliest, so 0 is free to mean that there is none.
  size_t start = 9 + size_t(data[kPayloadLengthByte]);
  return start < length ? start : 0;
}

int ParseFrameHeader(int codec, const BYTE* data, size_t length, FrameHeaderInfo* info, MotionStatusBlock* motion,
                     const Mpeg4SizeQuery& query) {
  *info = FrameHeaderInfo{};
  if (!data || length < 4 || !StartsWithStartCode(data)) return FRAME_HEADER_NONE;
  // A start code without the rest of the fixed header is not a header that can be read.
  if (length < kFixedHeader) return FRAME_HEADER_NONE;

  const BYTE* b = data;
  // The low bits of bytes 14, 16 and 18 are not part of the number. The value's own lowest bit is
  // dropped too, by the shift of 2, so that it fits 32 bits; the surplus high bits of byte 14 fall
  // off the top.
  info->timeStamp = DWORD(b[14] >> 1) << 29 | DWORD(b[15]) << 21 | DWORD(b[16] >> 1) << 14 | DWORD(b[17]) << 6 |
                    DWORD(b[18] >> 2);

  // The block needs 32 + 72 = 104 bytes; in a shorter frame hasMotion stays 0.
  if ((b[20] & 0x7F) == 0x53 && length >= size_t(MOTION_STATUS_OFFSET + MOTION_STATUS_SIZE)) {
    if (motion) std::memcpy(motion->bytes, data + MOTION_STATUS_OFFSET, MOTION_STATUS_SIZE);
    info->hasMotion = 1;
  }
  info->fieldBits = b[27] & 3;

  size_t start = FramePayloadOffset(data, length);
  // The time stamp, motion flag and field bits are already filled in, so they hold even without a
  // size.
  if (start == 0) return FRAME_HEADER_NO_SIZE;
  const BYTE* p = data + start;
  size_t n = length - start;

  switch (codec) {
    case FRAME_CODEC_MPEG4: {
      if (!query) return FRAME_HEADER_NO_SIZE;
      DWORD size = 0;
      if (query(p, int(n), &size) != 0) return FRAME_HEADER_NO_SIZE;
      // A size of 0x160120 is 352 x 288.
      info->width = int((size >> 12) & 0xFFF);
      info->height = int(size & 0xFFF);
      return FRAME_HEADER_SIZE;
    }
    case FRAME_CODEC_MPEG2:
      if (n < 7 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xB3) return FRAME_HEADER_NO_SIZE;
      // Two 12-bit numbers share the middle byte: 2D 01 E0 gives 720 x 480.
      info->width = (p[4] << 4) | (p[5] >> 4);
      info->height = ((p[5] & 0x0F) << 8) | p[6];
      return FRAME_HEADER_SIZE;
    case FRAME_CODEC_JPEG:
      return JpegSize(p, n, info);
    default:
      return FRAME_HEADER_NO_SIZE;
  }
}

int PictureFormatIndex(int width, int height) {
  if (width == 720 && height == 480) return 0;
  if (width == 352 && height == 240) return 1;
  if (width == 720 && height == 576) return 2;
  if (width == 352 && height == 288) return 3;
  return -1;
}

int Mpeg4FormatIndex(int height) {
  switch (height) {
    case 480: return 0;
    case 240: return 1;
    case 576: return 2;
    default: return 3;
  }
}

int FormatWidth(int formatIndex) {
  switch (formatIndex) {
    case 0:
    case 2: return 720;
    case 1:
    case 3: return 352;
    // DrawFrame and DrawRefusal take a width of 0 as the sign of an unknown format.
    default: return 0;
  }
}

int FormatHeight(int formatIndex) {
  switch (formatIndex) {
    case 0: return 480;
    case 1: return 240;
    case 2: return 576;
    case 3: return 288;
    default: return 0;
  }
}
