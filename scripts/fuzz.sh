#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for its bounded time, side by side.
# A crash or a sanitizer report fails the run. FUZZ_SECONDS overrides every target's time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
names=()
for f in build/fuzz/fuzzers/*.txt; do
  read -r bin secs corpus <"$f"
  secs=${FUZZ_SECONDS:-$secs}
  name=$(basename "$bin")
  mkdir -p "$work/$name/corpus"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzz: $name for ${secs}s"
  ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$work/$name/" "$work/$name/corpus" "${seeds[@]}" \
    >"$work/$name/log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $name passed ($(grep -Eo '^#[0-9]+' "$work/$name/log" | tail -n 1 | tr -d '#') runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 60 "$work/$name/log"
    status=1
  fi
done
exit $status
