#!/usr/bin/env bash
# Installs what is missing, builds the viewer and the simulated video server, starts the server on
# loopback with four channels (MPEG-4 and JPEG test patterns), and starts the viewer connected to it.
# The viewer runs with its own settings and data folders under build/demo, so a real user's
# settings are left alone. Log in with the start-up password from res/defaults/defaults.ini.
# Without a display, the demo runs on a private X server: it logs in by itself and keeps a
# screenshot of the window in build/demo/screen.png, taken every few seconds.
# Ctrl+C, SIGTERM or SIGHUP ends everything the demo started: the viewer first, in order (as its
# Exit does), then its X server and the simulated server. A second one ends them at once.
# VURO_DEMO_DIR and VURO_DEMO_BUILD_DIR (an existing build tree) put the demo elsewhere;
# VURO_DEMO_PORT moves the simulated server's ports (34 from it on, 27770 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
demo=${VURO_DEMO_DIR:-$PWD/build/demo}
port=${VURO_DEMO_PORT:-27770}
if ! [[ "$port" =~ ^[1-9][0-9]*$ ]] || [ "$port" -lt 1024 ] || [ "$port" -gt 65500 ]; then
  echo "demo: VURO_DEMO_PORT must be a port from 1024 to 65500 (it is '$port')." >&2
  exit 2
fi
mkdir -p "$demo"

# One demo at a time: the lock is held by this script and what it starts.
exec 9>>"$demo/demo.lock"
if ! flock -n 9; then
  echo "demo: a demo is already running (process $(cat "$demo/demo.pid" 2>/dev/null || echo "?"))." >&2
  echo "demo: close its viewer (or press Ctrl+C where it runs), then start this one again." >&2
  exit 1
fi
echo $$ >"$demo/demo.pid"

scripts/setup.sh

# Known before the build, so a machine without a desktop does not build for nothing.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  headless=
else
  headless=1
  if [ -n "${DISPLAY:-}" ]; then why="the display $DISPLAY cannot be opened"; else why="DISPLAY is not set"; fi
  echo "demo: no display to show the viewer on ($why)."
  echo "demo: running it on a private X server (Xvfb) instead: it logs in by itself and saves a"
  echo "demo: screenshot of its window every 5 s. Press Ctrl+C to stop."
fi

# Only what the demo runs.
build=${VURO_DEMO_BUILD_DIR:-}
if [ -z "$build" ]; then
  cmake --preset release >/dev/null
  build=build/release
fi
cmake --build "$build" -j "$VURO_JOBS" --target vuro-viewer vuro-sim

mkdir -p "$demo/media" "$demo/config/Kelvo" "$demo/data" "$demo/home" "$demo/runtime"
chmod 700 "$demo/config" "$demo/data" "$demo/runtime"

# Test patterns, made once.
if [ ! -s "$demo/media/d1.m4v" ]; then
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 20 \
    -c:v mpeg4 -bf 0 -threads 1 -flags +bitexact -b:v 4M -g 25 -f m4v "$demo/media/d1.m4v"
fi
if [ ! -s "$demo/media/cif.mjpeg" ]; then
  ffmpeg -loglevel error -y -f lavfi -i smptebars=size=352x288:rate=15 -t 10 \
    -c:v mjpeg -q:v 4 -f mjpeg "$demo/media/cif.mjpeg"
fi

user=$(sed -n 's/^UserID=//p' res/defaults/defaults.ini)
pwfile="$demo/password"
sed -n 's/^UserPassword=//p' res/defaults/defaults.ini >"$pwfile"
chmod 600 "$pwfile"

channels=()
for n in 0 1 2 3; do
  base=$((port + 10 * n))
  if [ $((n % 2)) -eq 0 ]; then media="media=$demo/media/d1.m4v,format=mpeg4,fps=25"
  else media="media=$demo/media/cif.mjpeg,format=jpeg,fps=15"; fi
  channels+=(--channel "ctrl=$base,video=$((base + 1)),vcrecv=$((base + 2)),vcsend=$((base + 3)),user=$user,password-file=$pwfile,camera=Demo $((n + 1)),$media")
done

# The viewer's part (the viewer, or its X server with the viewer) runs in a session of its own, so
# that Ctrl+C reaches this script alone: an X server would die of it at once, under the viewer.
# The script then asks the part to end (SIGTERM) and waits for it; a second signal ends the part's
# processes at once.
part=
ending=
signal_taken=
on_signal() {
  if [ -n "$ending" ]; then
    if [ -n "$part" ]; then kill -KILL -- "-$part" 2>/dev/null; fi
    return 0
  fi
  ending=1
  signal_taken=$1
  echo "demo: ending (SIG$1): the viewer closes in order, then the servers go."
  if [ -n "$part" ]; then kill -TERM "$part" 2>/dev/null; fi
  return 0
}
for s in INT TERM HUP; do trap "on_signal $s" "$s"; done

"$build/sim/vuro-sim" "${channels[@]}" --die-with-parent --quiet >"$demo/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# The end: the simulated server goes, then the script, by the signal that ended it if there was one.
finish() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  trap - EXIT
  if [ -n "$signal_taken" ]; then
    echo "demo: ended."
    # As the caller expects of a program the signal ended.
    trap - "$signal_taken"
    kill -s "$signal_taken" $$
  fi
  exit "$1"
}
for _ in $(seq 50); do grep -q '^ready' "$demo/sim.out" 2>/dev/null && break; sleep 0.1; done
if ! grep -q '^ready' "$demo/sim.out"; then
  [ -n "$ending" ] && finish 1
  echo "demo: the simulated server did not start (its ports $port-$((port + 33)) may be taken)." >&2
  exit 1
fi

# The four channels point at the simulated servers; the viewer connects them after the login.
ini="$demo/config/Kelvo/Vuro.ini"
if [ ! -f "$ini" ]; then
  {
    echo "[General]"
    echo "AutoConnect=dword:1"
    for n in 0 1 2 3; do
      base=$((port + 10 * n))
      echo "ServerIP$n=sz:127.0.0.1"
      echo "ControlPort$n=dword:$base"
      echo "VideoPort$n=dword:$((base + 1))"
      echo "VCRecvPort$n=dword:$((base + 2))"
      echo "VCSendPort$n=dword:$((base + 3))"
    done
  } >"$ini"
  chmod 600 "$ini"
fi

export HOME="$demo/home" XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_RUNTIME_DIR="$demo/runtime"
[ -n "$ending" ] && finish 0

if [ -z "$headless" ]; then
  setsid "$build/app/vuro-viewer" &
else
  setsid tests/tools/xvfb.sh 1280x1024x24 python3 scripts/demo_xvfb.py "$build/app/vuro-viewer" \
    res/defaults/defaults.ini "$demo/screen.png" "$demo/viewer.log" &
fi
part=$!
# A signal's trap cuts the wait short while the part still runs.
status=0
while :; do
  wait "$part" && status=0 || status=$?
  kill -0 "$part" 2>/dev/null || break
done
finish "$status"
