#!/usr/bin/env bash
# Runs a command with HOME and the XDG folders in a fresh temporary folder,
# so no test touches a real user's files. The folder is removed afterwards.
set -u
T=$(mktemp -d "${TMPDIR:-/tmp}/vuro-test.XXXXXX")
mkdir -p "$T/home" "$T/config" "$T/data" "$T/runtime"
chmod 700 "$T/runtime"
export HOME="$T/home" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/runtime"
export VURO_TEST_ROOT="$T"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
# Qt and fontconfig keep caches for the process's life; leaks are checked in the unit tests that own their memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$@"
rc=$?
if [ -z "${VURO_KEEP_TEST_ROOT:-}" ]; then rm -rf "$T"; fi
exit $rc
