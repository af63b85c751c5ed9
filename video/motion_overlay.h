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

// A row of a MotionMask or a MotionStatusBlock holds its cells as bits, most significant first:
// cells 0-7 in byte 0, 8-14 in bits 7-1 of byte 1, 15-22 in byte 2. Bit 0 of byte 1 is no cell
// (in a status block it flags motion somewhere in the row).
bool MotionCellBit(const BYTE* row, int column);
void SetMotionCellBit(BYTE* row, int column);

// Outlines in red every cell marked in both the status block and the mask whose square lies wholly
// inside the picture. The picture's rows run bottom-up (picture line y is buffer row height - y).
// afterMarkedRow runs after each counted row once any cell of the picture has been marked. The
// result: whether any cell was marked.
bool DrawMotionOverlay(BYTE* picture, int width, int height, PixelCode pixelCode, const MotionStatusBlock& status,
                       const MotionMask& mask, const std::function<void()>& afterMarkedRow);
