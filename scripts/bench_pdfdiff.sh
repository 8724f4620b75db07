#!/usr/bin/env bash
# Benchmark, run by hand: vellumix-pdfdiff on two prints one verse apart.
# Without PDFs on the command line it makes them: the seven WEB books of
# tests/data/web-ebible (GEN RUT PSA JON MAT ROM REV) printed with the
# sample project's settings, then again with one word added to MAT 2:3.
# Gives the tool's wall time and largest resident size (GNU time), its exit
# status and the pages it found to differ.
#
# Usage: scripts/bench_pdfdiff.sh [BUILD_DIR] [OLD.pdf NEW.pdf]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bin/vellumix-pdfdiff
[ -x "$tool" ] && [ -x "$build/bin/vellumix" ] || { echo "bench_pdfdiff: build vellumix and vellumix-pdfdiff first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_pdfdiff: GNU time is not installed (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 3 ]; then
  old=$2 new=$3
else
  books=$root/tests/data/web-ebible
  for side in old new; do
    prj=$work/$side/WEB
    mkdir -p "$work/$side"
    cp -r "$root/data/sample/projects/WEB" "$prj"
    rm -f "$prj"/*.SFM
    cp "$books/02-GENeng-web.usfm" "$prj/01GENWEB.SFM"
    cp "$books/09-RUTeng-web.usfm" "$prj/08RUTWEB.SFM"
    cp "$books/20-PSAeng-web.usfm" "$prj/19PSAWEB.SFM"
    cp "$books/33-JONeng-web.usfm" "$prj/32JONWEB.SFM"
    cp "$books/70-MATeng-web.usfm" "$prj/41MATWEB.SFM"
    cp "$books/75-ROMeng-web.usfm" "$prj/46ROMWEB.SFM"
    cp "$books/96-REVeng-web.usfm" "$prj/67REVWEB.SFM"
    sed -i 's/^booklist = .*/booklist = GEN RUT PSA JON MAT ROM REV/' "$prj/shared/vellumix/Default/vellumix.cfg"
    if [ $side = new ]; then
      sed -i '/^\\v 3 .*King|strong="G3588"\\w\* \\w Herod/s/ heard \\w it/ heard about \\w it/' "$prj/41MATWEB.SFM"
      grep -q 'heard about' "$prj/41MATWEB.SFM" || { echo "bench_pdfdiff: the verse to change was not found" >&2; exit 1; }
    fi
    echo "printing the $side text..." >&2
    HOME=$work/home "$build/bin/vellumix" -P -q -p "$work/$side" WEB >"$work/$side.log" 2>&1 ||
      { cat "$work/$side.log" >&2; exit 1; }
  done
  old=$work/old/WEB/local/vellumix/WEB_Default_GEN-REV_vlmx.pdf
  new=$work/new/WEB/local/vellumix/WEB_Default_GEN-REV_vlmx.pdf
fi

echo "pages: $(pdfinfo "$old" | awk '/^Pages:/ {print $2}') and $(pdfinfo "$new" | awk '/^Pages:/ {print $2}')"
set +e
/usr/bin/time -f "vellumix-pdfdiff: %e s wall, %M KB largest resident size" "$tool" "$old" "$new" "$work/diff.pdf"
status=$?
set -e
echo "exit status $status; difference PDF pages: $( [ -f "$work/diff.pdf" ] && pdfinfo "$work/diff.pdf" | awk '/^Pages:/ {print $2}' || echo none)"
