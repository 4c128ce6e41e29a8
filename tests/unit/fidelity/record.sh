#!/bin/bash
# Records expected/NAME.txt from the reference player for the movies named
# (all when none): record.sh BUILD_DIR [NAME...]. Run by hand; it needs the
# oracle (../shared/tools/ruffle-oracle) and headless Chromium. The oracle's own
# log lines are left out. Corrections (where the documented behaviour of the
# players differs) are edited in by hand afterwards, each under a "# " comment.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1; shift
oracle=${RUFFLE_ORACLE:-$here/../../../../shared/tools/ruffle-oracle/run.sh}
movies=$(mktemp -d)
"$build/tests/unit/fidelity/fidelity_movies" "$movies"
names=("$@")
[ ${#names[@]} -eq 0 ] && names=($(cd "$movies" && ls *.swf | sed 's/\.swf$//'))
for name in "${names[@]}"; do
  mapfile -t steps < "$movies/$name.steps"
  ( "$oracle" "$movies/$name.swf" "${steps[@]}" | grep -v '^RUFFLELOG' > "$here/expected/$name.txt" || true ) &
  while [ "$(jobs -r | wc -l)" -ge 4 ]; do wait -n; done
done
wait
rm -rf "$movies"
