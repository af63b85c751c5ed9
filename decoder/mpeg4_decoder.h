// The MPEG-4 Visual decoder behind one entry: Mpeg4DecoderControl(handle, command, param1, param2).
//
// The decoder allocates nothing. The caller asks for six buffer sizes, allocates the buffers and
// hands them over at open and with every decode. The current instance is kept in module-wide
// pointers, so the decoder is not reentrant: callers serialise every call (the viewer holds the
// named mutex "DECODER_MUTEX" around each one).
//
// Supported: rectangular, non-scalable video object layers, I and P pictures, H.263 or MPEG
// quantisation, progressive or interlaced (field DCT, field prediction), one or four vectors,
// half-sample motion, video packets (resync markers) and data partitioning of progressive video.
// A video packet that cannot be decoded is taken from the reference picture and decoding goes on
// at the next one. Everything else is refused with a result code before any picture is touched.
#pragma once

#include <cstdint>

// The command argument.
enum DecoderCommand : uint32_t {
  DECODER_CMD_DECODE = 0,  // and every value not listed below
  DECODER_CMD_QUERY_BUFFERS = 0x4000,
  DECODER_CMD_OPEN = 0x8000,
  DECODER_CMD_CLOSE = 0x10000,
  DECODER_CMD_SET_DEBLOCKING = 0x20000,
  DECODER_CMD_SET_OUTPUT = 0x40000,
  DECODER_CMD_QUERY_SIZE = 0x80000,
};

// The return value.
enum DecoderResult : int32_t {
  DECODER_OK = 0,
  DECODER_BAD_ARGUMENT = 2,              // handle 0, a missing record, a size or level out of range,
                                         // an instance that was not opened
  DECODER_NO_PICTURE = 3,                // no picture start code (decode); no video object header
                                         // of rectangular shape (size query)
  DECODER_NO_VOL_HEADER = 101,           // video object start code without a layer start code
  DECODER_UNSUPPORTED_SHAPE = 102,       // non-rectangular shape
  DECODER_UNSUPPORTED_SCALABILITY = 103,
  DECODER_UNSUPPORTED_USER_DATA = 104,   // kept for callers; user data is skipped, never refused
  DECODER_UNSUPPORTED_PICTURE_TYPE = 105,  // B- and S-pictures
  DECODER_UNSUPPORTED_TOOL = 106,        // sprites/GMC, quarter-sample motion, OBMC, N-bit video,
                                         // NEWPRED, reduced-resolution VOPs, data
                                         // partitioning of interlaced video
  DECODER_BAD_PICTURE_HEADER = 107,      // a forward f-code of 0 or a quantiser above 31
  DECODER_UNSUPPORTED_COMPLEXITY = 108,  // complexity estimation enabled in the layer header
};

// The output pixel format of an instance. 4 to 7 are bottom-up (the first output row holds the
// picture's last row); the others are top-down.
enum DecoderOutputFormat : int32_t {
  OUTPUT_YUY2 = 1,
  OUTPUT_UYVY = 2,
  OUTPUT_YV12 = 3,  // planar Y, then V, then U
  OUTPUT_RGB32 = 4,
  OUTPUT_RGB24 = 5,
  OUTPUT_RGB555 = 6,
  OUTPUT_RGB565 = 7,
  OUTPUT_RGB32_TOPDOWN = 8,
  OUTPUT_RGB24_TOPDOWN = 9,
  OUTPUT_RGB555_TOPDOWN = 10,
  OUTPUT_RGB565_TOPDOWN = 11,
};

// The six work buffers of an instance, in this order.
struct DecoderBuffers {
  uint8_t* frameA;   // one picture with borders
  uint8_t* frameB;   // the other one
  uint8_t* display;  // borderless Y, U, V copy, written only by the deblocking filter
  void* state;       // all per-instance state
  void* tables;      // the instance's copy of the constant tables
  void* bitstream;   // bit reader and coefficient block
};

// One per instance, kept by the caller.
struct DecoderSetup {
  int32_t width;         // pixels, 16..720, a multiple of 16
  int32_t height;        // pixels, 16..576, a multiple of 16
  int32_t outputFormat;  // a DecoderOutputFormat
  int32_t reserved;      // never read; write 0
  DecoderBuffers buffers;
};

// Byte counts of the six buffers, in the order of DecoderBuffers.
struct DecoderBufferSizes {
  uint32_t frameA;
  uint32_t frameB;
  uint32_t display;
  uint32_t state;
  uint32_t tables;
  uint32_t bitstream;
};

// One frame to decode (param1 of DECODER_CMD_DECODE; param2 is the instance's DecoderSetup).
struct DecodeRequest {
  uint8_t* output;       // the caller's picture buffer
  const uint8_t* input;  // the frame's bytes
  int32_t inputLength;   // bytes at input; nothing beyond is ever read
  int32_t render;        // 0: decode without writing the output picture
  int32_t stride;        // output stride in pixels (YUY2, UYVY, YV12); at least the width
};

// The size query's record (param2 of DECODER_CMD_QUERY_SIZE; param1 points at the data).
struct DecoderSizeQuery {
  int32_t length;  // bytes readable at param1; nothing beyond is read
  uint32_t size;   // out: width << 12 | height; read as (size >> 12) & 0xFFF and size & 0xFFF
};

// Per command:
//   QUERY_BUFFERS  param1 DecoderSetup* (width, height), param2 DecoderBufferSizes* to fill.
//   OPEN           param1 DecoderSetup* (all fields), param2 const int32_t*: 1 makes every P
//                  picture predict from the last I picture. Refuses sizes the buffers cannot
//                  hold. Clears the three records and paints both frame buffers black.
//   CLOSE          nothing is read; forgets the current instance. The caller frees the buffers.
//   SET_DEBLOCKING param1 const int32_t* level 0..100 (0 off); acts on the current instance.
//   SET_OUTPUT     param1 DecoderSetup* (output format); acts on the current instance.
//   QUERY_SIZE     param1 the first byte of a stream header, param2 DecoderSizeQuery*.
//   DECODE         param1 DecodeRequest*, param2 the opened instance's DecoderSetup*.
// The handle only has to be non-zero (callers pass 1).
DecoderResult Mpeg4DecoderControl(intptr_t handle, uint32_t command, void* param1, void* param2);
