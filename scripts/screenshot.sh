#!/usr/bin/env bash
# Starts the viewer under its own X server (1280x1024, depth 24 by default), logs in with the
# default start-up password and keeps a screenshot of the main window in build/screenshots.
# Usage: scripts/screenshot.sh [WxHxD]
set -euo pipefail
cd "$(dirname "$0")/.."
geom=${1:-1280x1024x24}
scripts/setup.sh
scripts/build.sh release
mkdir -p build/screenshots
VURO_SCREENSHOTS=$PWD/build/screenshots tests/tools/isolated.sh tests/tools/xvfb.sh "$geom" \
  python3 tests/shell/e2e/start_test.py build/release/app/vuro-viewer login
echo "screenshot: build/screenshots/main-window.png"
