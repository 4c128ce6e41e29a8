#!/usr/bin/env bash
# Makes a private copy of the test prefix with the given control DLL
# registered, for the start-up tests that need a control to get past the
# control check. The shared prefix stays without any control.
set -euo pipefail
shared=$1 private=$2 dll_unix=$3
rm -rf "$private"
cp -a "$shared" "$private"
export WINEPREFIX=$private WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ "$dll_unix" == *.ocx ]]; then
  wine regsvr32 /s "$(printf 'Z:%s' "$dll_unix" | sed 's|/|\\|g')"
  wineserver -w
  exit 0
fi
dll=$(printf 'Z:%s' "$dll_unix" | sed 's|/|\\\\|g')
reg=$(mktemp --suffix=.reg)
cat > "$reg" <<REG
REGEDIT4

[HKEY_CLASSES_ROOT\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}]
@="Stand-in control for start-up tests"

[HKEY_CLASSES_ROOT\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32]
@="$dll"
"ThreadingModel"="Apartment"
REG
wine regedit /S "$reg"
wineserver -w
rm -f "$reg"
