// JPEG pictures: decoding to packed 24-bit BGR and conversion to the display's pixels.
// Errors are returned, never fatal: a bad frame is dropped by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/pixels.h"

// Largest picture a frame may carry; larger ones are refused before any decoding.
inline constexpr int kJpegMaxWidth = 720;
inline constexpr int kJpegMaxHeight = 576;


// Decodes one JPEG image in memory. On success (1) picture holds width x height x 3 bytes of
// BGR, rows packed and bottom-up (the row order of the MPEG-4 decoder's output); grey images
// come out as BGR too. Fails (0, picture emptied) on damaged or truncated data, on images with
// other than 1 or 3 components, and on sizes beyond maxWidth x maxHeight. width and height are
// the output's (0 unless decoding began); channels is the output's component count once the
// header was read (3, or the image's own count when that is refused), else 0.
int DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>& picture, int& width,
               int& height, int& channels, int maxWidth = kJpegMaxWidth,
               int maxHeight = kJpegMaxHeight);

// Converts a packed BGR picture to display pixels, row by row in the same order: PIXEL_XRGB32
// gives 4 bytes a pixel (r << 16 | g << 8 | b, top byte 0), PIXEL_RGB565 2 bytes a pixel
// ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3). Fails for any other code or when out is too small.
bool ConvertBgrPicture(const uint8_t* bgr, int width, int height, PixelCode pixelCode, uint8_t* out,
                       size_t outBytes);
