#!/usr/bin/env bash
# Runs a command with HOME, the XDG folders and its working folder in a fresh temporary folder,
# so no test touches a real user's files. The folder is removed afterwards.
set -u
T=$(mktemp -d "${TMPDIR:-/tmp}/vuro-test.XXXXXX")
mkdir -p "$T/home" "$T/config" "$T/data" "$T/runtime" "$T/work"
chmod 700 "$T/runtime"
export HOME="$T/home" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/runtime"
export VURO_TEST_ROOT="$T"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
# Qt and fontconfig keep caches for the process's life; leaks are checked in the unit tests that own their memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Under ThreadSanitizer with a log_path (the tsan preset): the test's processes, the viewer and the
# simulated server included, write their reports into the test's folder, and a report fails the test
# even when the process that made it ends by _Exit or is killed. Reports are kept beside log_path,
# named after the test's folder.
tsan_log=
if [[ "${TSAN_OPTIONS:-}" =~ (^|[ :])log_path=([^ :]+) ]]; then
  tsan_log=${BASH_REMATCH[2]}
  export TSAN_OPTIONS="${TSAN_OPTIONS/log_path=$tsan_log/log_path=$T/tsan}"
fi
# A working folder of its own too: the main dialog reads and writes its list files by bare name, and
# tests that run at once from one build folder would otherwise read each other's half-written files.
(cd "$T/work" && exec "$@")
rc=$?
if [ -n "$tsan_log" ] && compgen -G "$T/tsan.*" >/dev/null; then
  for r in "$T"/tsan.*; do
    kept="$tsan_log.${T##*/}.${r##*.}"
    cp "$r" "$kept"
    echo "isolated.sh: ThreadSanitizer report of process ${r##*.} (whole in $kept):" >&2
    head -n 60 "$r" >&2
  done
  [ "$rc" -eq 0 ] && rc=66
fi
if [ -z "${VURO_KEEP_TEST_ROOT:-}" ]; then rm -rf "$T"; fi
exit $rc
