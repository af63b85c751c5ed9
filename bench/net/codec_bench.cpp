// The voice codec's speed on one core, as a multiple of real time (the "x_realtime" counter: seconds
// of 8000 Hz stereo handled per second). One block is 128 ms; the goal is a thousand times real
// time or more for each direction. libavcodec's decode of the same blocks runs alongside.
//
//   vuro_audio_codec_bench [--benchmark_min_time=1s ...]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/audio_codec.h"

#ifdef VURO_BENCH_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#endif

namespace {

constexpr int kBlocks = 64;
constexpr double kBlockSeconds = double(AUDIO_BLOCK_FRAMES) / AUDIO_SAMPLE_RATE;

// Speech-like material: two tones and a slow sweep, different on each channel.
std::vector<int16_t> TestPcm() {
  std::vector<int16_t> pcm(size_t(kBlocks) * AUDIO_BLOCK_SAMPLES);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / AUDIO_SAMPLE_RATE;
    pcm[2 * i] = int16_t(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1900 * t));
    pcm[2 * i + 1] = int16_t(11000 * std::sin(2 * M_PI * (200 + 300 * t) * t));
  }
  return pcm;
}

// The 1032-byte audio blocks of the test material.
std::vector<BYTE> TestBlocks() {
  const std::vector<int16_t> pcm = TestPcm();
  std::vector<BYTE> blocks(size_t(kBlocks) * VOICE_AUDIO_BLOCK_SIZE);
  AdpcmState l, r, hl, hr;
  short ll = 0, lr = 0;
  for (int b = 0; b < kBlocks; ++b) {
    BYTE packet[VOICE_PACKET_SIZE];
    EncodeAdpcmBlock(pcm.data() + size_t(b) * AUDIO_BLOCK_SAMPLES, &l, &r, &ll, &lr, packet + VOICE_DATA_OFFSET, &hl,
                     &hr);
    PutVoicePacketHeader(packet, 0, hl, hr);
    std::memcpy(blocks.data() + size_t(b) * VOICE_AUDIO_BLOCK_SIZE, packet + VOICE_STATE_OFFSET, VOICE_AUDIO_BLOCK_SIZE);
  }
  return blocks;
}

void SetRealTime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kBlocks * kBlockSeconds, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state) {
  const std::vector<int16_t> pcm = TestPcm();
  BYTE data[ADPCM_DATA_BYTES];
  AdpcmState l, r, hl, hr;
  short ll = 0, lr = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      EncodeAdpcmBlock(pcm.data() + size_t(b) * AUDIO_BLOCK_SAMPLES, &l, &r, &ll, &lr, data, &hl, &hr);
      benchmark::DoNotOptimize(data);
    }
  }
  SetRealTime(state);
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
  const std::vector<BYTE> blocks = TestBlocks();
  int16_t pcm[AUDIO_BLOCK_SAMPLES];
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      const BYTE* block = blocks.data() + size_t(b) * VOICE_AUDIO_BLOCK_SIZE;
      AdpcmState l, r;
      ReadVoiceStates(block - VOICE_STATE_OFFSET, &l, &r);
      DecodeAdpcmBlock(block + 8, l, r, pcm);
      benchmark::DoNotOptimize(pcm);
    }
  }
  SetRealTime(state);
}
BENCHMARK(BM_Decode);

#ifdef VURO_BENCH_LIBAV
void BM_DecodeLibavcodec(benchmark::State& state) {
  const std::vector<BYTE> blocks = TestBlocks();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) {
    state.SkipWithError("no IMA ADPCM decoder in libavcodec");
    return;
  }
  ctx->sample_rate = AUDIO_SAMPLE_RATE;
  av_channel_layout_default(&ctx->ch_layout, AUDIO_CHANNELS);
  ctx->block_align = VOICE_AUDIO_BLOCK_SIZE;
  ctx->bits_per_coded_sample = 4;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("libavcodec would not open the decoder");
    avcodec_free_context(&ctx);
    return;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      // Each packet points into the blocks; nothing is copied on our side.
      pkt->data = const_cast<BYTE*>(blocks.data() + size_t(b) * VOICE_AUDIO_BLOCK_SIZE);
      pkt->size = VOICE_AUDIO_BLOCK_SIZE;
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
    }
  }
  SetRealTime(state);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}
BENCHMARK(BM_DecodeLibavcodec);
#endif

}  // namespace

BENCHMARK_MAIN();
