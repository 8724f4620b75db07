#!/usr/bin/env bash
# Installs what is missing, makes a release build in build/ of every program
# the README names (they land in build/bin/) and runs vellumix with the given
# arguments.  It does not change folder: relative paths in the arguments are
# the caller's.
#
# With no arguments it prints the bundled sample without touching the
# checkout: the sample projects are copied to build/sample/projects (ignored
# by git) and printed there; the PDF's path is printed before "res=0".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target vellumix markweft-tool markweft-parse markweft-reference \
  markweft-versification vellumix-changes vellumix-pdf vellumix-xdv vellumix-layout vellumix-pdfdiff >&2
bin="$here/build/bin"
if [ $# -eq 0 ]; then
  sample="$here/build/sample"
  rm -rf "$sample"
  mkdir -p "$sample"
  cp -r "$here/data/sample/projects" "$sample/projects"
  exec "$bin/vellumix" -P -p "$sample/projects" WEB
fi
exec "$bin/vellumix" "$@"
