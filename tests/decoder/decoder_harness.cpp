/*
 * Drives the decoder the way a caller does and supplies it with streams. An Instance asks for the
 * buffer sizes, allocates, opens, decodes into its own output and closes on destruction.
 * FfmpegStream encodes a test pattern into a fresh folder through RunCommand and reads it back,
 * and SplitFrames cuts such a stream into pieces for Instance::Decode.
 */
#include "tests/decoder/decoder_harness.h"

#include "decoder/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace vuro::decoder::test {

Instance::Instance(int width, int height, int format, int32_t iReference, uint8_t fill) {
  setup_.width = width;
  setup_.height = height;
  setup_.outputFormat = format;
  // When the query fails, openResult() stays DECODER_BAD_ARGUMENT and no buffer exists, so check
  // it before using FramePlane or FrameBuffers.
  if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup_, &sizes_) != DECODER_OK) return;
  // The order here fixes the indices used for setup_.buffers below and for FramePlane and
  // FrameBuffers.
  const uint32_t sizes[6] = {sizes_.frameA, sizes_.frameB,  sizes_.display,
                             sizes_.state,  sizes_.tables,  sizes_.bitstream};
  for (uint32_t s : sizes) buffers_.emplace_back(s, fill);
  setup_.buffers = DecoderBuffers{buffers_[0].data(), buffers_[1].data(), buffers_[2].data(),
                                  buffers_[3].data(), buffers_[4].data(), buffers_[5].data()};
  // Four bytes per pixel is enough for the largest output format, 32-bit RGB.
  output_.assign(static_cast<size_t>(width) * height * 4, 0);
  openResult_ = Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup_, &iReference);
}

// Close runs in the destructor body, before the members holding the buffers are freed.
Instance::~Instance() { Mpeg4DecoderControl(1, DECODER_CMD_CLOSE, nullptr, nullptr); }

DecoderResult Instance::Decode(const uint8_t* data, size_t size, bool render) {
  DecodeRequest req{output_.data(), data, static_cast<int32_t>(size), render ? 1 : 0, setup_.width};
  return Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &req, &setup_);
}

const uint8_t* Instance::FramePlane(int which) const {
  // A border of 32 pixels surrounds the picture. For width 176 the pitch is 240 and pixel (0, 0)
  // lies at 32 * 240 + 32 = 7712.
  const int pitch = setup_.width + 64;
  return buffers_[which].data() + 32 * pitch + 32;
}

int Instance::MacroblocksDecoded() const {
  return AlignedRecord<DecoderState>(setup_.buffers.state)->mbDecoded;
}

std::vector<uint8_t> Instance::FrameBuffers() const {
  std::vector<uint8_t> all(buffers_[0]);
  all.insert(all.end(), buffers_[1].begin(), buffers_[1].end());
  return all;
}

// With a header at 0 and pictures at 20 and 500, the frames are [0, 500) and [500, end). Headers
// in a row gather in front of their picture; headers after the last picture's data has ended are
// dropped.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> frames;
  size_t frameStart = 0;
  bool inPicture = false;
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const bool vop = s[i + 3] == 0xB6;
    // A header after a picture's data starts the next frame; so does a picture after a picture.
    if (inPicture && (vop || s[i + 3] != 0xB6)) {
      frames.emplace_back(s.begin() + static_cast<long>(frameStart), s.begin() + static_cast<long>(i));
      frameStart = i;
      inPicture = false;
    }
    if (vop) inPicture = true;
    // Together with the loop's own step this moves past the whole four-byte start code.
    i += 3;
  }
  if (inPicture) frames.emplace_back(s.begin() + static_cast<long>(frameStart), s.end());
  return frames;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string TempDir() {
  const char* root = std::getenv("VURO_TEST_ROOT");
  std::string base = root ? root : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string templ = base + "/decoder.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return std::string(buf.data());
}

// Returns -1 when the shell could not be started or did not exit normally.
int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> FfmpegStream(int width, int height, int frames, const std::string& options,
                                  const std::string& filter) {
  const std::string path = TempDir() + "/s.m4v";
  // The filter is joined straight onto the source description, so it must bring its own leading
  // separator, such as a comma.
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                          std::to_string(width) + "x" + std::to_string(height) + ":rate=25" + filter +
                          " -frames:v " + std::to_string(frames) +
                          " -c:v mpeg4 -threads 1 -flags +bitexact " + options + " -f m4v " + path;
  if (RunCommand(cmd) != 0) return {};
  return ReadFile(path);
}

}  // namespace vuro::decoder::test
