#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for its bounded time.
# A crash or a sanitizer report fails the run. FUZZ_SECONDS overrides every target's time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
status=0
for f in build/fuzz/fuzzers/*.txt; do
  read -r bin secs corpus <"$f"
  secs=${FUZZ_SECONDS:-$secs}
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzz: $(basename "$bin") for ${secs}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    echo "fuzz: $(basename "$bin") FAILED"; tail -n 60 "$work/log"; status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $status
