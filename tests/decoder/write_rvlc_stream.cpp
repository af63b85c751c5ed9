// Writes a stream of data-partitioned I and P pictures with reversible VLC texture coding (see
// WriteRvlcStream), for fuzz seeds and for trying other decoders by hand:
//   write_rvlc_stream WIDTH HEIGHT FRAMES PACKET_BYTES FLAGS SEED OUT.m4v
// FLAGS: any of v (four vectors), a (AC prediction), q (quantiser changes), m (MPEG quantisation),
// h (header extensions in the packets), or - for none. PACKET_BYTES 0: one packet per picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/decoder/decoder_harness.h"
#include "tests/decoder/stream_writer.h"

using namespace vuro::decoder::test;

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: write_rvlc_stream WIDTH HEIGHT FRAMES PACKET_BYTES FLAGS SEED OUT.m4v\n");
    return 2;
  }
  RvlcStreamOptions o;
  o.width = std::atoi(argv[1]);
  o.height = std::atoi(argv[2]);
  o.frames = std::atoi(argv[3]);
  o.packetBits = 8 * std::atoi(argv[4]);
  const char* flags = argv[5];
  o.fourVectors = std::strchr(flags, 'v') != nullptr;
  o.acPrediction = std::strchr(flags, 'a') != nullptr;
  o.quantChanges = std::strchr(flags, 'q') != nullptr;
  o.quantType = std::strchr(flags, 'm') != nullptr ? 1 : 0;
  o.headerExtension = std::strchr(flags, 'h') != nullptr;
  o.seed = static_cast<unsigned>(std::atoi(argv[6]));
  if (o.width < 16 || o.height < 16 || o.width % 16 || o.height % 16 || o.frames < 1) {
    std::fprintf(stderr, "write_rvlc_stream: bad size or frame count\n");
    return 2;
  }
  WriteFile(argv[7], WriteRvlcStream(o));
  return 0;
}
