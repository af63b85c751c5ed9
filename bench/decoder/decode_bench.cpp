// Decodes MPEG-4 elementary streams from memory with our decoder (to YV12, RGB565 and RGB32) and
// with libavcodec's mpeg4 decoder (to its native planar 4:2:0, no conversion), single-threaded,
// and prints frames per second of each and the ratio. Run by hand through run.sh.
//
//   vuro_decode_bench [--seconds S] [--rounds N] [--only lavc|yv12|rgb565|rgb32] [--channels C]
//                     stream.m4v...
//
// --only times one decoder alone (for a profiler); the others show 0. --channels runs C instances
// of each decoder side by side on the stream, a frame for each in turn, as a viewer showing C
// cameras does: their pictures no longer fit the caches together. Figures are frames per second
// summed over the instances.

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "decoder/mpeg4_decoder.h"

namespace {

struct Stream {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> frames;  // offset, length
  int width = 0, height = 0;
};

// One frame per picture start code; the headers before the first picture go with it.
void SplitFrames(Stream& s) {
  std::vector<size_t> starts;
  const std::vector<uint8_t>& b = s.bytes;
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB6) starts.push_back(i);
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t from = k == 0 ? 0 : starts[k];
    const size_t to = k + 1 < starts.size() ? starts[k + 1] : b.size();
    s.frames.emplace_back(from, to - from);
  }
}

bool LoadStream(const char* path, Stream& s) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  s.name = path;
  const size_t slash = s.name.find_last_of('/');
  if (slash != std::string::npos) s.name = s.name.substr(slash + 1);
  s.bytes.assign(std::istreambuf_iterator<char>(in), {});
  SplitFrames(s);
  if (s.frames.empty()) return false;
  DecoderSizeQuery q{static_cast<int32_t>(s.frames[0].second), 0};
  if (Mpeg4DecoderControl(1, DECODER_CMD_QUERY_SIZE, s.bytes.data(), &q) != DECODER_OK) return false;
  s.width = static_cast<int>((q.size >> 12) & 0xFFF);
  s.height = static_cast<int>(q.size & 0xFFF);
  return s.width > 0 && s.height > 0;
}

// Our decoder, one instance with its six buffers.
class OurDecoder {
 public:
  OurDecoder(int w, int h, int format) : w_(w), h_(h) {
    setup_ = DecoderSetup{w, h, format, 0, {}};
    DecoderBufferSizes sizes{};
    Mpeg4DecoderControl(1, DECODER_CMD_QUERY_BUFFERS, &setup_, &sizes);
    const uint32_t sz[6] = {sizes.frameA, sizes.frameB, sizes.display, sizes.state, sizes.tables, sizes.bitstream};
    for (int i = 0; i < 6; ++i) buffers_[i].assign(sz[i], 0);
    setup_.buffers = {buffers_[0].data(), buffers_[1].data(), buffers_[2].data(),
                      buffers_[3].data(), buffers_[4].data(), buffers_[5].data()};
    int32_t iref = 0;
    ok_ = Mpeg4DecoderControl(1, DECODER_CMD_OPEN, &setup_, &iref) == DECODER_OK;
    out_.assign(static_cast<size_t>(w) * h * 4, 0);
  }
  bool ok() const { return ok_; }
  int Decode(const uint8_t* data, size_t len) {
    DecodeRequest r{out_.data(), data, static_cast<int32_t>(len), 1, w_};
    return Mpeg4DecoderControl(1, DECODER_CMD_DECODE, &r, &setup_);
  }
  const uint8_t* output() const { return out_.data(); }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  DecoderSetup setup_{};
  std::vector<uint8_t> buffers_[6];
  std::vector<uint8_t> out_;
  bool ok_ = false;
};

class LavcDecoder {
 public:
  LavcDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    frame_ = av_frame_alloc();
    work_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~LavcDecoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    av_frame_free(&work_);
    avcodec_free_context(&ctx_);
  }
  bool ok() const { return ok_; }
  // Frames arrive padded as the library wants them.
  int Decode(uint8_t* padded, size_t len) {
    packet_->data = padded;
    packet_->size = static_cast<int>(len);
    if (avcodec_send_packet(ctx_, packet_) < 0) return -1;
    // A failed receive clears its frame, so keep the last good one aside.
    int got = 0;
    while (avcodec_receive_frame(ctx_, work_) == 0) {
      av_frame_unref(frame_);
      av_frame_move_ref(frame_, work_);
      ++got;
    }
    return got;
  }
  const AVFrame* frame() const { return frame_; }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* work_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool ok_ = false;
};

// CPU time of this thread: other work on a shared machine does not count against a decoder.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Whole passes over the stream until `seconds` of CPU time are spent; returns frames per second.
template <class DecodeOne>
double Measure(size_t frames, double seconds, DecodeOne decode) {
  size_t done = 0;
  const double start = ThreadSeconds();
  double elapsed = 0;
  do {
    for (size_t i = 0; i < frames; ++i) decode(i);
    done += frames;
    elapsed = ThreadSeconds() - start;
  } while (elapsed < seconds);
  return static_cast<double>(done) / elapsed;
}

double Psnr(const uint8_t* a, int aPitch, const uint8_t* b, int bPitch, int w, int h) {
  double se = 0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const double d = static_cast<double>(a[r * aPitch + c]) - b[r * bPitch + c];
      se += d * d;
    }
  }
  if (se == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * w * h / se);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  int rounds = 3;
  int channels = 1;
  std::string only;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
      channels = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--only NAME] [--channels C] stream.m4v...\n", argv[0]);
    return 2;
  }

  std::printf("%-24s %6s %10s | %10s %6s | %10s %6s | %10s %6s | %8s\n", "stream", "frames", "lavc fps",
              "YV12 fps", "ratio", "RGB565 fps", "ratio", "RGB32 fps", "ratio", "PSNR Y");
  int failures = 0;
  for (const char* path : paths) {
    Stream s;
    if (!LoadStream(path, s)) {
      std::fprintf(stderr, "%s: cannot read the stream\n", path);
      ++failures;
      continue;
    }
    const size_t n = s.frames.size();

    // libavcodec wants zeroed padding after every packet.
    std::vector<std::vector<uint8_t>> padded(n);
    for (size_t i = 0; i < n; ++i) {
      padded[i].assign(s.frames[i].second + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      std::memcpy(padded[i].data(), s.bytes.data() + s.frames[i].first, s.frames[i].second);
    }

    // Channel 0 of each kind is checked; the others decode the same frames.
    std::vector<std::unique_ptr<LavcDecoder>> lavcs;
    std::vector<std::unique_ptr<OurDecoder>> ours[3];
    const int formats[3] = {OUTPUT_YV12, OUTPUT_RGB565, OUTPUT_RGB32};
    bool opened = true;
    for (int k = 0; k < channels; ++k) {
      lavcs.push_back(std::make_unique<LavcDecoder>());
      opened = opened && lavcs.back()->ok();
      for (int f = 0; f < 3; ++f) {
        ours[f].push_back(std::make_unique<OurDecoder>(s.width, s.height, formats[f]));
        opened = opened && ours[f].back()->ok();
      }
    }
    LavcDecoder& lavc = *lavcs[0];
    OurDecoder& yv12 = *ours[0][0];
    if (!opened) {
      std::fprintf(stderr, "%s: a decoder did not open\n", path);
      ++failures;
      continue;
    }

    // One untimed pass each, checking results: every frame decodes, and the last pictures agree.
    int errors = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* f = s.bytes.data() + s.frames[i].first;
      errors += yv12.Decode(f, s.frames[i].second) != DECODER_OK;
      lavc.Decode(padded[i].data(), s.frames[i].second);
    }
    const AVFrame* ref = lavc.frame();
    const double psnr = Psnr(yv12.output(), s.width, ref->data[0], ref->linesize[0], s.width, s.height);
    if (errors) {
      std::fprintf(stderr, "%s: %d frames failed to decode\n", path, errors);
      ++failures;
    }

    double best[4] = {0, 0, 0, 0};
    const char* names[4] = {"lavc", "yv12", "rgb565", "rgb32"};
    auto wanted = [&](int k) { return only.empty() || only == names[k]; };
    // The first pass of the others brings them to the same point in the stream.
    for (int k = 1; k < channels; ++k) {
      for (size_t i = 0; i < n; ++i) {
        lavcs[k]->Decode(padded[i].data(), s.frames[i].second);
        for (int f = 0; f < 3; ++f) ours[f][k]->Decode(s.bytes.data() + s.frames[i].first, s.frames[i].second);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      for (int f = 1; f < 3; ++f) ours[f][0]->Decode(s.bytes.data() + s.frames[i].first, s.frames[i].second);
    }
    for (int r = 0; r < rounds; ++r) {
      if (wanted(0)) {
        best[0] = std::max(best[0], channels * Measure(n, seconds, [&](size_t i) {
                                      for (auto& d : lavcs) d->Decode(padded[i].data(), s.frames[i].second);
                                    }));
      }
      for (int f = 0; f < 3; ++f) {
        if (!wanted(f + 1)) continue;
        best[f + 1] = std::max(best[f + 1], channels * Measure(n, seconds, [&](size_t i) {
                                              for (auto& d : ours[f]) {
                                                d->Decode(s.bytes.data() + s.frames[i].first, s.frames[i].second);
                                              }
                                            }));
      }
    }
    std::printf("%-24s %6zu %10.1f | %10.1f %6.2f | %10.1f %6.2f | %10.1f %6.2f | %8.2f\n", s.name.c_str(), n,
                best[0], best[1], best[1] / best[0], best[2], best[2] / best[0], best[3], best[3] / best[0], psnr);
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
