// Prints a digest of everything the decoder hands back for a set of streams: every result code and
// every output byte, for each output format, deblocking level and reference mode, on the streams
// as given and on damaged copies (bit flips, truncated frames). Two builds whose digests agree
// decode alike; run it before and after a change to the decoder's internals.
//
//   vuro_output_digest stream.m4v...
//
// One line per stream and setting: name, format, deblocking level, I-reference flag, damage,
// digest. The streams' size comes from their own headers.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoder/mpeg4_decoder.h"

namespace {

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void Add(int32_t v) { Add(reinterpret_cast<const uint8_t*>(&v), sizeof v); }
};

std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& b) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB6) starts.push_back(i);
  }
  std::vector<std::vector<uint8_t>> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t from = k == 0 ? 0 : starts[k];
    const size_t to = k + 1 < starts.size() ? starts[k + 1] : b.size();
    frames.emplace_back(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
  }
  return frames;
}

size_t OutputBytes(int format, int w, int h) {
  const size_t px = static_cast<size_t>(w) * h;
  switch (format) {
    case OUTPUT_YUY2:
    case OUTPUT_UYVY: return px * 2;
    case OUTPUT_YV12: return px * 3 / 2;
    case OUTPUT_RGB24:
    case OUTPUT_RGB24_TOPDOWN: return px * 3;
    case OUTPUT_RGB32:
    case OUTPUT_RGB32_TOPDOWN: return px * 4;
    default: return px * 2;
  }
}

// Damage 0: as given; 1: a few bit flips per frame; 2: every third frame cut short.
std::vector<std::vector<uint8_t>> Damaged(const std::vector<std::vector<uint8_t>>& frames, int damage) {
  std::vector<std::vector<uint8_t>> out = frames;
  std::mt19937 rng(1234);
  for (size_t f = 0; f < out.size(); ++f) {
    std::vector<uint8_t>& b = out[f];
    if (b.size() < 16) continue;
    if (damage == 1) {
      for (int k = 0; k < 4; ++k) {
        const size_t at = 8 + rng() % (b.size() - 8);
        b[at] = static_cast<uint8_t>(b[at] ^ (1u << (rng() % 8)));
      }
    } else if (damage == 2 && f % 3 == 1) {
      b.resize(8 + rng() % (b.size() - 8));
    }
  }
  return out;
}

uint64_t Run(const std::vector<std::vector<uint8_t>>& frames, int w, int h, int format, int level,
             int32_t iReference) {
  DecoderSetup setup{w, h, format, 0, {}};
  DecoderBufferSizes sizes{};
  Digest d;
  if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup, &sizes) != DECODER_OK) return 0;
  const uint32_t n[6] = {sizes.frameA, sizes.frameB, sizes.display, sizes.state, sizes.tables, sizes.bitstream};
  std::vector<uint8_t> buffers[6];
  for (int i = 0; i < 6; ++i) buffers[i].assign(n[i], 0x5A);
  setup.buffers = {buffers[0].data(), buffers[1].data(), buffers[2].data(),
                   buffers[3].data(), buffers[4].data(), buffers[5].data()};
  d.Add(Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup, &iReference));
  int32_t deblock = level;
  d.Add(Mpeg4DecoderControl(1, DECODER_CMD_SET_DEBLOCKING, &deblock, nullptr));
  std::vector<uint8_t> out(OutputBytes(format, w, h), 0);
  for (size_t f = 0; f < frames.size(); ++f) {
    // Every fifth frame is decoded without output, as a viewer that skips drawing does.
    const int32_t render = f % 5 != 4;
    DecodeRequest r{out.data(), frames[f].data(), static_cast<int32_t>(frames[f].size()), render, w};
    d.Add(Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &r, &setup));
    if (render) d.Add(out.data(), out.size());
  }
  Mpeg4DecoderControl(1, DECODER_CMD_CLOSE, nullptr, nullptr);
  return d.h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s stream.m4v...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto frames = SplitFrames(bytes);
    DecoderSizeQuery q{frames.empty() ? 0 : static_cast<int32_t>(frames[0].size()), 0};
    if (frames.empty() ||
        Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, const_cast<uint8_t*>(frames[0].data()), &q) != DECODER_OK) {
      std::fprintf(stderr, "%s: not a stream the decoder sizes\n", argv[a]);
      ++failures;
      continue;
    }
    const int w = static_cast<int>((q.size >> 12) & 0xFFF), h = static_cast<int>(q.size & 0xFFF);
    std::string name = argv[a];
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    for (int damage = 0; damage < 3; ++damage) {
      const auto input = Damaged(frames, damage);
      for (int format = OUTPUT_YUY2; format <= OUTPUT_RGB565_TOPDOWN; ++format) {
        for (int level : {0, 5, 45, 100}) {
          // Deblocking and the reference mode do not depend on the format: vary them on two.
          if (level != 0 && format != OUTPUT_YV12 && format != OUTPUT_RGB32) continue;
          for (int32_t iref : {0, 1}) {
            if (iref && format != OUTPUT_YV12) continue;
            std::printf("%s format %d deblock %d iref %d damage %d %016llx\n", name.c_str(), format, level,
                        iref, damage, static_cast<unsigned long long>(Run(input, w, h, format, level, iref)));
          }
        }
      }
    }
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
