#!/usr/bin/env bash
# Builds the decoder benchmark (Release) and runs it on 720x576 streams of 2, 4 and 8 Mbit/s:
# without video packets, with packets of about 1000 bytes, and data-partitioned with packets.
# BUILD_DIR picks the build folder (default build/bench), VURO_ONLY limits the configured areas
# (for example VURO_ONLY=decoder); extra arguments go to the benchmark (--seconds 1 --rounds 5).
# STREAMS_ONLY=plain|packets|partitioned runs one kind.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench}"
STREAMS="$BUILD_DIR/bench-streams"

cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" -DVURO_ONLY="${VURO_ONLY:-}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro_decode_bench -j6

mkdir -p "$STREAMS"
declare -A kinds=([plain]="" [packets]="-ps 1000" [partitioned]="-data_partitioning 1 -ps 1000")
paths=()
for kind in plain packets partitioned; do
  if [ -n "${STREAMS_ONLY:-}" ] && [ "$STREAMS_ONLY" != "$kind" ]; then continue; fi
  for rate in 2 4 8; do
    suffix=""
    [ "$kind" != plain ] && suffix="_$kind"
    out="$STREAMS/d1_${rate}M${suffix}.m4v"
    if [ ! -s "$out" ]; then
      # shellcheck disable=SC2086
      ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 10 -c:v mpeg4 -threads 1 \
        -flags +bitexact -b:v "${rate}M" -bf 0 ${kinds[$kind]} -f m4v "$out"
    fi
    paths+=("$out")
  done
done

exec "$BUILD_DIR/bench/decoder/vuro_decode_bench" "$@" "${paths[@]}"
