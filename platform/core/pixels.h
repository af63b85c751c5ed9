// Pixel packing for the display's two formats: 5-6-5 in 16 bits and XRGB in 32 bits.
#pragma once

#include "platform/core/types.h"

inline WORD PackRgb565(BYTE r, BYTE g, BYTE b) { return WORD(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
inline DWORD PackRgb888(BYTE r, BYTE g, BYTE b) { return (DWORD(r) << 16) | (DWORD(g) << 8) | DWORD(b); }
