// The program's playback and capture volumes and their application to 16-bit samples. Each volume
// holds the left level in its low word and the right level in its high word (0 to 0xFFFF); full
// scale leaves the samples unchanged, 0 silences them.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

constexpr DWORD FULL_VOLUME = 0xFFFFFFFF;

DWORD PlaybackVolume();
void SetPlaybackVolume(DWORD volume);
DWORD CaptureVolume();
void SetCaptureVolume(DWORD volume);

// Scales interleaved samples (frames of one or two channels) by a volume; a mono stream takes the
// left level.
void ApplyVolume(int16_t* samples, int frames, int channels, DWORD volume);
