/*
 * Keeps the playback and capture volumes as two process-wide atomics, both starting at full scale,
 * and scales 16-bit samples in place by whatever volume the caller passes in.
 */
#include "platform/audio/gain.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_playbackVolume{FULL_VOLUME};
std::atomic<DWORD> g_captureVolume{FULL_VOLUME};

}  // namespace

DWORD PlaybackVolume() { return g_playbackVolume.load(); }
void SetPlaybackVolume(DWORD volume) { g_playbackVolume.store(volume); }
DWORD CaptureVolume() { return g_captureVolume.load(); }
void SetCaptureVolume(DWORD volume) { g_captureVolume.store(volume); }

void ApplyVolume(int16_t* samples, int frames, int channels, DWORD volume) {
  if (volume == FULL_VOLUME || frames <= 0 || channels <= 0) return;
  // Signed 32-bit levels keep the product in range: at worst -32768 * 65535 = -2147450880, which
  // still fits.
  const int32_t level[2] = {int32_t(LOWORD(volume)), int32_t(HIWORD(volume))};
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      int16_t& s = samples[f * channels + c];
      // Division truncates towards zero, so the scale is symmetric and never overshoots.
      s = int16_t(int32_t(s) * level[c < 2 ? c : 1] / 0xFFFF);
    }
  }
}
