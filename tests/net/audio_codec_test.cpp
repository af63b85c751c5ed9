// The voice codec against ffmpeg's IMA ADPCM (WAVE) decoder, its round trips on tones and
// extremes, and the VoicePacket header.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/audio_codec.h"
#include "tests/platform/audio/signal.h"
#include "tests/tools/test_files.h"

namespace {

using audiotest::StereoTone;

// The 1032-byte audio blocks (states, then data) of a stream of stereo PCM, a whole number of
// blocks long, encoded with fresh states.
struct Encoded {
  std::vector<std::vector<BYTE>> blocks;
};

Encoded Encode(const std::vector<int16_t>& pcm) {
  Encoded e;
  AdpcmState left, right;
  short lastLeft = 0, lastRight = 0;
  for (size_t at = 0; at + AUDIO_BLOCK_SAMPLES <= pcm.size(); at += AUDIO_BLOCK_SAMPLES) {
    BYTE packet[VOICE_PACKET_SIZE] = {};
    AdpcmState hl, hr;
    EncodeAdpcmBlock(pcm.data() + at, &left, &right, &lastLeft, &lastRight, packet + VOICE_DATA_OFFSET, &hl, &hr);
    PutVoicePacketHeader(packet, 0, hl, hr);
    e.blocks.emplace_back(packet + VOICE_STATE_OFFSET, packet + VOICE_PACKET_SIZE);
  }
  return e;
}

AdpcmState StateAt(const std::vector<BYTE>& block, int channel) {
  AdpcmState s;
  s.predictor = int16_t(block[4 * channel] | block[4 * channel + 1] << 8);
  s.stepIndex = block[4 * channel + 2];
  return s;
}

std::vector<int16_t> Decode(const Encoded& e) {
  std::vector<int16_t> pcm;
  for (const auto& b : e.blocks) {
    int16_t out[AUDIO_BLOCK_SAMPLES];
    DecodeAdpcmBlock(b.data() + 8, StateAt(b, 0), StateAt(b, 1), out);
    pcm.insert(pcm.end(), out, out + AUDIO_BLOCK_SAMPLES);
  }
  return pcm;
}

void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
}

// The blocks as a WAVE file of IMA ADPCM: 1032-byte blocks of 1025 frames (the header's sample,
// then the 1024 coded ones).
std::string ImaWav(const Encoded& e) {
  std::string fmt;
  PutLE(fmt, 0x11, 2);
  PutLE(fmt, AUDIO_CHANNELS, 2);
  PutLE(fmt, AUDIO_SAMPLE_RATE, 4);
  PutLE(fmt, AUDIO_SAMPLE_RATE * VOICE_AUDIO_BLOCK_SIZE / 1025, 4);
  PutLE(fmt, VOICE_AUDIO_BLOCK_SIZE, 2);
  PutLE(fmt, 4, 2);
  PutLE(fmt, 2, 2);
  PutLE(fmt, 1025, 2);
  std::string data;
  for (const auto& b : e.blocks) data.append(reinterpret_cast<const char*>(b.data()), b.size());
  std::string body = "WAVEfmt ";
  PutLE(body, uint32_t(fmt.size()), 4);
  body += fmt + "fact";
  PutLE(body, 4, 4);
  PutLE(body, uint32_t(1025 * e.blocks.size()), 4);
  body += "data";
  PutLE(body, uint32_t(data.size()), 4);
  body += data;
  std::string file = "RIFF";
  PutLE(file, uint32_t(body.size()), 4);
  return file + body;
}

// ffmpeg's decode of the blocks, interleaved stereo.
std::vector<int16_t> FfmpegDecode(const Encoded& e, const std::string& name) {
  const std::string path = testfiles::Path(name + ".wav");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  const std::string wav = ImaWav(e);
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  const std::string out = testfiles::CommandOutput("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le -");
  std::vector<int16_t> pcm(out.size() / 2);
  std::memcpy(pcm.data(), out.data(), pcm.size() * 2);
  return pcm;
}

std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<int16_t> Square(int blocks, int periodFrames, int high, int low) {
  std::vector<int16_t> pcm(size_t(blocks) * AUDIO_BLOCK_SAMPLES);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i / 2) % size_t(periodFrames) < size_t(periodFrames / 2) ? high : low);
  return pcm;
}

std::vector<int16_t> Noise(int blocks, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> pcm(size_t(blocks) * AUDIO_BLOCK_SAMPLES);
  for (auto& s : pcm) s = int16_t(d(rng));
  return pcm;
}

double Snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    signal += double(ref[i]) * ref[i];
    noise += double(ref[i] - got[i]) * (ref[i] - got[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Every frame ffmpeg gives after a block's header sample must be ours, and the header sample the
// block's predictors.
void ExpectFfmpegAgrees(const Encoded& e, const std::string& name) {
  const std::vector<int16_t> ours = Decode(e);
  const std::vector<int16_t> theirs = FfmpegDecode(e, name);
  ASSERT_EQ(theirs.size(), e.blocks.size() * 1025 * 2) << name << ": ffmpeg decoded nothing usable";
  size_t mismatches = 0, first = 0;
  for (size_t b = 0; b < e.blocks.size(); ++b) {
    const int16_t* t = theirs.data() + b * 1025 * 2;
    EXPECT_EQ(t[0], StateAt(e.blocks[b], 0).predictor) << name << " block " << b;
    EXPECT_EQ(t[1], StateAt(e.blocks[b], 1).predictor) << name << " block " << b;
    for (int i = 0; i < AUDIO_BLOCK_SAMPLES; ++i) {
      if (t[2 + i] != ours[b * AUDIO_BLOCK_SAMPLES + size_t(i)] && mismatches++ == 0)
        first = b * AUDIO_BLOCK_SAMPLES + size_t(i);
    }
  }
  EXPECT_EQ(mismatches, 0u) << name << ": first at sample " << first;
}

TEST(AudioCodecTest, FfmpegDecodesEncodedBlocksBitForBit) {
  const Encoded e = Encode(Concat({StereoTone(AUDIO_BLOCK_FRAMES * 4.0 / AUDIO_SAMPLE_RATE, 1000, 440, 12000),
                                   Square(3, 16, 32767, -32768), std::vector<int16_t>(AUDIO_BLOCK_SAMPLES * 2),
                                   Noise(3, 7), StereoTone(AUDIO_BLOCK_FRAMES * 2.0 / AUDIO_SAMPLE_RATE, 3000, 50, 40000)}));
  ExpectFfmpegAgrees(e, "encoded");
}

// Blocks of any codes from any valid states, the clamps at both ends of the predictor and the
// step index included.
TEST(AudioCodecTest, FfmpegDecodesArbitraryBlocksBitForBit) {
  std::mt19937 rng(2024);
  Encoded e;
  for (int b = 0; b < 24; ++b) {
    std::vector<BYTE> block(VOICE_AUDIO_BLOCK_SIZE);
    for (auto& x : block) x = BYTE(rng());
    for (int ch = 0; ch < 2; ++ch) {
      const int index = b < 4 ? (b & 1) * ADPCM_MAX_STEP_INDEX : int(rng() % (ADPCM_MAX_STEP_INDEX + 1));
      block[4 * ch + 2] = BYTE(index);
      block[4 * ch + 3] = 0;
    }
    if (b >= 4 && b < 8) {
      // All codes 7 or 15 from the extremes: the predictor pins at 32767 or -32768.
      for (size_t i = 8; i < block.size(); ++i) block[i] = b & 1 ? 0x77 : 0xFF;
    }
    e.blocks.push_back(block);
  }
  ExpectFfmpegAgrees(e, "arbitrary");
}

// Why the voice-receive connection keeps no block with a step index past 88: a recording of it
// does not play there, as the outside decoder refuses that block whole.
TEST(AudioCodecTest, FfmpegRefusesABlockWhoseStepIndexIsPast88) {
  Encoded e = Encode(StereoTone(AUDIO_BLOCK_FRAMES * 3.0 / AUDIO_SAMPLE_RATE, 440, 440, 8000));
  ASSERT_EQ(e.blocks.size(), 3u);
  e.blocks[1][2] = ADPCM_MAX_STEP_INDEX + 1;  // the left channel's step index
  // The block before it plays; the refused one is lost with whatever ffmpeg read with it.
  const std::vector<int16_t> theirs = FfmpegDecode(e, "step89");
  EXPECT_GE(theirs.size(), 1u * 1025 * 2);
  EXPECT_LE(theirs.size(), 2u * 1025 * 2) << "ffmpeg decoded the block with step index 89";
}

TEST(AudioCodecTest, RoundTripsOfTonesAndExtremes) {
  // What 4 bits a sample give at 8000 Hz: the 1 kHz tone comes back at about 19.5 dB.
  struct Case {
    const char* name;
    std::vector<int16_t> pcm;
    double minSnr;
  } cases[] = {
      {"1 kHz tone", StereoTone(AUDIO_BLOCK_FRAMES * 4.0 / AUDIO_SAMPLE_RATE, 1000, 1000, 12000), 18},
      {"quiet 300 Hz tone", StereoTone(AUDIO_BLOCK_FRAMES * 4.0 / AUDIO_SAMPLE_RATE, 300, 300, 200), 18},
      {"clipped tone", StereoTone(AUDIO_BLOCK_FRAMES * 4.0 / AUDIO_SAMPLE_RATE, 200, 700, 60000), 15},
      {"full-scale square", Square(4, 64, 32767, -32768), 5},
  };
  for (auto& c : cases) {
    const Encoded e = Encode(c.pcm);
    const std::vector<int16_t> out = Decode(e);
    ASSERT_EQ(out.size(), c.pcm.size());
    EXPECT_GT(Snr(c.pcm, out), c.minSnr) << c.name;
    // Each block's header holds the encoder's reconstruction of the sample before it: the decoder,
    // from the previous header, ends on exactly that sample.
    for (size_t b = 1; b < e.blocks.size(); ++b) {
      const size_t last = b * AUDIO_BLOCK_SAMPLES - 2;
      EXPECT_EQ(out[last], StateAt(e.blocks[b], 0).predictor) << c.name << " block " << b;
      EXPECT_EQ(out[last + 1], StateAt(e.blocks[b], 1).predictor) << c.name << " block " << b;
    }
  }
  // The square's full swings never wrap around: by the end of each half period the output sits
  // near the rail it aims at.
  const std::vector<int16_t> square = Square(4, 64, 32767, -32768);
  const std::vector<int16_t> out = Decode(Encode(square));
  for (size_t i = 0; i < out.size(); ++i) {
    if ((i / 2) % 32 != 31) continue;
    EXPECT_GT(square[i] > 0 ? out[i] : -out[i], 30000) << i;
  }
}

TEST(AudioCodecTest, SilenceStaysAtZero) {
  const Encoded e = Encode(std::vector<int16_t>(AUDIO_BLOCK_SAMPLES * 3));
  for (const auto& b : e.blocks) {
    EXPECT_EQ(StateAt(b, 0).predictor, 0);
    EXPECT_EQ(StateAt(b, 0).stepIndex, 0);
    EXPECT_EQ(StateAt(b, 1).predictor, 0);
    EXPECT_EQ(StateAt(b, 1).stepIndex, 0);
    for (size_t i = 8; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  }
}

TEST(AudioCodecTest, FullScaleStepSaturatesAndTheIndexClimbsByEight) {
  std::vector<int16_t> pcm(AUDIO_BLOCK_SAMPLES, 32767);
  AdpcmState left, right, hl, hr;
  short lastLeft = 0, lastRight = 0;
  BYTE data[ADPCM_DATA_BYTES];
  EncodeAdpcmBlock(pcm.data(), &left, &right, &lastLeft, &lastRight, data, &hl, &hr);
  // Replay the left codes: 7 while the reconstruction lags, the index rising by 8 each time.
  AdpcmState s = hl;
  int sevens = 0;
  for (int g = 0; g < ADPCM_GROUPS; ++g) {
    for (int j = 0; j < 8; ++j) {
      const int code = data[8 * g + j / 2] >> ((j & 1) * 4) & 0x0F;
      const int before = s.stepIndex;
      const int p = DecodeADPCMC(code, &s);
      EXPECT_GE(p, -32768);
      EXPECT_LE(p, 32767);
      if (code == 7 && sevens == g * 8 + j) {
        ++sevens;
        EXPECT_EQ(s.stepIndex, std::min(before + 8, ADPCM_MAX_STEP_INDEX));
      }
    }
  }
  EXPECT_GE(sevens, 10);
  EXPECT_GT(s.predictor, 32000);
}

TEST(AudioCodecTest, DecodeStepRejectsBadCodeAndMissingState) {
  AdpcmState s{10, 100};
  testing::internal::CaptureStderr();
  EXPECT_EQ(DecodeADPCMC(16, &s), 0);
  EXPECT_EQ(DecodeADPCMC(-1, &s), 0);
  EXPECT_EQ(DecodeADPCMC(3, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n"
            "[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n"
            "[DecodeADPCMC] Error in ADPCMState, aborting.\n\n");
  EXPECT_EQ(s.stepIndex, 10);
  EXPECT_EQ(s.predictor, 100);
  // The exact product: code 7 at step 7 moves by 15 x 7 / 8 = 13 (the shift-and-add gives 11).
  AdpcmState t{0, 0};
  EXPECT_EQ(DecodeADPCMC(7, &t), 13);
  EXPECT_EQ(t.stepIndex, 8);
}

TEST(AudioCodecTest, HeaderIsTheLayoutTableByteForByte) {
  BYTE packet[VOICE_PACKET_SIZE];
  std::memset(packet, 0xAA, sizeof packet);  // stale bytes of an earlier block
  PutVoicePacketHeader(packet, 1000, AdpcmState{88, -2}, AdpcmState{5, 0x1234});
  const BYTE expected[VOICE_DATA_OFFSET] = {
      0x00, 0x00, 0x01, 0xC0, 0x04, 0x3A, 0x87, 0xC0, 23,   0x31, 0x00, 0x05, 0xBF, 0x21, 0x11, 0x00,
      0x05, 0xBF, 0x21, 0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 88,   0,    0x34, 0x12, 5,    0};
  for (int i = 0; i < VOICE_DATA_OFFSET; ++i) EXPECT_EQ(packet[i], expected[i]) << "byte " << i;
  EXPECT_EQ(packet[VOICE_DATA_OFFSET], 0xAA);  // the data is not the header's
}

TEST(AudioCodecTest, TimestampsReadBackIn45kHzUnits) {
  struct Case {
    const char* name;
    BYTE start[4];
    BYTE dts[5];
    DWORD expected;
  } cases[] = {
      {"1000 ms", {0, 0, 1, 0xC0}, {0x11, 0x00, 0x05, 0xBF, 0x21}, 45000},
      {"not audio", {0, 0, 1, 0xBF}, {0x11, 0x00, 0x05, 0xBF, 0x21}, 0},
      {"no start code", {0, 0, 0, 0}, {0x11, 0x00, 0x05, 0xBF, 0x21}, 0},
      {"above audio", {0xFF, 0xFF, 0xFF, 0xFF}, {0x11, 0x00, 0x05, 0xBF, 0x21}, 45000},
      {"largest stamp", {0, 0, 1, 0xC0}, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
      {"zero", {0, 0, 1, 0xC0}, {0x11, 0x00, 0x01, 0x00, 0x01}, 0},
  };
  for (const Case& c : cases) {
    BYTE header[VOICE_DATA_OFFSET] = {};
    std::memcpy(header, c.start, 4);
    std::memcpy(header + VOICE_DTS_OFFSET, c.dts, 5);
    DWORD out = 12345;
    GetPesTimestamp(header, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // What the writer puts is what the reader gets, across the 2^33 wrap of the 90 kHz clock.
  for (DWORD ms : {0u, 1u, 128u, 95443717u, 95443718u, 0xFFFFFFFFu}) {
    BYTE header[VOICE_DATA_OFFSET];
    PutVoicePacketHeader(header, ms, AdpcmState{}, AdpcmState{});
    DWORD out = 0;
    GetPesTimestamp(header, &out);
    EXPECT_EQ(out, DWORD((uint64_t(ms) * 90 & PES_TIMESTAMP_MASK) >> 1)) << ms;
  }
}

}  // namespace
