#!/usr/bin/env bash
# Builds the decoder benchmark (Release) and runs it on 720x576 streams of 2, 4 and 8 Mbit/s.
# BUILD_DIR picks the build folder (default build/bench), VURO_ONLY limits the configured areas
# (for example VURO_ONLY=decoder); extra arguments go to the benchmark (--seconds 1 --rounds 5).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
STREAMS="$BUILD_DIR/bench-streams"

cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_decode_bench -j6

mkdir -p "$STREAMS"
for rate in 2 4 8; do
  out="$STREAMS/d1_${rate}M.m4v"
  if [ ! -s "$out" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 10 -c:v mpeg4 -threads 1 \
      -flags +bitexact -b:v "${rate}M" -bf 0 -f m4v "$out"
  fi
done

exec "$BUILD_DIR/bench/decoder/vuro_decode_bench" "$@" \
  "$STREAMS/d1_2M.m4v" "$STREAMS/d1_4M.m4v" "$STREAMS/d1_8M.m4v"
