#!/usr/bin/env bash
# Builds the voice codec benchmark (Release) and runs it on one core. BUILD_DIR picks the build
# folder (default build/bench); extra arguments go to the benchmark.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_audio_codec_bench -j6
exec taskset -c 0 "$BUILD_DIR/bench/net/vuro_audio_codec_bench" "$@"
