#!/usr/bin/env bash
# Benchmark, run by hand: the converter over a folder of USFM books
# (`markweft -F usx -o OUT`) against usfm-js parsing the same books with node,
# in the same run.  Runs alternate; the medians, the ratios and the load
# average are printed.  markweft runs once with one book at a time (-j 1) and
# once with its default (one book per core).
# usfm-js is a peer package for comparison only: this script installs it with
# npm into the build folder; it is not a dependency of the project.
#
# Usage: scripts/bench_convert.sh [--canon N] [FOLDER] [BUILD_DIR] [RUNS]
#   --canon N  the first N books of the 66 (nt: the 27 of the New
#              Testament), those FOLDER lacks made from the WEB books of
#              tests/data, as scripts/bench_print.sh does; 66 is about the
#              size of a whole Bible
#   FOLDER     the books (default: the tests/data folder with the most books)
#   BUILD_DIR  default: build;  RUNS  default: 5
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
canon=""
if [ "${1:-}" = "--canon" ]; then canon=$2; shift 2; fi
folder=${1:-}
build=$(cd "${2:-$root/build}" && pwd)
runs=${3:-5}
if [ -z "$folder" ]; then
  folder=$(for d in "$root"/tests/data/*/; do echo "$(ls "$d" | grep -c '\.usfm$') $d"; done | sort -rn | head -1 | cut -d' ' -f2-)
fi
tool=$build/bin/markweft
[ -x "$tool" ] || { echo "bench_convert: build markweft-tool first ($tool)" >&2; exit 1; }
command -v node >/dev/null && command -v npm >/dev/null || { echo "bench_convert: node and npm are needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$canon" ]; then
  . "$root/scripts/bookcodes.sh"
  make_canon "$canon" "$folder" "$work/canon"
  folder=$work/canon
fi
mapfile -t books < <(ls "$folder"/*.usfm)
[ "${#books[@]}" -gt 0 ] || { echo "bench_convert: no .usfm books in $folder" >&2; exit 1; }

peer=$build/bench-usfmjs
if [ ! -d "$peer/node_modules/usfm-js" ]; then
  mkdir -p "$peer"
  npm install --no-audit --no-fund --silent --prefix "$peer" usfm-js >/dev/null
fi
cat > "$work/parse.js" <<'JS'
const fs = require("fs");
const usfm = require(process.argv[2]);
let chapters = 0;
for (const f of process.argv.slice(3)) chapters += Object.keys(usfm.toJSON(fs.readFileSync(f, "utf8")).chapters).length;
if (chapters === 0) process.exit(1);
JS

now() { date +%s.%N; }
: > "$work/times"
for ((r = 0; r < runs; ++r)); do
  rm -rf "$work/one" "$work/all"; mkdir "$work/one" "$work/all"
  t0=$(now); "$tool" -q -j 1 -F usx -o "$work/one" "${books[@]}"; t1=$(now)
  "$tool" -q -F usx -o "$work/all" "${books[@]}"; t2=$(now)
  node "$work/parse.js" "$peer/node_modules/usfm-js" "${books[@]}"; t3=$(now)
  diff -r "$work/one" "$work/all" >/dev/null || { echo "bench_convert: -j 1 and all cores wrote different files" >&2; exit 1; }
  echo "$t0 $t1 $t2 $t3" >> "$work/times"
done
python3 - "$work/times" "${#books[@]}" "$folder" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
one = statistics.median(r[1] - r[0] for r in rows)
allc = statistics.median(r[2] - r[1] for r in rows)
js = statistics.median(r[3] - r[2] for r in rows)
print(f"{sys.argv[2]} books from {sys.argv[3]}, {len(rows)} runs, {sys.argv[4]} cores, load average {sys.argv[5]}")
print(f"markweft -j 1      {one:7.3f} s   {one / js:5.3f} of usfm-js")
print(f"markweft all cores {allc:7.3f} s   {allc / js:5.3f} of usfm-js   ({one / allc:4.2f}x -j 1)")
print(f"usfm-js (node)     {js:7.3f} s")
PY
