// The row walk the vector YUV-to-RGB converters share: which source rows, chroma row and output
// rows each step takes, in either direction, and whether the step's output rows may be streamed.
#pragma once

#include <cstdint>

namespace vuro::decoder {

// Calls row(y0, y1, u, v, o0, o1, groups, both, aligned) for each output row pair (or single row
// when the row count is odd); aligned: both output rows start on a multiple of alignment bytes.
// height < 0 walks the source bottom-up. The caller fences streamed stores afterwards.
template <int BytesPerPixel, int Alignment, class Row>
inline void WalkRgbRows(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch,
                        uint8_t* out, int width, int height, Row row) {
  const bool bottomUp = height < 0;
  const int rows = bottomUp ? -height : height;
  const int groups = width / 8;
  const long outRow = static_cast<long>(width) * BytesPerPixel;
  // Output rows i and i + 1 share a chroma row when the row count is even; otherwise go one by one.
  const int step = rows % 2 == 0 ? 2 : 1;
  for (int i = 0; i < rows; i += step) {
    const int src0 = bottomUp ? rows - 1 - i : i;
    const int src1 = bottomUp ? src0 - 1 : src0 + 1;
    const int crow = (step == 2 && bottomUp ? src1 : src0) >> 1;
    uint8_t* o0 = out + i * outRow;
    uint8_t* o1 = o0 + outRow;
    const bool aligned =
        ((reinterpret_cast<uintptr_t>(o0) | reinterpret_cast<uintptr_t>(o1)) & (Alignment - 1)) == 0;
    row(y + static_cast<long>(src0) * yPitch, y + static_cast<long>(step == 2 ? src1 : src0) * yPitch,
        u + static_cast<long>(crow) * cPitch, v + static_cast<long>(crow) * cPitch, o0, o1, groups, step == 2,
        aligned);
  }
}

// Calls row(y0, y1, u, v, o) for each output row of a half-size conversion: luma rows 2j and
// 2j + 1, chroma row j, output row j.
template <class Row>
inline void WalkHalfRows(const uint8_t* y, int yPitch, const uint8_t* u, const uint8_t* v, int cPitch, uint8_t* out,
                         int outPitch, int rows, Row row) {
  for (int j = 0; j < rows; ++j) {
    const uint8_t* y0 = y + static_cast<long>(2 * j) * yPitch;
    row(y0, y0 + yPitch, u + static_cast<long>(j) * cPitch, v + static_cast<long>(j) * cPitch,
        out + static_cast<long>(j) * outPitch);
  }
}

}  // namespace vuro::decoder
