#!/usr/bin/env bash
# Builds the net benchmarks (Release) and runs them: the receive threads' wake-ups and CPU against
# the 5 ms stepping (RECEIVE_SECONDS each, default 5), then the voice codec on one core. BUILD_DIR
# picks the build folder (default build/bench); extra arguments go to the codec benchmark.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_receive_wakeups_bench vuro_audio_codec_bench -j4
"$BUILD_DIR/bench/net/vuro_receive_wakeups_bench" "${RECEIVE_SECONDS:-5}"
exec taskset -c 0 "$BUILD_DIR/bench/net/vuro_audio_codec_bench" "$@"
