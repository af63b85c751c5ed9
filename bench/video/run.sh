#!/usr/bin/env bash
# Builds a recording benchmark (Release) and runs it. Without "policy": sixteen channels recording
# at once against the receive path alone; the argument is the seconds per phase (default 20).
# With "policy": the longest hold of a channel's receive thread while a full drive makes the
# disk-space policy delete, for a month, a year and five years of hour files; the argument picks
# the trees (default month,year,years). BUILD_DIR picks the build folder (default build/bench).
# The files go to TMPDIR (default /tmp) and are removed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
TARGET=vuro_record_bench
if [ "${1:-}" = policy ]; then
  TARGET=vuro_policy_bench
  shift
fi
cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target "$TARGET" -j6
exec "$BUILD_DIR/bench/video/$TARGET" "$@"
