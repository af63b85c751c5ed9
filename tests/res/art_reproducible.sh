#!/usr/bin/env bash
# art_reproducible.sh <generator> <built-art-dir> <committed-manifest>
# Draws the bitmaps again into a fresh folder and compares them byte for byte with the build's.
set -u
gen=$1 built=$2 manifest=$3
out="${VURO_TEST_ROOT:-$(mktemp -d)}/art-again"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$gen" "$out" --manifest "$out/bitmaps.md" || exit 1
status=0
n=0
for f in "$built"/*.png "$built"/bitmaps.qrc; do
  n=$((n + 1))
  if ! cmp -s "$f" "$out/$(basename "$f")"; then
    echo "differs on a second run: $(basename "$f")"
    status=1
  fi
done
if [ "$(ls "$out"/*.png | wc -l)" -ne "$(ls "$built"/*.png | wc -l)" ]; then
  echo "a second run drew a different set of bitmaps"
  status=1
fi
if ! diff -u "$manifest" "$out/bitmaps.md"; then
  echo "res/art/bitmaps.md is out of date: regenerate it with: vuro_art <dir> --manifest res/art/bitmaps.md"
  status=1
fi
echo "compared $n files"
exit $status
