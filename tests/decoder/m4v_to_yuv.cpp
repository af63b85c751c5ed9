// Decodes an MPEG-4 elementary stream into planar 4:2:0 (Y, U, V per frame), for comparing with
// other decoders by hand: m4v_to_yuv WIDTH HEIGHT IN.m4v OUT.yuv
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/decoder/decoder_harness.h"

using namespace vuro::decoder::test;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: m4v_to_yuv WIDTH HEIGHT IN.m4v OUT.yuv\n");
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  Instance dec(w, h);
  if (dec.openResult() != DECODER_OK) return 1;
  std::vector<uint8_t> out;
  int n = 0;
  for (const auto& frame : SplitFrames(ReadFile(argv[3]))) {
    const DecoderResult r = dec.Decode(frame);
    if (r != DECODER_OK) std::fprintf(stderr, "frame %d: result %d\n", n, r);
    const uint8_t* y = dec.output().data();
    const uint8_t* v = y + w * h;
    const uint8_t* u = v + w * h / 4;
    out.insert(out.end(), y, y + w * h);
    out.insert(out.end(), u, u + w * h / 4);
    out.insert(out.end(), v, v + w * h / 4);
    ++n;
  }
  WriteFile(argv[4], out);
  return 0;
}
