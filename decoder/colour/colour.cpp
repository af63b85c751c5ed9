/*
 * Turns a 4:2:0 picture into RGB, packed YUV, planar Y-V-U or a half-size RGB picture. The
 * full-size RGB entry points share the ConvertRgb loop and the half-size ones share ConvertHalf;
 * both run a pixel through Chroma, Luma and Sat8 and leave the byte layout to the Put of a Pixel
 * type. Packed and planar outputs only move samples, without arithmetic on them. InitColourKernels
 * enters the converters in a table and LookupOutputFormat picks one from it with its row
 * direction, so the table has to be filled first.
 */
#include "decoder/colour/colour.h"
#include "decoder/x86/colour_rows.h"
#include "decoder/x86/x86_init.h"

#include <cstdint>
#include <cstring>

namespace vuro::decoder {

namespace {

// The shift rounds towards minus infinity, so a negative product lands one lower than truncation
// would put it: -1024 * 13123 gives -206, not -205.
inline int MulHi(int a, int c) { return (a * c) >> 16; }
inline uint8_t Sat8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct ChromaTerms {
  int r, g, b;
};

// The factor 8 leaves the coefficients 13 fraction bits after the 16-bit shift, so 13123 stands
// for about 1.602. The two green products are rounded down separately; adding them before the
// shift could change the result by one.
inline ChromaTerms Chroma(int u, int v) {
  const int cu = 8 * (u - 128), cv = 8 * (v - 128);
  return {MulHi(cv, 13123), MulHi(cu, -3218) + MulHi(cv, -6686), MulHi(cu, 16591)};
}

// Only the low end is clamped here. Y = 235 gives (1752 * 9576) >> 16 = 255, while Y = 255 gives
// 279, which stays above 255 until the chroma term is added and Sat8 cuts the sum.
inline int Luma(int y) { return MulHi(8 * (y < 16 ? 0 : y - 16), 9576); }

struct Rgb32Pixel {
  static constexpr int kBytes = 4;
  // Put takes channels already clamped to 0..255, here and in the other pixel types; the cast
  // would wrap anything larger.
  static void Put(uint8_t* o, int r, int g, int b) {
    o[0] = static_cast<uint8_t>(b);
    o[1] = static_cast<uint8_t>(g);
    o[2] = static_cast<uint8_t>(r);
    o[3] = 0;
  }
};
// As a display surface holds it: the unused top byte set.
struct OpaqueRgb32Pixel {
  static constexpr int kBytes = 4;
  static void Put(uint8_t* o, int r, int g, int b) {
    Rgb32Pixel::Put(o, r, g, b);
    o[3] = 0xFF;
  }
};
struct Rgb24Pixel {
  static constexpr int kBytes = 3;
  static void Put(uint8_t* o, int r, int g, int b) {
    o[0] = static_cast<uint8_t>(b);
    o[1] = static_cast<uint8_t>(g);
    o[2] = static_cast<uint8_t>(r);
  }
};
struct Rgb555Pixel {
  static constexpr int kBytes = 2;
  static void Put(uint8_t* o, int r, int g, int b) {
    // Each channel loses its low three bits and bit 15 stays clear: white (255, 255, 255) packs to
    // 0x7FFF.
    const int p = ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3);
    o[0] = static_cast<uint8_t>(p);
    o[1] = static_cast<uint8_t>(p >> 8);
  }
};
struct Rgb565Pixel {
  static constexpr int kBytes = 2;
  static void Put(uint8_t* o, int r, int g, int b) {
    // Green keeps six bits here, so white packs to 0xFFFF. Storing the bytes one by one fixes the
    // little-endian order whatever the host and needs no alignment.
    const int p = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
    o[0] = static_cast<uint8_t>(p);
    o[1] = static_cast<uint8_t>(p >> 8);
  }
};

// Output rows are written in ascending order and only the source row is mirrored. With height
// -480, output row 0 reads luma row 479 and chroma row 239.
template <class Pixel>
void ConvertRgb(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                uint8_t* out, int width, int height) {
  const bool bottomUp = height < 0;
  const int rows = bottomUp ? -height : height;
  const int groups = width / 8;
  // The row step comes from the full width although only whole groups of eight are written. A
  // width of 20 in Rgb24 fills 48 bytes of every 60-byte row.
  const int outRow = width * Pixel::kBytes;
  for (int i = 0; i < rows; ++i) {
    const int src = bottomUp ? rows - 1 - i : i;
    const uint8_t* ly = y + src * yPitch;
    const uint8_t* lu = u + (src >> 1) * cPitch;
    const uint8_t* lv = v + (src >> 1) * cPitch;
    uint8_t* o = out + static_cast<long>(i) * outRow;
    for (int x = 0; x < groups * 8; x += 2) {
      // Two neighbouring pixels share a chroma sample, so its terms are worked out once for the
      // pair.
      const ChromaTerms t = Chroma(lu[x >> 1], lv[x >> 1]);
      for (int k = 0; k < 2; ++k) {
        const int l = Luma(ly[x + k]);
        Pixel::Put(o + (x + k) * Pixel::kBytes, Sat8(l + t.r), Sat8(l + t.g), Sat8(l + t.b));
      }
    }
  }
}

// Luma is averaged before the conversion, so each output pixel costs one conversion instead of
// four. WalkHalfRows hands the lambda two luma rows, one row of each chroma plane and the output
// row; the lambda reads 2 * halfWidth samples from each luma row and has no groups-of-eight limit.
template <class Pixel>
void ConvertHalf(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch, uint8_t* out,
                 int outPitch, int halfWidth, int rows) {
  WalkHalfRows(y, yPitch, u, v, cPitch, out, outPitch, rows,
               [halfWidth](const uint8_t* y0, const uint8_t* y1, const uint8_t* lu, const uint8_t* lv, uint8_t* o) {
                 for (int i = 0; i < halfWidth; ++i) {
                   // Adding 2 rounds the mean to nearest, halves up: 10, 10, 11, 11 sum to 42, and
                   // 44 >> 2 is 11.
                   const int mean = (y0[2 * i] + y0[2 * i + 1] + y1[2 * i] + y1[2 * i + 1] + 2) >> 2;
                   const ChromaTerms t = Chroma(lu[i], lv[i]);
                   const int l = Luma(mean);
                   Pixel::Put(o + i * Pixel::kBytes, Sat8(l + t.r), Sat8(l + t.g), Sat8(l + t.b));
                 }
               });
}

// Only the magnitude of height counts, so the output is top-down whatever its sign. An odd last
// row or column is dropped by the halving.
template <bool Uyvy>
void ConvertPacked(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                   uint8_t* out, int width, int height, int stride) {
  const int pairs = (height < 0 ? -height : height) / 2;
  // The stride counts pixels and both packed formats take two bytes per pixel.
  const long rowBytes = static_cast<long>(stride) * 2;
  for (int p = 0; p < pairs; ++p) {
    const uint8_t* y0 = y + 2 * p * yPitch;
    const uint8_t* y1 = y0 + yPitch;
    const uint8_t* lu = u + p * cPitch;
    const uint8_t* lv = v + p * cPitch;
    uint8_t* o0 = out + 2 * p * rowBytes;
    uint8_t* o1 = o0 + rowBytes;
    for (int i = 0; i < width / 2; ++i) {
      const uint8_t cu = lu[i], cv = lv[i];
      uint8_t* a = o0 + 4 * i;
      uint8_t* b = o1 + 4 * i;
      // Uyvy is a template constant, so the choice is fixed per instantiation and not made for
      // each pixel pair.
      if (Uyvy) {
        a[0] = cu, a[1] = y0[2 * i], a[2] = cv, a[3] = y0[2 * i + 1];
        b[0] = cu, b[1] = y1[2 * i], b[2] = cv, b[3] = y1[2 * i + 1];
      } else {
        a[0] = y0[2 * i], a[1] = cu, a[2] = y0[2 * i + 1], a[3] = cv;
        b[0] = y1[2 * i], b[1] = cu, b[2] = y1[2 * i + 1], b[3] = cv;
      }
    }
  }
}

}  // namespace

// Uses the same helpers as the picture loops, so it matches them exactly. For (81, 90, 240) luma
// is 75 and the chroma terms are 179, 14 - 92 and -77, which gives (254, 0, 0) after clamping.
Rgb YuvToRgb(int y, int u, int v) {
  const ChromaTerms t = Chroma(u, v);
  const int l = Luma(y);
  return {Sat8(l + t.r), Sat8(l + t.g), Sat8(l + t.b)};
}

// The unnamed last parameter is the stride. It keeps the signature equal to that of the packed and
// planar converters, so that all of them fit the same ColourConverter type.
void ConvertToRgb32C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                     uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb32Pixel>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb24C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                     uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb24Pixel>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb555C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                      uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb555Pixel>(y, yPitch, u, v, cPitch, out, width, height);
}
void ConvertToRgb565C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                      uint8_t* out, int width, int height, int) {
  ConvertRgb<Rgb565Pixel>(y, yPitch, u, v, cPitch, out, width, height);
}

// Writes 0xFF as the fourth byte where the full-size Rgb32 converter writes 0, so the two outputs
// are not interchangeable for a consumer that reads that byte as alpha.
void ConvertToHalfRgb32C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                         uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<OpaqueRgb32Pixel>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}
void ConvertToHalfRgb565C(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                          uint8_t* out, int outPitch, int halfWidth, int rows) {
  ConvertHalf<Rgb565Pixel>(y, yPitch, u, v, cPitch, out, outPitch, halfWidth, rows);
}

void ConvertToYuy2(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                   uint8_t* out, int width, int height, int stride) {
  ConvertPacked<false>(y, yPitch, u, v, cPitch, out, width, height, stride);
}

void ConvertToUyvy(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                   uint8_t* out, int width, int height, int stride) {
  ConvertPacked<true>(y, yPitch, u, v, cPitch, out, width, height, stride);
}

// The sign of height is dropped, so rows stay top-down. Only width bytes of each row are written;
// when stride is larger, the padding keeps its old content.
void CopyToYv12(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                uint8_t* out, int width, int height, int stride) {
  const int rows = height < 0 ? -height : height;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(out + static_cast<long>(r) * stride, y + static_cast<long>(r) * yPitch, width);
  }
  const long lumaBytes = static_cast<long>(rows) * stride;
  uint8_t* outV = out + lumaBytes;
  // V takes a quarter of the luma size and U follows it. With stride 640 and 480 rows, V starts at
  // 307200 and U at 384000, which is 307200 + 240 * 320.
  uint8_t* outU = out + lumaBytes * 5 / 4;
  const int cStride = stride / 2;
  for (int r = 0; r < rows / 2; ++r) {
    std::memcpy(outV + static_cast<long>(r) * cStride, v + static_cast<long>(r) * cPitch, width / 2);
    std::memcpy(outU + static_cast<long>(r) * cStride, u + static_cast<long>(r) * cPitch, width / 2);
  }
}

// The plain converters go in first and the x86 step runs last, so that the entries it replaces for
// this level are not overwritten again.
void InitColourKernels(ColourKernels& k, int level) {
  k.rgb32 = ConvertToRgb32C;
  k.rgb24 = ConvertToRgb24C;
  k.rgb555 = ConvertToRgb555C;
  k.rgb565 = ConvertToRgb565C;
  k.yuy2 = ConvertToYuy2;
  k.uyvy = ConvertToUyvy;
  k.yv12 = CopyToYv12;
  k.halfRgb32 = ConvertToHalfRgb32C;
  k.halfRgb565 = ConvertToHalfRgb565C;
  InitColourKernelsX86(k, level);
}

bool LookupOutputFormat(int format, const ColourKernels& k, ColourConverter* converter, int* direction) {
  // The order must follow the format constants, since both RGB ranges below index this array by
  // their distance from the range's first constant.
  const ColourConverter rgb[4] = {k.rgb32, k.rgb24, k.rgb555, k.rgb565};
  switch (format) {
    case OUTPUT_YUY2: *converter = k.yuy2; *direction = 1; return true;
    case OUTPUT_UYVY: *converter = k.uyvy; *direction = 1; return true;
    case OUTPUT_YV12: *converter = k.yv12; *direction = 1; return true;
    default: break;
  }
  // The direction is meant as the sign of the height passed to the converter: -1 makes ConvertRgb
  // mirror the rows, and the top-down range below uses the same converters with +1.
  if (format >= OUTPUT_RGB32 && format <= OUTPUT_RGB565) {
    *converter = rgb[format - OUTPUT_RGB32];
    *direction = -1;
    return true;
  }
  if (format >= OUTPUT_RGB32_TOPDOWN && format <= OUTPUT_RGB565_TOPDOWN) {
    *converter = rgb[format - OUTPUT_RGB32_TOPDOWN];
    *direction = 1;
    return true;
  }
  return false;
}

}  // namespace vuro::decoder
