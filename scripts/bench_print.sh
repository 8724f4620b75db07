#!/usr/bin/env bash
# Benchmark, run by hand: whole prints of a folder of USFM books with
# `vellumix -P`, and how much of each is our own work (everything but the
# XeTeX passes and xdvipdfmx).
#
# The books ("NN-BBB....usfm" as in tests/data/web-ebible, or
# "NNBBB....SFM") are copied into a made-up host project "BNCH" under
# BUILD_DIR/bench-artefacts/print, printed with the bundled sample's
# configuration, once to fill the user caches, and then, RUNS times in turn:
#   first      a print into an empty print folder
#   unchanged  a reprint with nothing changed
#   verse      a reprint after one word of the first book's first verse changed
# Each line gives the wall time, the time in XeTeX (with its passes) and in
# xdvipdfmx, and our own work as seconds and as a share of the wall time;
# then the same split of CPU time (user + system, so that other work on a
# shared machine does not count): all the processes of the print together,
# and our own (everything but the XeTeX and xdvipdfmx children) as seconds
# and as a share.  The summary gives the medians (by own CPU time).
#
# The memory columns: "own" is the peak resident size of our own process
# (its getrusage, which the --debug run says), "tree" the peak that
# /usr/bin/time -v gives for the print, which is that of the largest
# process of it (XeTeX's on a large job).
#
# With --check OUT it prints once and writes OUT.txt (pdftotext) and
# OUT.dests (the PDF's named destinations, one a line with the page and the
# place they go to) to compare the output of two builds.
#
# With --canon N the books are the first N books of the 66 (GEN ... REV),
# with --canon nt the 27 of the New Testament:
# those of BOOKS_DIR as they are, every other one a copy of a WEB book of
# tests/data (in turn RUT, JON, ROM, REV, MAT) under its own code, so that
# 66 books come to about the size of a whole Bible.
#
# Usage: scripts/bench_print.sh [--check OUT] [--canon N] [BOOKS_DIR] [RUNS] [BUILD_DIR]
#   (defaults: tests/data/web-ebible, 3, build); the project is made in
#   $BENCH_ARTS when set (to measure another checkout's build without
#   writing into it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=""
canon=""
if [ "${1:-}" = "--check" ]; then check=$2; shift 2; fi
if [ "${1:-}" = "--canon" ]; then canon=$2; shift 2; fi
books=$(cd "${1:-$root/tests/data/web-ebible}" && pwd)
runs=${2:-3}
build=${3:-$root/build}
vellumix=$build/bin/vellumix
[ -x "$vellumix" ] || { echo "bench_print: build vellumix first" >&2; exit 1; }
arts=${BENCH_ARTS:-$build/bench-artefacts/print}
prj=$arts/projects/BNCH

. "$root/scripts/bookcodes.sh"

rm -rf "$arts"
mkdir -p "$prj/shared/vellumix/Default"
if [ -n "$canon" ]; then
  make_canon "$canon" "$books" "$arts/canon"
  books=$arts/canon
fi
# The prints keep their user caches (the fc-list answer, fontconfig's own)
# apart from other checkouts' programs on the machine, which would replace
# them between two prints: a user's installation keeps its own.
export XDG_CACHE_HOME=$arts/cache
list=()
for f in "$books"/*; do
  name=$(basename "$f")
  case $name in
    *.usfm) bk=$(echo "$name" | sed -n 's/^[0-9A-Z]*-\([0-9A-Z]\{3\}\).*/\1/p') ;;
    *.SFM | *.sfm) bk=$(echo "$name" | sed -n 's/^[0-9A-Z][0-9A-Z]\([0-9A-Z]\{3\}\).*/\1/p') ;;
    *) continue ;;
  esac
  c=$(code "$bk") || continue
  cp "$f" "$prj/${c}${bk}BNCH.SFM"
  [ "$bk" = FRT ] || list+=("$c $bk")
done
order=$(printf '%s\n' "${list[@]}" | sort | awk '{print $2}' | tr '\n' ' ')
[ -n "$order" ] || { echo "bench_print: no books in $books" >&2; exit 1; }
sed -e 's|<Name>WEB</Name>|<Name>BNCH</Name>|' -e 's|WEB.SFM|BNCH.SFM|' \
    -e 's|<Guid>[0-9A-F]*</Guid>|<Guid>0B5C1E5A7B9D2F4E6A8B0C1D2E3F4051</Guid>|' \
    "$root/data/sample/projects/WEB/Settings.xml" > "$prj/Settings.xml"
sed "s/^booklist = .*/booklist = ${order% }/" "$root/data/sample/projects/WEB/shared/vellumix/Default/vellumix.cfg" \
    > "$prj/shared/vellumix/Default/vellumix.cfg"
first=$(ls "$prj"/*.SFM | grep -v A0FRT | sort | head -1)
cp "$first" "$arts/first.orig"

# print LABEL: one print; its figures on one line.
print() {
  local log=$arts/$1.log t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -v -o "$arts/$1.time" \
    "$vellumix" -P -p "$arts/projects" BNCH --debug > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v label="$1" -v wall="$(echo "$t1 - $t0" | bc)" \
      -v cpu="$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$arts/$1.time")" \
      -v tree="$(awk -F': ' '/Maximum resident set size/ { print int($2 / 1024) }' "$arts/$1.time")" '
    /^Time in XeTeX:/ { xe = $4; passes = substr($6, 2); xd = $(NF - 1) }
    /^CPU in XeTeX:/ { xec = $4 + 0; xdc = $7 + 0; kids = $11 + 0; self = $(NF - 1) + 0 }
    /^Converting / { conv++ }
    /^Memory of this process:/ { mem = $5 }
    END { own = wall - xe - xd; owncpu = cpu - xec - xdc
          printf "%-9s wall %6.2f s  xetex %6.2f s (%s passes)  xdvipdfmx %5.2f s  own %6.3f s = %4.1f%%" \
                 "  | cpu %6.2f s  own cpu %6.3f s = %4.1f%%  (process %6.3f s = %4.1f%%, other children %5.2f s)" \
                 "  | memory own %4d MB  tree %4d MB\n",
                 label, wall, xe, passes, xd, own, 100 * own / wall, cpu, owncpu, 100 * owncpu / cpu,
                 self, 100 * self / cpu, kids, mem, tree }' "$log"
}

if [ -n "$check" ]; then
  print check
  pdf=$(ls "$prj"/local/vellumix/*.pdf | grep -v '_[0-9]*\.pdf$' | head -1)
  pdftotext "$pdf" "$check.txt"
  qpdf --json=1 --json-key=objects "$pdf" | python3 -c '
import json, sys
objs = json.load(sys.stdin)["objects"]
def get(ref): return objs.get(ref, ref) if isinstance(ref, str) else ref
root = get(get(objs["trailer"]["/Root"]))
pages = []
def walkpages(node):
    n = get(node)
    if n.get("/Type") == "/Pages":
        for kid in n["/Kids"]: walkpages(kid)
    else: pages.append(node)
walkpages(root["/Pages"])
pageno = {p: i + 1 for i, p in enumerate(pages)}
def walk(node, out):
    node = get(node)
    names = node.get("/Names", [])
    for i in range(0, len(names), 2):
        name = names[i][2:] if names[i].startswith("u:") else names[i]
        d = get(names[i + 1])
        if isinstance(d, dict): d = get(d.get("/D"))
        if isinstance(d, list) and d:
            out.append("%s page %s %s" % (name, pageno.get(d[0], d[0]), " ".join(str(get(x)) for x in d[1:])))
        else:
            out.append(name)
    for kid in node.get("/Kids", []): walk(kid, out)
names = []
dests = get(root.get("/Names", {})).get("/Dests") if "/Names" in root else None
if dests: walk(dests, names)
print("\n".join(sorted(names)))
' > "$check.dests"
  echo "wrote $check.txt ($(wc -l < "$check.txt") lines) and $check.dests ($(wc -l < "$check.dests") destinations)"
  exit 0
fi

# One print, not counted, fills the user caches as a user's earlier work has.
print warmup > /dev/null
for _ in $(seq "$runs"); do
  rm -rf "$prj/local"
  print first
  print unchanged
  sed -i '0,/\\v 1 /s/\(\\v 1 [^ ]* [^ ]*\)/\1 changed/' "$first"
  print verse
  cp "$arts/first.orig" "$first"
done | tee "$arts/runs.txt"
echo "medians of $runs:"
for label in first unchanged verse; do
  grep "^$label " "$arts/runs.txt" | sort -k24 -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'
done
