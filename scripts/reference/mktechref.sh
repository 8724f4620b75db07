#!/usr/bin/env bash
# Builds the reference printer and writes
# data/PDFassets/reference/VellumixTechRef.pdf from docs/settings.md: the
# technical reference the Help page opens.  Run by hand after
# docs/settings.md changes (scripts/settings_doc.sh); the PDF is committed.
# Needs cairo and pango (libcairo2-dev and the GTK development packages, in
# scripts/deps.sh) and the DejaVu fonts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$root/data/PDFassets/reference/VellumixTechRef.pdf"
mkdir -p "$(dirname "$out")"
c++ -std=c++20 -O2 -Wall -Wextra -o "$tmp/mktechref" "$here/mktechref.cpp" $(pkg-config --cflags --libs pangocairo cairo)
# A fixed creation date keeps the file the same from run to run.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1765843200} "$tmp/mktechref" "$root/docs/settings.md" "$out"
echo "wrote $out"
