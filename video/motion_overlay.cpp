#include <cstring>

#include "platform/core/pixels.h"
#include "video/motion_overlay.h"

namespace {

// Bit of cell c in the three status or mask bytes of a row; bit 0 of the middle byte is the row flag.
bool CellBit(const BYTE* bytes, int c) {
  if (c < 8) return (bytes[0] >> (7 - c)) & 1;
  if (c < 15) return (bytes[1] >> (7 - (c - 8))) & 1;
  return (bytes[2] >> (7 - (c - 15))) & 1;
}

void PutRed(BYTE* picture, int width, int height, PixelCode pixelCode, int x, int line) {
  if (x < 0 || x >= width || line <= 0 || line > height) return;
  size_t at = size_t(height - line) * size_t(width) + size_t(x);
  switch (pixelCode) {
    case PIXEL_XRGB32: {
      DWORD v = PackRgb888(255, 0, 0);
      std::memcpy(picture + at * 4, &v, 4);
      break;
    }
    case PIXEL_RGB565: {
      WORD v = PackRgb565(255, 0, 0);
      std::memcpy(picture + at * 2, &v, 2);
      break;
    }
    case PIXEL_RGB24:
      picture[at * 3] = 0;
      picture[at * 3 + 1] = 0;
      picture[at * 3 + 2] = 255;
      break;
    default:
      break;
  }
}

}  // namespace

bool DrawMotionOverlay(BYTE* picture, int width, int height, PixelCode pixelCode, const MotionStatusBlock& status,
                       const MotionMask& mask, const std::function<void()>& afterMarkedRow) {
  bool any = false;
  for (int r = 0; r < MOTION_ROWS; ++r) {
    const BYTE* s = status.bytes + 4 * r;
    const BYTE* m = mask.bytes + 3 * r;
    if (s[3] != 1 || !(s[1] & 1)) continue;
    int y = r * MOTION_CELL;
    for (int c = 0; c < MOTION_COLUMNS; ++c) {
      if (!CellBit(s, c) || !CellBit(m, c)) continue;
      any = true;
      int x = c * MOTION_CELL;
      if (x + MOTION_CELL > width || y + MOTION_CELL > height) continue;
      for (int i = 0; i <= MOTION_CELL; ++i) {
        PutRed(picture, width, height, pixelCode, x, y + i);
        PutRed(picture, width, height, pixelCode, x + MOTION_CELL, y + i);
        PutRed(picture, width, height, pixelCode, x + i, y);
        PutRed(picture, width, height, pixelCode, x + i, y + MOTION_CELL);
      }
    }
    if (any && afterMarkedRow) afterMarkedRow();
  }
  return any;
}
