#!/usr/bin/env bash
# Builds the voice latency benchmark and the simulated server (Release) and runs it in a folder of
# its own with a PulseAudio daemon of its own (a null sink, its monitor the default source), which
# it stops by its pid at the end. BUILD_DIR picks the build folder (default build/bench);
# SECONDS_EACH the time of each direction (default 20).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_voice_latency_bench vuro-sim -j6

exec "$ROOT/tests/tools/isolated.sh" bash -c '
  set -eu
  timeout 20 pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=nullsink" 2>"$VURO_TEST_ROOT/pulse.log"
  pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
  stop() { timeout 10 pactl exit || true; sleep 0.5; kill -9 "$pid" 2>/dev/null || true; }
  trap stop EXIT
  timeout 10 pactl load-module module-remap-source master=nullsink.monitor source_name=loopmic >/dev/null
  timeout 10 pactl set-default-source loopmic
  timeout 10 pactl set-default-sink nullsink
  # An idle null sink sleeps in two-second blocks; a silent low-latency stream keeps it waking as a
  # sound card would, so the first sound does not wait for the block.
  pacat --playback --raw --format=s16le --rate=8000 --channels=2 --latency-msec=20 /dev/zero &
  for i in $(seq 100); do
    now=$(pactl list sinks | sed -n "s/.*Latency: \([0-9]*\) usec.*/\1/p" | head -n 1)
    [ -n "$now" ] && [ "$now" -lt 100000 ] && break
    sleep 0.05
  done
  "$1/bench/net/vuro_voice_latency_bench" "$1/sim/vuro-sim" "$2"
' voice-latency "$BUILD_DIR" "${SECONDS_EACH:-20}"
