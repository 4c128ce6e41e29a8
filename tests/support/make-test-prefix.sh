#!/usr/bin/env bash
# make-test-prefix.sh SHARED PRIVATE [FLASH_OCX]
# Makes PRIVATE, a copy of the shared test Wine prefix, for tests that need a
# known player state whatever the suites beside them do to the shared one:
# with FLASH_OCX, that control is registered (regsvr32); without it, every
# registration of the player's class id is removed.
set -euo pipefail
shared=$(realpath "$1")
private=$(realpath -m "$2")
ocx_unix=${3:+$(realpath "$3")}
class='D27CDB6E-AE6D-11cf-96B8-444553540000'
# An earlier run's server for this prefix may still be up: it lingers after
# its last program and writes the registry into the folder as it ends, which
# makes the removal below fail ("Directory not empty"). It is ended first.
if [ -d "$private" ]; then
  WINEPREFIX=$private wineserver -k 2>/dev/null || true
  WINEPREFIX=$private wineserver -w 2>/dev/null || true
fi
rm -rf "$private"
cp -a "$shared" "$private"
export WINEPREFIX=$private WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for key in "HKCU\\Software\\Classes\\CLSID\\{$class}" "HKLM\\Software\\Classes\\CLSID\\{$class}" \
           'HKCU\Software\Kestrun\Flash.ocx'; do
  wine reg delete "$key" /f >/dev/null 2>&1 || true
done
if [ -n "$ocx_unix" ]; then
  wine regsvr32 /s "$(printf 'Z:%s' "$ocx_unix" | sed 's|/|\\|g')"
fi
wineserver -w
# The class's own key, as the registry files spell it: ...\\CLSID\\{class}]
registered() { grep -qsiF "CLSID\\\\{$class}]" "$private/system.reg" "$private/user.reg"; }
if [ -n "$ocx_unix" ]; then
  registered || { echo "Flash.ocx is not registered in $private" >&2; exit 1; }
elif registered; then
  echo "a player control is still registered in $private" >&2
  exit 1
fi
