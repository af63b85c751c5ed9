#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for its bounded time, side by side, at
# most VURO_JOBS at once. A crash or a sanitizer report fails the run. FUZZ_SECONDS overrides every
# target's time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/build.sh fuzz
shopt -s nullglob
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A names=()
status=0
# Reports the end of one running target (the first to end), and whether it passed.
reap() {
  local pid rc=0
  wait -n -p pid "${!names[@]}" || rc=$?
  local name=${names[$pid]}
  unset "names[$pid]"
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $name passed ($(grep -Eo '^#[0-9]+' "$work/$name/log" | tail -n 1 | tr -d '#') runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 60 "$work/$name/log"
    status=1
  fi
}
for f in build/fuzz/fuzzers/*.txt; do
  read -r bin secs corpus <"$f"
  secs=${FUZZ_SECONDS:-$secs}
  name=$(basename "$bin")
  mkdir -p "$work/$name/corpus"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  while [ "${#names[@]}" -ge "$VURO_JOBS" ]; do reap; done
  echo "fuzz: $name for ${secs}s"
  ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$work/$name/" "$work/$name/corpus" "${seeds[@]}" \
    >"$work/$name/log" 2>&1 &
  names[$!]=$name
done
while [ "${#names[@]}" -gt 0 ]; do reap; done
exit $status
