#!/usr/bin/env bash
# xvfb.sh WxHxD command...: runs the command against an X server of its own.
# -displayfd lets the server pick a free display, so tests can run side by side.
# With VURO_WATCHDOG=s, a command still running after s seconds has its threads' stacks written to
# stderr (a hang then leaves evidence in the test log rather than only a time-out).
# With VURO_WM=program, that window manager runs on the server and has taken it over before the
# command starts.
# SIGTERM, SIGHUP or SIGINT (where it reaches this script) is passed on to the command as SIGTERM;
# the X server stops once the command has ended.
set -u
cpid=
asked=
trap 'asked=1; [ -n "$cpid" ] && kill -TERM "$cpid" 2>/dev/null' TERM HUP INT
geom=$1; shift
fifo=$(mktemp -u "${TMPDIR:-/tmp}/vuro-xvfb.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$geom" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 20 dnum <"$fifo"
rm -f "$fifo"

# Bounded: TERM again every second (a signal that lands just before the server goes back to sleep
# can go unnoticed), then KILL, so a stuck server never holds the test past its end.
stop_x() {
  for i in $(seq 0 99); do
    kill -0 "$xpid" 2>/dev/null || break
    [ $((i % 10)) -eq 0 ] && kill "$xpid" 2>/dev/null
    sleep 0.1
  done
  if kill -0 "$xpid" 2>/dev/null; then
    echo "xvfb.sh: the X server did not stop within 10 s of TERM; killed" >&2
    kill -KILL "$xpid" 2>/dev/null
  fi
  wait "$xpid" 2>/dev/null
}

if [ -z "${dnum:-}" ]; then
  echo "xvfb.sh: X server did not start" >&2
  stop_x
  exit 1
fi
export DISPLAY=":$dnum"

wmpid=
if [ -n "${VURO_WM:-}" ]; then
  "$VURO_WM" >/dev/null 2>&1 </dev/null &
  wmpid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "xvfb.sh: window manager '$VURO_WM' did not take over the display" >&2
    kill "$wmpid" 2>/dev/null
    stop_x
    exit 1
  fi
fi

if [ -n "$asked" ]; then
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  stop_x
  exit 143
fi

# The command keeps the caller's standard input although it runs in the background.
"$@" <&0 &
cpid=$!
wpid=
if [ -n "${VURO_WATCHDOG:-}" ]; then
  (
    # Polled, so the watchdog ends with the command and leaves nothing holding the test's output.
    for _ in $(seq 1 $((VURO_WATCHDOG * 10))); do
      kill -0 "$cpid" 2>/dev/null || exit 0
      sleep 0.1
    done
    echo "xvfb.sh: '$*' still running after ${VURO_WATCHDOG} s" >&2
    for p in $cpid $(pgrep -P "$cpid"); do
      echo "xvfb.sh: process $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)" >&2
      if command -v gdb >/dev/null; then
        gdb -q -p "$p" -batch -ex "thread apply all bt 30" 2>&1 | grep -v "^\[New LWP" >&2
      fi
    done
  ) &
  wpid=$!
fi
wait "$cpid"
rc=$?
# A signal's trap cuts the wait short while the command still runs.
while kill -0 "$cpid" 2>/dev/null; do
  wait "$cpid"
  rc=$?
done
[ -n "$wpid" ] && wait "$wpid" 2>/dev/null
if [ -n "$wmpid" ]; then
  kill "$wmpid" 2>/dev/null
  wait "$wmpid" 2>/dev/null
fi
stop_x
exit $rc
