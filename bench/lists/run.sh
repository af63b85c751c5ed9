#!/usr/bin/env bash
# Builds the event list benchmark (Release) and runs it with the window layer on Qt's off-screen
# platform; not pinned to one core, as Search looks the files up from several threads. BUILD_DIR picks
# the build folder (default build/bench); extra arguments go to the benchmark.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_event_list_bench -j6
QT_QPA_PLATFORM=offscreen exec "$BUILD_DIR/bench/lists/vuro_event_list_bench" "$@"
