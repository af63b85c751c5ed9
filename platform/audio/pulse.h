// The PulseAudio client calls under the wave devices and the mixer. Also served by PipeWire's
// PulseAudio server.
#pragma once

#include <cstddef>

struct pa_simple;

// A playback or record stream of 16-bit samples on the server's default sink or source, with
// buffers sized for the given chunk (the bytes read or written per call); null when no server
// takes it. Playback holds about a quarter of a second.
pa_simple* OpenPulseStream(bool playback, int channels, int rate, size_t chunkBytes);
void ClosePulseStream(pa_simple* stream);

// Whether a sound server answers a connection within a couple of seconds.
bool PulseServerAnswers();
