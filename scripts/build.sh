#!/usr/bin/env bash
# build.sh PRESET: configure and build one preset, with VURO_JOBS jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$VURO_JOBS"
