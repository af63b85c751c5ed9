// The display's pixel formats by the codes the channel windows and the decoder's output share, and
// pixel packing for the two the windows show: 5-6-5 in 16 bits and XRGB in 32 bits.
#pragma once

#include "platform/core/types.h"

enum PixelCode : int {
  PIXEL_NONE = 0,
  PIXEL_YUY2 = 1,
  PIXEL_XRGB32 = 4,  // 32-bit 0x00RRGGBB, little-endian in memory
  PIXEL_RGB24 = 5,   // 24-bit, bytes B, G, R
  PIXEL_RGB555 = 6,  // 16-bit 5-5-5, little-endian in memory
  PIXEL_RGB565 = 7,  // 16-bit 5-6-5, little-endian in memory
};

// Bytes a pixel of a code takes: 4 for XRGB32, 3 for RGB24, 2 for every other code from 1 to 7
// (the decoder's packed YUV outputs among them); 0 for no code.
constexpr int PixelCodeBytes(int code) {
  return code == PIXEL_XRGB32 ? 4 : code == PIXEL_RGB24 ? 3 : code >= 1 && code <= 7 ? 2 : 0;
}

inline WORD PackRgb565(BYTE r, BYTE g, BYTE b) { return WORD(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
inline DWORD PackRgb888(BYTE r, BYTE g, BYTE b) { return (DWORD(r) << 16) | (DWORD(g) << 8) | DWORD(b); }
