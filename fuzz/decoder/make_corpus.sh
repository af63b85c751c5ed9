#!/usr/bin/env bash
# Regenerates the seed corpus of fuzz_decoder: small ffmpeg streams behind two option bytes
# (options, deblocking level), and reversible VLC streams of our test-stream writer (ffmpeg does
# not write those; WRITER names the built write_rvlc_stream, by default that of build/dev). Run
# by hand; the seeds are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
WRITER="${WRITER:-../../build/dev/tests/decoder/write_rvlc_stream}"
out=corpus/fuzz_decoder
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
header() {  # options-byte level
  printf "\\x$(printf %02x "$1")\\x$(printf %02x "$2")"
}
seed() {  # name options-byte level size frames encoder-options...
  local name=$1 opt=$2 level=$3 size=$4 frames=$5
  shift 5
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" \
    -frames:v "$frames" -threads 1 -c:v mpeg4 -flags +bitexact "$@" -f m4v "$tmp/s.m4v"
  { header "$opt" "$level"; cat "$tmp/s.m4v"; } >"$out/$name"
}
rvlc_seed() {  # name options-byte level width height frames packet-bytes flags seed
  "$WRITER" "$4" "$5" "$6" "$7" "$8" "$9" "$tmp/s.m4v"
  { header "$2" "$3"; cat "$tmp/s.m4v"; } >"$out/$1"
}
seed plain        0x18 0  64x48  4 -q:v 4
seed mv4_aic      0x20 0  64x48  4 -flags +bitexact+mv4+aic -q:v 3
seed mpeg_quant   0x28 50 64x48  3 -mpeg_quant 1 -q:v 5
seed interlaced   0x1c 0  64x48  4 -flags +bitexact+ildct+ilme -q:v 4
seed gop1_q31     0x38 20 48x32  3 -g 1 -q:v 31
seed qcif         0x50 0  176x144 2 -q:v 8
seed b_frames     0x18 0  64x48  4 -bf 1
seed quarter_pel  0x18 0  64x48  2 -flags +bitexact+qpel
seed partitioned  0x18 0  64x48  3 -data_partitioning 1
seed packets_ps    0x18 0  176x144 3 -g 2 -q:v 4 -ps 100
seed packets_mv4   0x20 30 176x144 3 -flags +bitexact+mv4+aic -g 2 -q:v 3 -ps 60
seed packets_il    0x1c 0  176x144 2 -flags +bitexact+ildct+ilme -q:v 4 -ps 120
seed threads4      0x18 0  176x144 3 -threads 4 -q:v 5
seed parts_ps      0x20 0  176x144 3 -flags +bitexact+mv4+aic -g 2 -q:v 3 -data_partitioning 1 -ps 60
seed parts_mpeg    0x28 0  176x144 3 -mpeg_quant 1 -g 2 -q:v 4 -data_partitioning 1 -ps 80
seed parts_il      0x1c 0  64x48  2 -flags +bitexact+ildct -data_partitioning 1
rvlc_seed rvlc_plain   0x18 0  64 48 3 0 - 1
rvlc_seed rvlc_packets 0x20 0  176 144 3 100 va 2
rvlc_seed rvlc_quant   0x28 30 176 144 3 60 vaqmh 3
