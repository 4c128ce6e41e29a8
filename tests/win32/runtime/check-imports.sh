#!/bin/sh
# check-imports.sh OBJDUMP FILE...: fails when a file imports a DLL that is not
# part of Windows itself.
objdump=$1
shift
[ $# -gt 0 ] || { echo "no binaries to check"; exit 1; }
status=0
for file in "$@"; do
  [ -f "$file" ] || { echo "missing: $file"; status=1; continue; }
  dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$dlls" ] || { echo "$file: no import table found"; status=1; continue; }
  bad=$(echo "$dlls" | grep -E '^(lib.*|zlib.*|jpeg.*|turbojpeg.*)\.dll$' || true)
  if [ -n "$bad" ]; then
    echo "$file imports non-system DLLs: $(echo $bad)"
    status=1
  else
    echo "$(basename "$file"): $(echo $dlls)"
  fi
done
exit $status
