#!/usr/bin/env bash
# Writes the digests of the stylesheets in data/quillset (every *.sty there)
# into data/quillset/digests, or into the folder given, with XeTeX and
# scripts/sheet_digest.tex.  The macro package reads a sheet's digest in
# place of the sheet when its name carries the sheet's MD5 sum; run this
# after editing a sheet (a test says when the digests are out of date).
#
# Usage: scripts/sheet_digests.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
macros=$root/data/quillset
out=${1:-$macros/digests}
mkdir -p "$out"
out=$(cd "$out" && pwd)
sheets=$(cd "$macros" && ls -- *.sty | paste -sd, -)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && TEXINPUTS=":$macros//:$root/scripts//" xetex -halt-on-error -interaction=nonstopmode \
  "\\def\\DigestSheets{$sheets}\\input sheet_digest.tex" >/dev/null) ||
  { grep -A3 '^!' "$work/sheet_digest.log" >&2; exit 1; }
rm -f "$out"/sheet-*.tex
cp "$work"/sheet-*.tex "$out"/
ls "$out"
