#!/usr/bin/env bash
# Regenerates the seed corpus of fuzz_jpeg_frames: small JPEG images made with ImageMagick, most
# behind the servers' 32-byte frame header, behind one option byte (bit 0: 16-bit pixels; bit 1:
# the fuzzer puts a header in front). Run by hand; the seeds are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/fuzz_jpeg_frames
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
header() {  # the frame header: start code, PES length 0, flags, header-data length 23, time stamps, fixed bytes
  printf '\x00\x00\x01\xe0\x00\x00\x87\xc0\x17\x21\x00\x01\x00\x01\x11\x00\x01\x00\x01\x0f\x8b\x80\x0c\x00\x80\x0c\x40\x00\xff\xff\x00\xff'
}
seed() {  # name option-byte with-header convert-arguments...
  local name=$1 opt=$2 with=$3
  shift 3
  convert "$@" "$tmp/i.jpg"
  { printf "\\x$(printf %02x "$opt")"; [ "$with" = 1 ] && header; cat "$tmp/i.jpg"; } >"$out/$name"
}
seed colour_16x16      0 1 -size 16x16 gradient:red-blue -quality 80
seed grey_24x8         1 1 -size 24x8 gradient:white-black -colorspace Gray -quality 70
seed progressive       0 1 -size 32x16 plasma:fractal -seed 7 -interlace JPEG -quality 60
seed yuv444_restart    1 1 -size 17x9 gradient:green-yellow -sampling-factor 1x1 -define jpeg:restart-interval=1
seed cif_352x240       0 1 -size 352x240 xc:'rgb(40,96,160)' -quality 30
seed no_header         2 0 -size 16x16 gradient:red-blue -quality 80
seed cmyk_refused      0 1 -size 8x8 xc:cyan -colorspace CMYK
# A cut frame: the decoder must refuse it whole.
head -c 200 "$out/colour_16x16" >"$out/cut_short"
