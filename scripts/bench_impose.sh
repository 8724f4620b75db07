#!/usr/bin/env bash
# Benchmark, run by hand: signature imposition by vellumix-pdf against
# pdfjam --booklet on the same files in the same run.
#   1. "64 pages": the first 64 pages of the books below;
#   2. "9 books": the nine WEB books in tests/data/web-ebible set as plain
#      text (XeTeX + xdvipdfmx).
# Both tools make one booklet signature, two A5 pages a side of A4.
# pdfjam is a peer tool for comparison only (apt-get install
# texlive-extra-utils); it is not a dependency of the project.
#
# Usage: scripts/bench_impose.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bin/vellumix-pdf
command -v pdfjam >/dev/null || { echo "bench_impose: pdfjam is not installed" >&2; exit 1; }
[ -x "$tool" ] || { echo "bench_impose: build vellumix-pdf first ($tool)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The books as A5 pages of plain text.
{
  echo '\font\rm="DejaVu Serif" at 9pt \rm \hsize=118mm \vsize=180mm \parindent=1em'
  echo '\pdfpagewidth=148mm \pdfpageheight=210mm \hoffset=-1in \voffset=-1in \advance\hoffset 15mm \advance\voffset 15mm'
  for f in "$root"/tests/data/web-ebible/*.usfm; do
    sed -E -e 's/\\f .*\\f\*//g; s/\\x .*\\x\*//g; s/^\\(c|s[0-9]?|mt[0-9]?|h|p|q[0-9]?) ?/\\par /' \
           -e 's/\\[a-z0-9+*-]+\*?//g; s/[{}$&#%^_~]//g' "$f"
  done
  echo '\bye'
} > "$work/books.tex"
(cd "$work" && xetex -interaction=batchmode books.tex >/dev/null 2>&1 || true)
qpdf "$work/books.pdf" --pages "$work/books.pdf" 1-64 -- "$work/sixtyfour.pdf"

now() { date +%s.%N; }
for kind in sixtyfour books; do
  pdf=$work/$kind.pdf
  pages=$(qpdf --show-npages "$pdf")
  t0=$(now); "$tool" impose --per-side 2 --sheets 0 "$pdf" "$work/$kind-vx.pdf"; t1=$(now)
  (cd "$work" && pdfjam --quiet --booklet true --landscape --a4paper --outfile "$kind-jam.pdf" "$pdf"); t2=$(now)
  python3 - "$kind" "$pages" "$t0" "$t1" "$t2" <<'PY'
import sys
kind, pages, t0, t1, t2 = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:])
vx, jam = t1 - t0, t2 - t1
print(f"{kind:10s} {pages:5d} pages  vellumix-pdf {vx:7.3f} s  pdfjam --booklet {jam:7.3f} s  {jam / vx:6.1f}x")
PY
done
