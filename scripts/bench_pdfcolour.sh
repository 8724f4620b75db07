#!/usr/bin/env bash
# Benchmark, run by hand: CMYK conversion of two page-heavy PDFs by
# vellumix-pdf against Ghostscript's -sColorConversionStrategy=CMYK on the
# same files in the same run.
#   1. "text": the WEB books in tests/data/web-ebible set as plain text with
#      coloured verse numbers and headings (XeTeX + xdvipdfmx);
#   2. "pictures": the same with a PNG and a JPEG picture on every page.
# Ghostscript is a peer tool for comparison only (apt-get install
# ghostscript); it is not a dependency of the project.
#
# Usage: scripts/bench_pdfcolour.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bin/vellumix-pdf
command -v gs >/dev/null || { echo "bench_pdfcolour: ghostscript (gs) is not installed" >&2; exit 1; }
[ -x "$tool" ] || { echo "bench_pdfcolour: build vellumix-pdf first ($tool)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The books' text without markers: verse numbers in red, headings in blue.
body() {
  for f in "$root"/tests/data/web-ebible/*.usfm; do
    sed -E -e 's/\\f .*\\f\*//g; s/\\x .*\\x\*//g' \
           -e 's/^\\(s[0-9]?|mt[0-9]?|h) (.*)$/\\par\\special{color push rgb 0.1 0.2 0.8}\2\\special{color pop}\\par/' \
           -e 's/\\v ([0-9]+) /\\special{color push rgb 0.8 0.1 0.1}\1\\special{color pop} /g' \
           -e 's/\\c ([0-9]+)/\\par\\special{color push rgb 0.1 0.5 0.1}\\vrule width 2cm height 3pt\\special{color pop}\\par/' \
           -e 's/\\[a-z0-9+*-]+\*?//g; s/[{}$&#%^_~]//g' "$f"
  done
}

python3 - "$work" <<'EOF'
import sys, zlib, struct
w, h = 300, 200
rows = b''.join(b'\x00' + b''.join(bytes([x * 255 // w, y * 255 // h, 128]) for x in range(w)) for y in range(h))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1] + '/grad.png', 'wb').write(png)
EOF

make_tex() {  # $1 name, $2 pictures (0/1)
  {
    echo '\font\rm="DejaVu Serif" at 10pt \rm \hsize=15cm \vsize=22cm \parindent=1em'
    if [ "$2" = 1 ]; then
      echo '\output={\shipout\vbox{\hbox{\XeTeXpicfile "grad.png" width 3cm \XeTeXpicfile "photo.jpg" width 2cm}\box255}\advancepageno}'
    fi
    body
    echo '\bye'
  } > "$work/$1.tex"
  (cd "$work" && xetex -interaction=batchmode -no-pdf "$1.tex" >/dev/null 2>&1 || true
   xdvipdfmx -q -o "$1.pdf" "$1.xdv" >/dev/null 2>&1)
}

now() { date +%s.%N; }
for kind in text pictures; do
  make_tex "$kind" $([ $kind = pictures ] && echo 1 || echo 0)
  pdf=$work/$kind.pdf
  pages=$(qpdf --show-npages "$pdf")
  # A JPEG picture for the second file: the first page of the first, rendered.
  [ -f "$work/photo.jpg" ] || { pdftoppm -jpeg -r 30 -f 1 -l 1 -singlefile "$pdf" "$work/photo"; }
  t0=$(now); "$tool" colour --mode cmyk "$pdf" "$work/$kind-vx.pdf"; t1=$(now)
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sColorConversionStrategy=CMYK \
     -sProcessColorModel=DeviceCMYK -o "$work/$kind-gs.pdf" "$pdf"; t2=$(now)
  python3 - "$kind" "$pages" "$t0" "$t1" "$t2" <<'EOF'
import sys
kind, pages, t0, t1, t2 = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:])
vx, gs = t1 - t0, t2 - t1
print(f"{kind:9s} {pages:5d} pages  vellumix-pdf {vx:7.2f} s ({vx / pages * 1000:6.2f} ms/page)  "
      f"ghostscript {gs:7.2f} s ({gs / pages * 1000:6.2f} ms/page)  {gs / vx:5.1f}x")
EOF
done
