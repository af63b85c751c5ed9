/*
 * Opens and closes the blocking PulseAudio streams that the wave device threads read and write,
 * and probes for a server with a short-lived context of its own. The probe shares nothing with the
 * streams but the client name.
 */
#include "platform/audio/pulse.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <chrono>

namespace {

constexpr char kClientName[] = "Vuro";
constexpr int kProbeTimeoutMs = 2000;

}  // namespace

pa_simple* OpenPulseStream(bool playback, int channels, int rate, size_t chunkBytes) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = uint32_t(rate);
  spec.channels = uint8_t(channels);
  pa_buffer_attr attr;
  // The value -1 leaves the choice to the server.
  attr.maxlength = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(chunkBytes);
  // A quarter of a second queued on the server; playback starts (again, after an underrun) as soon
  // as one chunk is there, so a single short block still plays.
  const size_t frameBytes = size_t(channels) * 2;
  // At 8000 Hz mono this is 2000 frames of 2 bytes, 4000 bytes.
  attr.tlength = uint32_t(size_t(rate) / 4 * frameBytes);
  attr.prebuf = uint32_t(chunkBytes);
  int error = 0;
  return pa_simple_new(nullptr, kClientName, playback ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, nullptr,
                       playback ? "Playback" : "Capture", &spec, nullptr, &attr, &error);
}

void ClosePulseStream(pa_simple* stream) {
  if (stream) pa_simple_free(stream);
}

bool PulseServerAnswers() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
  bool ready = false;
  // Without autospawn, asking does not start a server.
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // Waits at most 20000 microseconds a round, so the deadline is checked even when the server
      // stays silent.
      if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
    }
    pa_context_disconnect(context);
  }
  // The context uses the loop's API, so it is released before the loop.
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}
