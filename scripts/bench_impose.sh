#!/usr/bin/env bash
# Benchmark, run by hand: signature imposition by vellumix-pdf against
# pdfjam --booklet on the same files in the same run.
#   1. "64 pages": the first 64 pages of the books below;
#   2. "9 books": the nine WEB books in tests/data/web-ebible set as plain
#      text (XeTeX + xdvipdfmx);
#   3. "nt": a New Testament printed by vellumix -P (scripts/bench_print.sh
#      --canon nt: its named destinations, fonts and pages as a print makes
#      them), its first 382 pages.
# Both tools make one booklet signature, two A5 pages a side of A4.  Each
# line gives the wall time and the peak resident memory (/usr/bin/time) of
# both, and pdfjam's time over ours; with the load average of the run.
# pdfjam is a peer tool for comparison only: when it is missing the script
# installs it (apt-get install texlive-extra-utils); it is not a dependency
# of the project.
#
# Usage: scripts/bench_impose.sh [BUILD_DIR] [RUNS]   (defaults: build, 3;
#   the figures are the medians of RUNS runs of each tool, taken in turn)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
tool=$build/bin/vellumix-pdf
command -v pdfjam >/dev/null || apt-get install -y texlive-extra-utils >/dev/null ||
  { echo "bench_impose: pdfjam is not installed" >&2; exit 1; }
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

# A New Testament as vellumix prints it.
BENCH_ARTS=$work/print "$root/scripts/bench_print.sh" --check "$work/ntcheck" --canon nt "$root/tests/data/web-ebible" 1 "$build" >/dev/null
ntpdf=$(ls "$work"/print/projects/BNCH/local/vellumix/*.pdf | grep -v '_[0-9]*\.pdf$' | head -1)
qpdf "$ntpdf" --pages "$ntpdf" 1-382 -- "$work/nt.pdf"

# run OUT CMD...: runs CMD, appends "seconds peak-KB" to OUT.
run() {
  local out=$1 t0 t1
  shift
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$out.mem" "$@"
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc) $(cat "$out.mem")" >> "$out"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in sixtyfour books nt; do
  pdf=$work/$kind.pdf
  pages=$(qpdf --show-npages "$pdf")
  rm -f "$work/$kind.vx" "$work/$kind.jam"
  for _ in $(seq "$runs"); do
    run "$work/$kind.vx" "$tool" impose --per-side 2 --sheets 0 "$pdf" "$work/$kind-vx.pdf"
    (cd "$work" && run "$work/$kind.jam" pdfjam --quiet --booklet true --landscape --a4paper --outfile "$kind-jam.pdf" "$pdf")
  done
  python3 - "$kind" "$pages" "$work/$kind.vx" "$work/$kind.jam" <<'PY'
import statistics, sys
kind, pages = sys.argv[1], int(sys.argv[2])
def med(path):
    rows = [list(map(float, l.split())) for l in open(path)]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows) / 1024
vx, vxm = med(sys.argv[3])
jam, jamm = med(sys.argv[4])
print(f"{kind:10s} {pages:5d} pages  vellumix-pdf {vx:7.3f} s {vxm:6.1f} MiB  "
      f"pdfjam --booklet {jam:7.3f} s {jamm:6.1f} MiB  {jam / vx:6.1f}x")
PY
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
