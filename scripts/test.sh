#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and window tests
# (sanitizer build, windows under Xvfb) through ctest, the tests that start threads again under
# ThreadSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh debug
jobs=$(nproc)
ctest --preset debug -j "$jobs" --timeout 600
scripts/tsan.sh
scripts/fuzz.sh
