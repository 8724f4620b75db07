#!/usr/bin/env bash
# Benchmark, run by hand: the start-up of `vellumix` (every part but the
# window; it prints too) for what it answers without printing, against the
# full program (vellumix-full, which loads every library) on the same
# command lines in the same run.
#   --version               the version text
#   -A getBooks             an -A question over the sample project
# For each: the shared libraries the dynamic loader maps (as ldd lists
# them), the loader's own time (LD_DEBUG=statistics) and the wall time of
# RUNS runs (default 30; median and fastest, milliseconds).
#
# Usage: scripts/bench_startup.sh [BUILD_DIR] [RUNS]   (default: build, 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-30}
for exe in vellumix vellumix-full; do
  [ -x "$build/bin/$exe" ] || { echo "bench_startup: build $exe first ($build/bin/$exe)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/data/sample/projects" "$work/projects"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

# Median and fastest wall time of "$@" over $runs runs, in milliseconds.
wall() {
  local i t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  done | sort -n | awk '{v[NR] = $1} END {printf "median %.1f ms, fastest %.1f ms", v[int((NR + 1) / 2)] / 1000, v[1] / 1000}'
}

printf '%-16s %-14s %5s %14s  %s\n' "program" "asks" "libs" "loader cycles" "wall time ($runs runs)"
for exe in vellumix vellumix-full; do
  bin=$build/bin/$exe
  libs=$(ldd "$bin" | wc -l)
  for ask in --version getBooks; do
    if [ "$ask" = getBooks ]; then set -- "$bin" -A getBooks -p "$work/projects" WEB; else set -- "$bin" --version; fi
    cycles=$(LD_DEBUG=statistics "$@" 2>&1 >/dev/null | awk '/total startup time in dynamic loader/ {print $(NF - 1); exit}')
    printf '%-16s %-14s %5s %14s  %s\n' "$exe" "$ask" "$libs" "$cycles" "$(wall "$@")"
  done
done
