#!/usr/bin/env bash
# Builds the sketch generator and writes data/picLocationPreviews.png.  Run by
# hand when the sketches change; the picture is committed.  Needs cairo
# (libcairo2-dev, in scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -o "$tmp/mkpicpreviews" "$here/mkpicpreviews.cpp" $(pkg-config --cflags --libs cairo)
"$tmp/mkpicpreviews" "$root/data/picLocationPreviews.png"
echo "wrote $root/data/picLocationPreviews.png"
