#!/usr/bin/env bash
# Installs what is missing, makes a release build in build/ of every program
# the README names (they land in build/bin/) and runs vellumix with the given
# arguments.  It does not change folder: relative paths in the arguments are
# the caller's.
#
# With no arguments it tries the bundled sample without touching the
# checkout: the sample projects are copied to build/sample/projects and the
# sample book is converted to USX there (printing to PDF is not built yet).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target vellumix markweft-tool markweft-parse markweft-reference \
  markweft-versification vellumix-changes >&2
bin="$here/build/bin"
if [ $# -eq 0 ]; then
  sample="$here/build/sample"
  rm -rf "$sample"
  mkdir -p "$sample"
  cp -r "$here/data/sample/projects" "$sample/projects"
  "$bin/markweft" -F usx -o "$sample" "$sample/projects/WEB/32JONWEB.SFM" >&2
  echo "The sample book Jonah, converted to USX: $sample/32JONWEB.usx" >&2
  "$bin/vellumix" -A getBooks -p "$sample/projects" WEB >/dev/null
  echo "Its project opens in vellumix: $bin/vellumix -A help lists what it can do with" \
       "-p $sample/projects WEB" >&2
  echo "Printing to PDF is not built yet." >&2
  exit 0
fi
exec "$bin/vellumix" "$@"
