// Test helpers: an owned decoder instance, elementary-stream splitting, ffmpeg runs and files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/mpeg4_decoder.h"

namespace vuro::decoder::test {

// One instance with its six buffers, allocated from the buffer query.
class Instance {
 public:
  // fill: the byte all six buffers hold before open (the decoder must not rely on it).
  Instance(int width, int height, int format = OUTPUT_YV12, int32_t iReference = 0, uint8_t fill = 0);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  DecoderResult openResult() const { return openResult_; }
  // Decodes one frame into the output picture (YV12: width * height * 3 / 2 bytes).
  DecoderResult Decode(const uint8_t* data, size_t size, bool render = true);
  DecoderResult Decode(const std::vector<uint8_t>& frame, bool render = true) {
    return Decode(frame.data(), frame.size(), render);
  }
  DecoderResult Command(uint32_t command, void* param1, void* param2) {
    return Mpeg4DecoderControl(1, command, param1, param2);
  }
  DecoderSetup& setup() { return setup_; }
  std::vector<uint8_t>& output() { return output_; }
  // Luma plane of frame buffer A or B (pixel (0, 0) first, pitch width + 64).
  const uint8_t* FramePlane(int which) const;
  // Copies of both frame buffers, to check that a refused call leaves them alone.
  std::vector<uint8_t> FrameBuffers() const;
  // Macroblocks the last picture decoded from its bits (the rest came from the reference).
  int MacroblocksDecoded() const;
  int width() const { return setup_.width; }
  int height() const { return setup_.height; }

 private:
  DecoderSetup setup_{};
  DecoderBufferSizes sizes_{};
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint8_t> output_;
  DecoderResult openResult_ = DECODER_BAD_ARGUMENT;
};

// Splits an MPEG-4 elementary stream into frames: each picture with the headers before it.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& stream);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
// A fresh folder for the test's files (below VURO_TEST_ROOT when the test runs isolated).
std::string TempDir();
// Runs a shell command line; returns its exit status.
int RunCommand(const std::string& command);
// An elementary stream made by ffmpeg's mpeg4 encoder from the test pattern (empty on failure).
std::vector<uint8_t> FfmpegStream(int width, int height, int frames, const std::string& options,
                                  const std::string& filter = "");

}  // namespace vuro::decoder::test
