#!/usr/bin/env bash
# Builds the catalogue drawer and writes
# data/PDFassets/reference/OrnamentsCatalogue.pdf, the page the window opens
# from its ornaments catalogue links.  Run by hand when the ornament sets
# change; the PDF is committed.  Needs cairo (libcairo2-dev, in
# scripts/deps.sh), the DejaVu fonts and Noto Sans Symbols2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$root/data/PDFassets/reference/OrnamentsCatalogue.pdf"
mkdir -p "$(dirname "$out")"
c++ -std=c++20 -O2 -Wall -Wextra -o "$tmp/mkornamentscatalogue" "$here/mkornamentscatalogue.cpp" $(pkg-config --cflags --libs cairo)
# A fixed creation date keeps the file the same from run to run.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1765843200} "$tmp/mkornamentscatalogue" "$out"
echo "wrote $out"
