#!/usr/bin/env bash
# Builds the recording benchmark (Release) and runs it: sixteen channels recording at once against
# the receive path alone. BUILD_DIR picks the build folder (default build/bench); the argument is
# the seconds per phase (default 20). The files go to TMPDIR (default /tmp) and are removed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_record_bench -j6
exec "$BUILD_DIR/bench/video/vuro_record_bench" "$@"
