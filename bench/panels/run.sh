#!/usr/bin/env bash
# Builds the server manager benchmark (Release) and runs it with the window layer on Qt's off-screen
# platform, in a folder of its own under TMPDIR (the book, and the key its passwords are protected
# with), removed at the end. BUILD_DIR picks the build folder (default build/bench); extra arguments
# go to the benchmark.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_server_manager_bench -j6
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vuro_manager_bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
  "$BUILD_DIR/bench/panels/vuro_server_manager_bench" "$@"
