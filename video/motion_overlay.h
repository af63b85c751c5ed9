// The picture work of a channel's display thread that needs no window: the motion overlay drawn
// into a decoded picture.
#pragma once

#include <functional>

#include "net/channel_config.h"
#include "platform/core/pixels.h"
#include "video/frame_header.h"

// Rows of 32 lines and columns of 32 pixels: 18 rows, 23 cells a row.
constexpr int MOTION_CELL = 32;
constexpr int MOTION_ROWS = 18;
constexpr int MOTION_COLUMNS = 23;

// Outlines in red every cell marked in both the status block and the mask whose square lies wholly
// inside the picture. The picture's rows run bottom-up (picture line y is buffer row height - y).
// afterMarkedRow runs after each counted row once any cell of the picture has been marked. The
// result: whether any cell was marked.
bool DrawMotionOverlay(BYTE* picture, int width, int height, PixelCode pixelCode, const MotionStatusBlock& status,
                       const MotionMask& mask, const std::function<void()>& afterMarkedRow);
