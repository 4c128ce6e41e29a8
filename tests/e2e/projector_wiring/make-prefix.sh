#!/usr/bin/env bash
# Makes a private copy of the test prefix with the built Flash.ocx
# registered, so projectors started by these tests play their movies with
# it while the shared prefix stays without a control (other suites rely on
# that and register it only for their own runs).
set -euo pipefail
shared=$(realpath "$1") private=$(realpath -m "$2") ocx_unix=$(realpath "$3")
rm -rf "$private"
cp -a "$shared" "$private"
ocx=$(printf 'Z:%s' "$ocx_unix" | sed 's|/|\\|g')
export WINEPREFIX=$private WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine regsvr32 /s "$ocx"
wineserver -w
grep -q 'D27CDB6E-AE6D-11cf-96B8-444553540000' "$private/system.reg"
