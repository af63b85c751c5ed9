// libFuzzer target over the size query, open and decode. Input: two option bytes, then an
// elementary stream that is split into frames at picture start codes, as the network hands them
// over. Every buffer is a heap block of exactly its size, so any stray access is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/mpeg4_decoder.h"

namespace {

size_t OutputSize(int format, int w, int h) {
  const size_t px = static_cast<size_t>(w) * h;
  switch (format) {
    case OUTPUT_YV12: return px * 3 / 2;
    case OUTPUT_RGB24:
    case OUTPUT_RGB24_TOPDOWN: return px * 3;
    case OUTPUT_RGB32:
    case OUTPUT_RGB32_TOPDOWN: return px * 4;
    default: return px * 2;
  }
}

std::unique_ptr<uint8_t[]> Block(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const int32_t level = data[1];  // up to 255: above 100 is refused
  const uint8_t* stream = data + 2;
  const size_t length = size - 2;

  // The size query on the data as given, from an exact copy.
  auto copy = Block(length);
  if (length) std::memcpy(copy.get(), stream, length);
  DecoderSizeQuery q{static_cast<int32_t>(length), 0};
  int w = 0, h = 0;
  if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, copy.get(), &q) == DECODER_OK) {
    w = static_cast<int>((q.size >> 12) & 0xFFF);
    h = static_cast<int>(q.size & 0xFFF);
  }
  // Sizes the decoder refuses are tried too; large pictures only slow the search down.
  static const int kSizes[4][2] = {{64, 48}, {176, 144}, {16, 16}, {48, 32}};
  if (w * h > 352 * 288 || (options & 0x80)) {
    w = kSizes[options & 3][0];
    h = kSizes[options & 3][1];
  }

  DecoderSetup setup{w, h, (options >> 3) % 12, 0, {}};
  DecoderBufferSizes sizes{};
  if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &sizes) != DECODER_OK) {
    // Still try an open with buffers of some size: it must refuse without writing.
    w = 16, h = 16;
    setup.width = w, setup.height = h;
    if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &sizes) != DECODER_OK) return 0;
    setup.width = (options & 4) ? 1440 : 17;
  }
  std::unique_ptr<uint8_t[]> buffers[6];
  const uint32_t n[6] = {sizes.frameA, sizes.frameB, sizes.display, sizes.state, sizes.tables, sizes.bitstream};
  for (int i = 0; i < 6; ++i) {
    buffers[i] = Block(n[i]);
    std::memset(buffers[i].get(), 0x5A, n[i]);
  }
  setup.buffers = DecoderBuffers{buffers[0].get(), buffers[1].get(), buffers[2].get(),
                                 buffers[3].get(), buffers[4].get(), buffers[5].get()};
  const int32_t iReference = (options >> 2) & 1;
  const DecoderResult opened = Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup, const_cast<int32_t*>(&iReference));
  int32_t deblock = level;
  Mpeg4DecoderControl(1, DECODER_CMD_SET_DEBLOCKING, &deblock, nullptr);

  const int format = setup.outputFormat;
  const bool render = format != 0;
  auto out = Block(OutputSize(format, w, h));

  // Frames: each picture start code ends the frame before it, once that frame holds a picture.
  size_t start = 0;
  bool picture = false;
  int frames = 0;
  auto decode = [&](size_t from, size_t to) {
    auto frame = Block(to - from);
    if (to > from) std::memcpy(frame.get(), stream + from, to - from);
    DecodeRequest req{out.get(), frame.get(), static_cast<int32_t>(to - from), render ? 1 : 0, w};
    const DecoderResult r = Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &setup);
    if (opened != DECODER_OK && r != DECODER_BAD_ARGUMENT) __builtin_trap();
  };
  for (size_t i = 0; i + 4 <= length && frames < 24; ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    if (picture) {
      decode(start, i);
      ++frames;
      start = i;
      picture = false;
    }
    if (stream[i + 3] == 0xB6) picture = true;
  }
  if (frames < 24) decode(start, length);
  Mpeg4DecoderControl(1, DECODER_CMD_CLOSE, nullptr, nullptr);
  return 0;
}
