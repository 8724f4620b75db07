#!/bin/sh
# Makes the shipped decoration PDFs (data/*.pdf) from their TeX sources here:
# the page border, section head border, end-of-book decoration and verse
# number star that the decorations use when no file of the user's is set.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for src in "$here"/*.tex; do
  name=$(basename "$src" .tex)
  cp "$src" "$work/d.tex"
  (cd "$work" && xetex -interaction=nonstopmode -halt-on-error d.tex >/dev/null)
  cp "$work/d.pdf" "$here/../../data/$name.pdf"
done
