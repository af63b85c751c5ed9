/*
 * Marks motion by writing red pixels straight into a decoded picture's buffer. DrawMotionOverlay
 * walks the grid, tests cells in both bit maps through CellPlace, and draws squares through
 * PutRed, which handles clipping and pixel format. No state is kept between calls.
 */
#include <cstring>

#include "platform/core/pixels.h"
#include "video/motion_overlay.h"

namespace {

// The byte and bit of a cell in its row.
void CellPlace(int column, int* byte, int* bit) {
  // Byte 1 holds only seven cells: column 14 lands in its bit 1, and column 15 starts byte 2 at
  // bit 7.
  if (column < 8) {
    *byte = 0;
    *bit = 7 - column;
  } else if (column < 15) {
    *byte = 1;
    *bit = 7 - (column - 8);
  } else {
    *byte = 2;
    *bit = 7 - (column - 15);
  }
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

bool MotionCellBit(const BYTE* row, int column) {
  int byte, bit;
  CellPlace(column, &byte, &bit);
  return (row[byte] >> bit) & 1;
}

void SetMotionCellBit(BYTE* row, int column) {
  int byte, bit;
  CellPlace(column, &byte, &bit);
  row[byte] = BYTE(row[byte] | (1u << bit));
}

bool DrawMotionOverlay(BYTE* picture, int width, int height, PixelCode pixelCode, const MotionStatusBlock& status,
                       const MotionMask& mask, const std::function<void()>& afterMarkedRow) {
  bool any = false;
  for (int r = 0; r < MOTION_ROWS; ++r) {
    const BYTE* s = status.bytes + 4 * r;
    const BYTE* m = mask.bytes + 3 * r;
    if (s[3] != 1 || !(s[1] & 1)) continue;
    int y = r * MOTION_CELL;
    for (int c = 0; c < MOTION_COLUMNS; ++c) {
      if (!MotionCellBit(s, c) || !MotionCellBit(m, c)) continue;
      any = true;
      int x = c * MOTION_CELL;
      // The cell already counts in the result: at width 720, column 22 spans 704 to 736, so it is
      // reported but not drawn.
      if (x + MOTION_CELL > width || y + MOTION_CELL > height) continue;
      // The far edges fall on the next cell's first pixels; where x + 32 equals width, PutRed
      // drops the right edge.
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
