// The header in front of every video frame the servers send: start code, time stamp, optional
// motion status block, field bits, and the payload whose stream header gives the picture size.
// No Qt and no decoder here (the size query of an MPEG-4 payload is the caller's), so the fuzzer
// links it alone.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/core/types.h"

// Codec argument of the parser.
constexpr int FRAME_CODEC_JPEG = 0;
constexpr int FRAME_CODEC_MPEG2 = 2;
constexpr int FRAME_CODEC_MPEG4 = 4;

// Results.
constexpr int FRAME_HEADER_NONE = 0;     // not a frame header
constexpr int FRAME_HEADER_NO_SIZE = 1;  // a header, but the payload gives no picture size
constexpr int FRAME_HEADER_SIZE = 3;     // a header with the picture size

// The per-picture motion result some servers put behind the header.
constexpr int MOTION_STATUS_SIZE = 72;
constexpr int MOTION_STATUS_OFFSET = 32;
struct MotionStatusBlock {
  BYTE bytes[MOTION_STATUS_SIZE] = {};
};

// The MPEG-4 size query on a payload of length bytes: 0 and *size (width << 12 | height) when the
// payload begins with a video object and rectangular layer header, else non-zero.
using Mpeg4SizeQuery = std::function<int(const BYTE* payload, int length, DWORD* size)>;

struct FrameHeaderInfo {
  DWORD timeStamp = 0;
  int fieldBits = 1;
  int width = 0;
  int height = 0;
  int hasMotion = 0;
};

// Where the payload (the JPEG, MPEG-2 or MPEG-4 data) of a frame of length bytes starts: just after
// the header when the frame starts with a valid start code and the header ends inside the frame
// (9 + byte 8), else 0, so a frame without a header is taken whole.
size_t FramePayloadOffset(const BYTE* data, size_t length);

// Reads the header of a frame of length bytes; nothing at or beyond data + length is read. A
// motion status block, when the header announces one and the frame holds it, is copied to motion
// (when given). query is used for codec 4 only and may be empty (the size is then unknown).
int ParseFrameHeader(int codec, const BYTE* data, size_t length, FrameHeaderInfo* info, MotionStatusBlock* motion,
                     const Mpeg4SizeQuery& query);

// The picture format a decoded size is shown in: 0 = 720x480, 1 = 352x240, 2 = 720x576,
// 3 = 352x288; -1 for any other size, which the picture slots cannot hold.
int PictureFormatIndex(int width, int height);
// The format an MPEG-4 stream of this height is shown in: 480 -> 0, 240 -> 1, 576 -> 2, any other
// -> 3 (the width does not count: a 352 x 480 stream is format 0).
int Mpeg4FormatIndex(int height);
// Width and height of a format index (0 for an unknown index).
int FormatWidth(int formatIndex);
int FormatHeight(int formatIndex);
