#!/usr/bin/env bash
# Makes a private copy of the test prefix in which no Flash control is
# registered, whatever suites running beside it register in the shared one.
set -euo pipefail
shared=$1 private=$2
rm -rf "$private"
cp -a "$shared" "$private"
export WINEPREFIX=$private WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for key in 'HKCU\Software\Classes\CLSID\{D27CDB6E-AE6D-11cf-96B8-444553540000}' \
           'HKLM\Software\Classes\CLSID\{D27CDB6E-AE6D-11cf-96B8-444553540000}' \
           'HKCU\Software\Kestrun\Flash.ocx'; do
  wine reg delete "$key" /f >/dev/null 2>&1 || true
done
wineserver -w
if grep -qs 'D27CDB6E-AE6D-11cf-96B8-444553540000' "$private/system.reg" "$private/user.reg"; then
  echo "a Flash control is still registered in $private" >&2
  exit 1
fi
