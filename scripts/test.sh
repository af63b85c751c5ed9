#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and window tests
# (sanitizer build, windows under Xvfb) through ctest, the tests that start threads again under
# ThreadSanitizer, then the fuzz targets for a bounded time.
# VURO_JOBS bounds the jobs of every step: compilers, tests and fuzz targets at once (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/setup.sh
scripts/build.sh debug
ctest --preset debug -j "$VURO_JOBS" --timeout 600
scripts/tsan.sh
scripts/fuzz.sh
