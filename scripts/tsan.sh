#!/usr/bin/env bash
# Builds the ThreadSanitizer preset and runs the tests that start threads (label threads) in it.
# A test fails when any of its processes reported (tests/tools/isolated.sh); the run also fails when a
# report was left outside a test. Reports stay in build/tsan/tsan-report.*.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/build.sh tsan
rm -f build/tsan/tsan-report.*
status=0
# A test that fails for its timing under the tool gets a second run; a report fails the run all the same.
ctest --preset tsan -L threads -j "$VURO_JOBS" --timeout 600 --repeat until-pass:2 || status=1
if compgen -G "build/tsan/tsan-report.*" >/dev/null; then
  echo "tsan: ThreadSanitizer reports:" build/tsan/tsan-report.*
  status=1
fi
exit $status
