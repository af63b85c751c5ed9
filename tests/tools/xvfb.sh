#!/usr/bin/env bash
# xvfb.sh WxHxD command...: runs the command against an X server of its own.
# -displayfd lets the server pick a free display, so tests can run side by side.
set -u
geom=$1; shift
fifo=$(mktemp -u "${TMPDIR:-/tmp}/vuro-xvfb.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$geom" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 20 dnum <"$fifo"
rm -f "$fifo"
if [ -z "${dnum:-}" ]; then
  echo "xvfb.sh: X server did not start" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$dnum"
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
