// Test tones and what a captured tone measures: its rate of zero crossings (twice its frequency)
// and its level, over the stretch where it sounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace audiotest {

constexpr int kRate = 8000;

inline int16_t Clip(double v) { return int16_t(std::clamp<long>(std::lround(v), -32768, 32767)); }

// Interleaved stereo: a sine of each frequency and amplitude on each channel, clipped to 16 bits.
inline std::vector<int16_t> StereoTone(double seconds, double leftHz, double rightHz, double amplitude) {
  const int frames = int(seconds * kRate);
  std::vector<int16_t> pcm(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    pcm[2 * i] = Clip(amplitude * std::sin(2 * M_PI * leftHz * i / kRate));
    pcm[2 * i + 1] = Clip(amplitude * std::sin(2 * M_PI * rightHz * i / kRate));
  }
  return pcm;
}

struct ToneMeasure {
  double seconds = 0;            // how long the measured stretch is
  double crossingsPerSecond = 0;
  double rms = 0;
};

// One channel (0 left, 1 right) of interleaved stereo: the stretch from the first to the last
// sample louder than threshold, less a tenth of a second at each end (where the sound fades in and
// out through the resamplers), measured.
inline ToneMeasure MeasureTone(const std::vector<int16_t>& pcm, int channel, int threshold) {
  ToneMeasure m;
  const long frames = long(pcm.size() / 2);
  long first = -1, last = -1;
  for (long i = 0; i < frames; ++i) {
    if (std::abs(pcm[2 * i + channel]) > threshold) {
      if (first < 0) first = i;
      last = i;
    }
  }
  const long from = first + kRate / 10, to = last - kRate / 10;
  if (first < 0 || to - from < kRate / 4) return m;
  long crossings = 0;
  double sum = 0;
  for (long i = from; i < to; ++i) {
    const int s = pcm[2 * i + channel];
    sum += double(s) * s;
    if (i > from && (pcm[2 * (i - 1) + channel] < 0) != (s < 0)) ++crossings;
  }
  m.seconds = double(to - from) / kRate;
  m.crossingsPerSecond = crossings / m.seconds;
  m.rms = std::sqrt(sum / double(to - from));
  return m;
}

}  // namespace audiotest
