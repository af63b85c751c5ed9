// Output conversion of a decoded 4:2:0 picture into the display's pixel format.
//
// Every converter takes the Y origin and pitch, the U and V origins and their common pitch (all
// in bytes; chroma is subsampled 2x2), the output picture, the width, the height signed by the
// row direction (negative: bottom-up) and the stride in pixels.
//
// YUV to RGB, per pixel, exactly: y' = max(Y - 16, 0), L = mulhi(8y', 9576), u = U - 128,
// v = V - 128, R = sat8(L + mulhi(8v, 13123)), G = sat8(L + mulhi(8u, -3218) + mulhi(8v, -6686)),
// B = sat8(L + mulhi(8u, 16591)), with mulhi(a, c) = (a * c) >> 16 rounded down.
//
// The plain RGB converters carry the suffix C; they and their vector twins (decoder/x86) are
// reached through ColourKernels (decoder/dsp/kernels.h). The packed-YUV and planar converters are
// plain byte moves at every level.
#pragma once

#include <cstdint>

#include "decoder/dsp/kernels.h"   // ColourConverter, ColourKernels
#include "decoder/mpeg4_decoder.h"  // DecoderOutputFormat

namespace vuro::decoder {

// RGB (height < 0: the first output row is the picture's last row; height > 0: top-down).
// width / 8 groups of eight pixels per row; a remainder of width % 8 pixels is not written.
// Output rows are width * bytes-per-pixel apart; stride is not used. Nothing is written past
// |height| rows of that size.
//   Rgb32:  bytes B, G, R, 0 per pixel
//   Rgb24:  bytes B, G, R
//   Rgb555: little-endian ((R & 0xF8) << 7) | ((G & 0xF8) << 2) | (B >> 3)
//   Rgb565: little-endian ((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3)
void ConvertToRgb32C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                     uint8_t* out, int width, int height, int stride);
void ConvertToRgb24C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                     uint8_t* out, int width, int height, int stride);
void ConvertToRgb555C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                      uint8_t* out, int width, int height, int stride);
void ConvertToRgb565C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                      uint8_t* out, int width, int height, int stride);

// Packed YUV, top-down, |height| / 2 row pairs of width / 2 pixel pairs: Y0 U Y1 V (YUY2) or
// U Y0 V Y1 (UYVY); both rows of a pair share the chroma row. Output rows are stride * 2 bytes
// apart.
void ConvertToYuy2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                   uint8_t* out, int width, int height, int stride);
void ConvertToUyvy(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                   uint8_t* out, int width, int height, int stride);

// Planar Y, V, U: |height| rows of width bytes at stride apart, then |height| / 2 rows of
// width / 2 bytes of V at out + |height| * stride and of U at out + |height| * stride * 5 / 4,
// chroma rows stride / 2 apart.
void CopyToYv12(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                uint8_t* out, int width, int height, int stride);

// The half-size picture of a 4:2:0 picture, for a pane that shows it at half its size or less:
// pixel (i, j) is the formula above on the rounded mean of the four luma samples of its 2 x 2
// block, (Y00 + Y01 + Y10 + Y11 + 2) >> 2, and the block's own chroma sample. y points at luma row
// 2j of the first output row, u and v at chroma row j; `rows` output rows of halfWidth pixels,
// top-down, outPitch bytes apart. Rgb32: bytes B, G, R, 0xFF (an opaque pixel); Rgb565 as above.
void ConvertToHalfRgb32C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int outPitch, int halfWidth, int rows);
void ConvertToHalfRgb565C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                          uint8_t* out, int outPitch, int halfWidth, int rows);

// The one YUV-to-RGB pixel of the formula above, for tests and odd callers.
struct Rgb {
  uint8_t r, g, b;
};
Rgb YuvToRgb(int y, int u, int v);

// The converter (from the table) and row direction (+1 top-down, -1 bottom-up) of a
// DecoderOutputFormat 1..11. Returns false and leaves both untouched for any other value (the
// selection stays as it was).
bool LookupOutputFormat(int format, const ColourKernels& kernels, ColourConverter* converter, int* direction);

}  // namespace vuro::decoder
