#!/usr/bin/env bash
# Benchmark, run by hand: one XeTeX pass of the macro package in
# data/quillset against plain XeTeX, per page, on the folders that
# job_quillset_bench writes (GEN, PSA, MAT, ROM, REV of the WEB):
#   - the package: a pass of bench.tex after one pass has written the
#     files the next pass reads (as in a job's second and later passes),
#     loading the package's format as a job does;
#   - the floor: the same books as plain paragraphs, one column as wide as
#     one of the package's, two columns high.
# With valgrind it also gives the instructions per page of the review jobs
# (Jonah and Ruth, Matthew, Psalms, Romans: four jobs, each with its
# start-up) against the same books as column-width floors.
#
# It prints the CPU time per page (best and median of N interleaved runs)
# and, when valgrind is installed, the instructions per page, which do not
# change from run to run the way the CPU time of a shared machine does,
# and the start-up of each: the instructions of a job of one short verse
# (macros, stylesheets and fonts read; in a job of a few pages this is a
# large part of the whole).
# valgrind is a peer tool for measuring only (apt-get install valgrind); it
# is not a dependency of the project.
#
# Where the package's instructions go: XeTeX is installed without symbols,
# but callgrind's call counts still tell its routines apart.  The routine
# that the expansion routine calls once per macro expansion counts the
# package's macros (hundreds of thousands of calls in the package's pass, a
# few thousand in the floor's); hb_shape_plan_execute counts the runs of text XeTeX shapes.  A
# feature's share is the difference of two passes in a copy of the package
# folder, one with a line after \StartJob in bench.tex that switches the
# feature off (e.g. \output={\shipout\box255}).
#
# Usage: scripts/bench_quillset.sh [RUNS] [BUILD_DIR]   (default: 9, build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
build=${2:-$root/build}
arts=$build/bench-artefacts/quillset
macros=$root/data/quillset
# The package's jobs load a format made from the macro files when the
# folders were written: a macro file changed since then makes them anew,
# or the figures would be those of the package as it was.
stale() { [ -n "$(find "$macros" -type f -newer "$arts/package/bench.tex" -print -quit)" ]; }
if [ ! -f "$arts/package/bench.tex" ] || [ ! -f "$arts/floor-column/floor.tex" ] ||
   [ ! -f "$arts/review-package/1/bench.tex" ] || [ ! -f "$arts/review-floor/1/floor.tex" ] || stale; then
  [ -x "$build/bench/job_quillset_bench" ] || { echo "bench_quillset: build job_quillset_bench first" >&2; exit 1; }
  (cd "$build" && ./bench/job_quillset_bench --benchmark_filter='QuillsetPass|ColumnWidth|Review' >/dev/null)
fi

# pass DIR STEM [TOOL...]: one XeTeX pass in DIR with the job's environment.
pass() {
  local dir=$1 stem=$2
  shift 2
  (cd "$dir" && env TEXINPUTS=":$dir//:$macros//" max_print_line=32767 "$@" \
    xetex -halt-on-error -interaction=nonstopmode -no-pdf "$stem.tex" >/dev/null)
}
pages() { grep -o "$2.xdv ([0-9]* page" "$1/$2.log" | tr -dc '0-9'; }
cpu() { { /usr/bin/time -f "%U %S" bash -c "$(declare -f pass); macros=$macros; pass $1 $2" ; } 2>&1 | tail -1; }

pass "$arts/package" bench
pass "$arts/floor-column" floor
pp=$(pages "$arts/package" bench)
pf=$(pages "$arts/floor-column" floor)

for _ in $(seq "$runs"); do
  echo "package $(cpu "$arts/package" bench)"
  echo "floor $(cpu "$arts/floor-column" floor)"
done | awk -v pp="$pp" -v pf="$pf" '
  { t = $2 + $3; n[$1]++; v[$1, n[$1]] = t }
  END {
    for (k in n) {
      m = n[k]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++)
        if (v[k, j] < v[k, i]) { x = v[k, i]; v[k, i] = v[k, j]; v[k, j] = x }
      p = (k == "package") ? pp : pf
      best[k] = v[k, 1] * 1000 / p; med[k] = v[k, int((m + 1) / 2)] * 1000 / p
    }
    printf "CPU (user+system) ms/page, best and median of %d runs:\n", n["package"]
    printf "  package %.2f %.2f  (%d pages)\n  floor   %.2f %.2f  (%d pages)\n", best["package"], med["package"], pp, best["floor"], med["floor"], pf
    printf "  package/floor: best %.3f, median %.3f\n", best["package"] / best["floor"], med["package"] / med["floor"]
  }'

if command -v valgrind >/dev/null; then
  ir() {
    local out
    out=$(mktemp)
    pass "$1" "$2" valgrind --tool=callgrind --callgrind-out-file=/dev/null 2>"$out"
    grep -o 'Collected : [0-9]*' "$out" | grep -o '[0-9]*$'
    rm -f "$out"
  }
  ip=$(ir "$arts/package" bench)
  ifl=$(ir "$arts/floor-column" floor)
  awk -v ip="$ip" -v ifl="$ifl" -v pp="$pp" -v pf="$pf" 'BEGIN {
    printf "Instructions per page (millions): package %.2f, floor %.2f, package/floor %.3f\n",
      ip / pp / 1e6, ifl / pf / 1e6, (ip / pp) / (ifl / pf) }'
  # Start-up: the same two jobs with one short verse for their books.
  tiny=$(mktemp -d)
  trap 'rm -rf "$tiny"' EXIT
  mkdir "$tiny/package" "$tiny/floor"
  printf '\\id JON\n\\c 1\n\\p\n\\v 1 Word.\n' >"$tiny/package/one.usfm"
  cp "$arts/package/"*.fmt "$tiny/package/" 2>/dev/null || true
  awk '/^\\lmoxfile\{/ { if (!done) print "\\lmoxfile{one.usfm}"; done = 1; next } { print }' \
    "$arts/package/bench.tex" >"$tiny/package/bench.tex"
  { head -n 4 "$arts/floor-column/floor.tex"; echo 'Word. \bye'; } >"$tiny/floor/floor.tex"
  pass "$tiny/package" bench
  sp=$(ir "$tiny/package" bench)
  sf=$(ir "$tiny/floor" floor)
  awk -v sp="$sp" -v sf="$sf" 'BEGIN {
    printf "Start-up, a job of one verse (millions of instructions): package %.0f, floor %.0f\n",
      sp / 1e6, sf / 1e6 }'
  # The review jobs, each after a pass that wrote its auxiliary files.
  for d in "$arts"/review-package/*/; do
    d=${d%/}
    pass "$d" bench
    echo "package $(ir "$d" bench) $(pages "$d" bench)"
  done >"$tiny/review"
  for d in "$arts"/review-floor/*/; do
    d=${d%/}
    echo "floor $(ir "$d" floor) $(pages "$d" floor)"
  done >>"$tiny/review"
  awk '{ i[$1] += $2; p[$1] += $3 }
    END { printf "Review jobs (JON+RUT, MAT, PSA, ROM), instructions per page (millions): package %.2f, floor %.2f, package/floor %.3f\n",
      i["package"] / p["package"] / 1e6, i["floor"] / p["floor"] / 1e6,
      (i["package"] / p["package"]) / (i["floor"] / p["floor"]) }' "$tiny/review"
fi
