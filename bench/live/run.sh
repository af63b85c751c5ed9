#!/usr/bin/env bash
# Builds the viewer with its test control and the simulated server (Release) and runs the live
# load under an X server of its own: 1, 4, 9 and 16 channels of 720x576 MPEG-4 at 25 fps, each
# against ffmpeg decoding and scaling the same stream to the pane in the same run.
#   bench/live/run.sh
# BUILD_DIR picks the build folder (default build/bench-live); CHANNELS the channel counts
# (default "1 4 9 16"); SECONDS_EACH the measured time per run (default 60; 600 for the ten-minute
# memory check); DEPTH the X depth (24 or 16); RECORD=1 adds a phase of the same length with every
# channel recording (record all); COMPARE names other viewer binaries ([LABEL=]PATH, separated by
# spaces; an older build, say) measured the same way in the same run, and ROUNDS (default 1)
# repeats the runs, interleaved. FULLSCREEN=1 shows the channels full screen (1x1 for one
# channel, 2x2, 3x3 or 4x4 for more) on a screen of SCREEN (WxH, default 1280x1024), e.g.
#   FULLSCREEN=1 SCREEN=1600x1200 CHANNELS=1 bench/live/run.sh
# VURO_ONLY limits the configured areas ("live" names this folder).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/bench-live}"
SECONDS_EACH="${SECONDS_EACH:-60}"
DEPTH="${DEPTH:-24}"
SCREEN="${SCREEN:-1280x1024}"

cmake --preset bench -S "$ROOT" -B "$BUILD_DIR" \
  -DVURO_ONLY="${VURO_ONLY:-platform;common;res;skin;decoder;net;video;lists;panels;shell;app;sim;live}" >/dev/null
cmake --build "$BUILD_DIR" --target vuro-live-viewer vuro-sim -j4

STREAM="$BUILD_DIR/bench-streams/d1_4M.m4v"
mkdir -p "$(dirname "$STREAM")"
if [ ! -s "$STREAM" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 20 -c:v mpeg4 -b:v 4M -bf 0 \
    -threads 1 -flags +bitexact -f m4v "$STREAM"
fi

for n in ${CHANNELS:-1 4 9 16}; do
  xvfb-run -a -s "-screen 0 ${SCREEN}x$DEPTH" python3 "$ROOT/bench/live/live_bench.py" \
    "$BUILD_DIR/tests/video/e2e/vuro-live-viewer" "$BUILD_DIR/sim/vuro-sim" \
    --channels "$n" --seconds "$SECONDS_EACH" --stream "$STREAM" --rounds "${ROUNDS:-1}" \
    $(for c in ${COMPARE:-}; do printf -- '--compare %s ' "$c"; done) ${RECORD:+--record} \
    ${FULLSCREEN:+--fullscreen --screen "$SCREEN"}
done
