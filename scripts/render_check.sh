#!/usr/bin/env bash
# Whole prints, checked and rendered for a typesetter to look at, run by hand:
# three texts, each in one column and in two, on four page sizes, all with
# footnotes, cross-references and hyphenation on:
#   sample  the bundled sample project (data/sample/projects: Ruth, Jonah)
#   nt      the review jobs' New Testament books (MAT ROM REV of
#           tests/data/web-ebible), with the sample's configuration
#   heb     a book in Hebrew letters set right to left in Noto Serif Hebrew:
#           the WEB's Ruth (tests/data/web-ebible) with each word of text
#           turned into a made-up Hebrew word, its markers, numbers and notes
#           kept where they are
# on a4 (210mm, 297mm), letter (8.5in, 11in), a5 (148mm, 210mm) and 6x9
# (6in, 9in).  Each print is named TEXT-SIZE-COLUMNS ("nt-a5-2col").
#
# Usage: scripts/render_check.sh [-j N] BUILD_DIR OUT_DIR [PATTERN...]
#   -j N      prints at once (default 2; at most 4)
#   PATTERN   only the prints whose names match one (grep -E)
# Per print in OUT_DIR/<print>/: the projects printed, print.log (the
# program's output), page_check.txt (scripts/page_check.py's findings),
# pages/p-NNN.png (every page at 50 dpi), sheet-N.png (the pages eight a
# sheet, in grey).  OUT_DIR/findings.txt: a table of
# the checker's findings per print and kind.  With RENDER_COUNT_ONLY=1 the
# prints already in OUT_DIR are checked and counted again, not printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs_at_once=2
if [ "${1:-}" = -j ]; then jobs_at_once=$2; shift 2; fi
[ "$jobs_at_once" -ge 1 ] && [ "$jobs_at_once" -le 4 ] || { echo "render_check: -j takes 1 to 4" >&2; exit 2; }
[ $# -ge 2 ] || { sed -n '2,24p' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
vellumix=$build/bin/vellumix
[ -x "$vellumix" ] || { echo "render_check: build vellumix first" >&2; exit 1; }
web=$root/tests/data/web-ebible

. "$root/scripts/bookcodes.sh"
. "$root/scripts/printjob.sh"

size_of() {
  case $1 in
    a4) echo "210mm, 297mm (A4)" ;;
    letter) echo "8.5in, 11in (Letter)" ;;
    a5) echo "148mm, 210mm (A5)" ;;
    6x9) echo "6in, 9in" ;;
  esac
}

all=()
for text in sample nt heb; do
  for size in a4 letter a5 6x9; do
    for cols in 1col 2col; do all+=("$text-$size-$cols"); done
  done
done
prints=()
for p in "${all[@]}"; do
  if [ $# -eq 0 ]; then prints+=("$p"); continue; fi
  for pat in "$@"; do
    if echo "$p" | grep -Eq -- "$pat"; then prints+=("$p"); break; fi
  done
done
[ ${#prints[@]} -gt 0 ] || { echo "render_check: no print matches" >&2; exit 2; }

# hebrew BOOKFILE: each word of the book's text a made-up word in Hebrew
# letters (the same word for the same word), its markers, numbers,
# references and attributes kept.
hebrew() {
  python3 - "$1" <<'EOF'
import re, sys, zlib
path = sys.argv[1]
letters = [chr(c) for c in range(0x05D0, 0x05EB) if c not in (0x05DA, 0x05DD, 0x05DF, 0x05E3, 0x05E5)]
finals = {"\u05DB": "\u05DA", "\u05DE": "\u05DD", "\u05E0": "\u05DF", "\u05E4": "\u05E3", "\u05E6": "\u05E5"}
def word(m):
    w = m.group(0)
    h = zlib.crc32(w.lower().encode())
    out = "".join(letters[(h >> (5 * i)) % len(letters)] for i in range(min(6, max(2, (len(w) + 1) // 2))))
    return out[:-1] + finals.get(out[-1], out[-1])
out = []
for line in open(path, encoding="utf-8-sig").read().split("\n"):
    if re.match(r"\\(id|ide|rem|toc3)\b", line):
        out.append(line)
        continue
    # (markers, numbers after \c \v \fr \xo, attributes after | stay)
    parts = re.split(r"(\\[a-z0-9+]+\*?(?:\s+\d+[-\u2013\d:.,a-z]*)?|\|[^\\]*|\d+[:.]\d+[:.]?)", line)
    out.append("".join(p if i % 2 else re.sub(r"[A-Za-z][A-Za-z'\u2019]*", word, p) for i, p in enumerate(parts)))
open(path, "w", encoding="utf-8").write("\n".join(out))
EOF
}

# make_print NAME: the print's project under $out/NAME/projects; prints the
# project's id.
make_print() {
  local name=$1 text=${1%%-*} dir=$out/$1/projects cfg
  rm -rf "$out/$name"
  mkdir -p "$dir"
  case $text in
    sample) cp -r "$root/data/sample/projects/WEB" "$dir/"; echo WEB ;;
    nt) project "$dir" RNT 0C5C1E5A7B9D2F4E6A8B0C1D2E3F4071 "$web" MAT ROM REV; echo RNT ;;
    heb)
      project "$dir" RHB 0C5C1E5A7B9D2F4E6A8B0C1D2E3F4072 "$web" RUT
      hebrew "$dir"/RHB/08RUTRHB.SFM
      cfg=$dir/RHB/shared/vellumix/Default/vellumix.cfg
      set_cfg "$cfg" document fontregular "Noto Serif Hebrew|Regular|false|false|"
      set_cfg "$cfg" document fontbold "Noto Serif Hebrew|Bold|false|false|"
      set_cfg "$cfg" document fontitalic "Noto Serif Hebrew|Regular|false|false|"
      set_cfg "$cfg" document fontbolditalic "Noto Serif Hebrew|Bold|false|false|"
      echo RHB ;;
  esac
}

# defines NAME: the -D values of the print, one a line.
defines() {
  local rest=${1#*-} size cols
  size=${rest%-*} cols=${rest#*-}
  echo "ecb_pagesize=$(size_of "$size")"
  if [ "$cols" = 2col ]; then echo c_doublecolumn=true; else echo c_doublecolumn=false; fi
  echo c_includeFootnotes=true
  echo c_includeXrefs=true
  echo c_hyphenate=true
  [ "${1%%-*}" != heb ] || echo fcb_textDirection=rtl
}

# one NAME: prints, checks and renders one print.
one() {
  local name=$1 prj defs=() d pdf texlog books
  if [ -z "${RENDER_COUNT_ONLY:-}" ]; then
    prj=$(make_print "$name")
    echo "$prj" > "$out/$name/project"
  else
    prj=$(cat "$out/$name/project")
  fi
  while IFS= read -r d; do defs+=(-D "$d"); done < <(defines "$name")
  if [ -z "${RENDER_COUNT_ONLY:-}" ]; then
    "$vellumix" -P -p "$out/$name/projects" "$prj" "${defs[@]}" > "$out/$name/print.log" 2>&1 ||
      echo "render_check: $name failed, see $out/$name/print.log" >&2
  fi
  pdf=$(ls "$out/$name/projects/$prj/local/vellumix/"*.pdf 2>/dev/null | grep -v '_cover\.pdf$' | head -1 || true)
  texlog=$(ls "$out/$name/projects/$prj/local/vellumix/Default/"*.log 2>/dev/null | head -1 || true)
  if [ -z "$pdf" ]; then
    echo "p0: print: no PDF" > "$out/$name/page_check.txt"
    return
  fi
  mapfile -t books < <(project_books "$out/$name/projects" "$prj")
  python3 "$root/scripts/page_check.py" "$pdf" --books "${books[@]}" \
    --config "$out/$name/projects/$prj/shared/vellumix/Default/vellumix.cfg" "${defs[@]}" \
    ${texlog:+--log "$texlog"} > "$out/$name/page_check.txt" 2>&1 || true
  rm -rf "$out/$name/pages"
  mkdir -p "$out/$name/pages"
  pdftoppm -r 50 -png "$pdf" "$out/$name/pages/p"
  # (the pages eight a sheet, to look over a print at a glance)
  rm -f "$out/$name"/sheet-*.png
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import pdfpages; pdfpages.contact_sheets(sys.argv[2], sys.argv[3])' \
    "$root/scripts" "$pdf" "$out/$name/sheet"
}

running=0
for name in "${prints[@]}"; do
  one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs_at_once" ]; then wait -n || true; running=$((running - 1)); fi
done
wait

# The table: per print its pages and its findings per kind.
python3 - "$out" "${prints[@]}" > "$out/findings.txt" <<'EOF'
import collections, os, re, sys
out, prints = sys.argv[1], sys.argv[2:]
kinds = ["leak", "overprint", "outside", "touch", "columns", "short", "lastpage", "number", "note", "overfull",
         "print"]
rows = []
for name in prints:
    path = os.path.join(out, name, "page_check.txt")
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
    count = collections.Counter(m.group(1) for m in (re.match(r"p\d+: (\w+): ", l) for l in lines) if m)
    errors = [l for l in lines if not re.match(r"p\d+: \w+: ", l)]
    pages_dir = os.path.join(out, name, "pages")
    pages = len(os.listdir(pages_dir)) if os.path.isdir(pages_dir) else 0
    rows.append([name, str(pages)] + [str(count.get(k, 0)) for k in kinds] + ["error" if errors else ""])
head = ["print", "pages"] + kinds + [""]
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
EOF
cat "$out/findings.txt"
