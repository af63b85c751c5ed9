#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and non-interactive.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev
  qt6-base-dev libgl-dev libxcb1-dev
  libsodium-dev libturbojpeg0-dev libpulse-dev libsm-dev libice-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libavcodec-dev libavutil-dev
  xvfb xauth xdotool x11-utils openbox imagemagick ffmpeg sox pulseaudio pulseaudio-utils desktop-file-utils
  fonts-liberation fonts-dejavu-core python3 faketime
  # What opens a recording from the event lists: the desktop's opener and a player that claims AVI.
  xdg-utils file mpv
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
