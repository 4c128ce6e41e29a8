#!/usr/bin/env bash
# run-startup.sh WIN32_BUILD_DIR
# The start-up measurement: in a private copy of the test prefix with the
# build's Flash.ocx registered, on a private Xvfb display, with one
# wineserver kept up for the whole run, startup_timing.exe starts
# trivial_window.exe and StartupProjector.exe STARTUP_RUNS times each
# (alternating) and prints the times from CreateProcess to a visible window.
#
# Environment: STARTUP_RUNS (9), STARTUP_DISPLAY (74), KESTRUN_TEST_PREFIX
# (the shared test prefix the private one is copied from), STARTUP_BASELINE
# (a projector built earlier: it takes the trivial program's place, so the
# ratio compares the two projectors head to head), STARTUP_TRACE=1
# (one more start of the projector with Wine's timestamps and DLL loads in
# startup-trace.log, to see where the time goes).
set -euo pipefail
build=$(realpath "${1:?usage: run-startup.sh WIN32_BUILD_DIR}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=../private-display.sh
source "$here/../private-display.sh"
runs=${STARTUP_RUNS:-9}
display=:${STARTUP_DISPLAY:-74}
bench=$build/tests/bench/win32_startup
ocx=$build/player/control/Flash.ocx
prefix=$bench/prefix

for file in "$bench/trivial_window.exe" "$bench/startup_timing.exe" "$bench/StartupProjector.exe" "$ocx"; do
  [ -f "$file" ] || { echo "run-startup: $file is missing; build the target win32_startup" >&2; exit 1; }
done

"$root/tests/support/make-test-prefix.sh" "${KESTRUN_TEST_PREFIX:-$root/build/wineprefix}" "$prefix" "$ocx"
mkdir -p "$prefix/drive_c/bench"
cp "$bench/trivial_window.exe" "$bench/startup_timing.exe" "$bench/StartupProjector.exe" "$prefix/drive_c/bench/"

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=$display
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_private_display run-startup "$bench/xvfb.log"
wineserver -p
reference='C:\bench\trivial_window.exe'
if [ -n "${STARTUP_BASELINE:-}" ]; then
  cp "$STARTUP_BASELINE" "$prefix/drive_c/bench/BaselineProjector.exe"
  reference='C:\bench\BaselineProjector.exe'
fi
cd "$prefix/drive_c/bench"
wine 'C:\bench\startup_timing.exe' "$runs" "$reference" 'C:\bench\StartupProjector.exe' |
  tr -d '\r' | tee "$bench/startup-results.txt"
if [ "${STARTUP_TRACE:-0}" = 1 ]; then
  WINEDEBUG=-all,+timestamp,+loaddll,+process wine 'C:\bench\startup_timing.exe' 1 'C:\bench\trivial_window.exe' \
    'C:\bench\StartupProjector.exe' >/dev/null 2>"$bench/startup-trace.log" || true
  echo "trace: $bench/startup-trace.log"
fi
