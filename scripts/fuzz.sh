#!/usr/bin/env bash
# Runs a fuzzing campaign over the readers of outside input.
#
#   scripts/fuzz.sh [seconds] [harness...]
#
# Builds the harnesses of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (its own build folder), seeds each
# harness's corpus from its regression inputs, tests/data and tests/fixtures,
# and runs every harness (or those named) for `seconds` (default 600), at
# most FUZZ_JOBS (default 4) at a time, one process each.
#
# Harnesses whose seeds are whole books run slowly (a usfm input is parsed
# and written three times, a usfmerge input merged nine times): they run in a
# second shape, "<harness>@small", on inputs of at most 1 KiB seeded with
# slices of the same books, which reaches far more executions and so goes
# deeper.  Name a shape like a harness to run it alone.  Corpora and findings
# stay in build-fuzz/campaign/<shape>/; the summary gives each shape's
# executions, coverage and findings.  A finding's input belongs in
# fuzz/regressions/<harness>/ once its fault is mended (test.sh then replays
# it in every run).  Exits 1 when anything was found.
set -euo pipefail

seconds=${1:-600}
shift || true
jobs=${FUZZ_JOBS:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=$build/campaign

# ---- tools (clang and its runtimes among them) ----
"$root/scripts/deps.sh"

# ---- build ----
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELLUMIX_FUZZ=ON \
  -DVELLUMIX_BUILD_TESTS=OFF -DVELLUMIX_BUILD_BENCHMARKS=OFF -DVELLUMIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# Harnesses that also run on small inputs (see above).
small_shapes=" usfm usfmerge "
small_len=1024

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    harnesses+=("${n%_fuzz}")
    [[ $small_shapes == *" ${n%_fuzz} "* ]] && harnesses+=("${n%_fuzz}@small")
  done
fi

# ---- seeds: what each reader reads in the repository, kept small ----
seed_limit=65536
seed() {  # seed SHAPE FILE...
  local dir=$work/$1/corpus
  shift
  for f in "$@"; do
    [ -f "$f" ] || continue
    head -c "$seed_limit" "$f" >"$dir/seed-$(basename "$f")"
  done
}

# A book's "\id" line and its text from the first chapter on, cut to N
# bytes: the part of a book that small inputs should start from.
slice() {  # slice FILE N
  # (The cut ends the pipe early: not a failure.)
  { head -n 1 "$1"; sed -n '/^\\c /,$p' "$1"; } | head -c "$2" || true
}

# Small inputs: the start and a slice of the text of every book.
seed_slices() {  # seed_slices SHAPE FILE...
  seed "$@"
  local dir=$work/$1/corpus f
  shift
  for f in "$@"; do
    if [ -f "$f" ]; then slice "$f" "$seed_limit" >"$dir/seed-text-$(basename "$f")"; fi
  done
}

# Two columns for the merge: the same book in two translations where there
# are two, else two books, each cut to the seed limit.
seed_columns() {  # seed_columns SHAPE
  local dir=$work/$1/corpus d=$root/tests/data half=$(((seed_limit - 32) / 2)) a b
  for pair in "web-ebible/09-RUTeng-web.usfm ult/08-RUT.usfm" \
              "web-ebible/33-JONeng-web.usfm web-ebible/09-RUTeng-web.usfm" \
              "ult/57-TIT.usfm ult/65-3JN.usfm"; do
    read -r a b <<<"$pair"
    [ -f "$d/$a" ] && [ -f "$d/$b" ] || continue
    { slice "$d/$a" "$half"; printf '\n\\polyglotcolumn\n'; slice "$d/$b" "$half"; } \
      >"$dir/seed-$(basename "$a" .usfm)+$(basename "$b" .usfm)"
  done
}

seeds_for() {  # seeds_for SHAPE
  local h=${1%@small} d=$root/tests/data f=$root/tests/fixtures books
  case $h in
    usfm | usfm_strict | usfm_schema)
      books=$(find "$d" "$f" -iname '*.sfm' -o -iname '*.usfm' 2>/dev/null | sort)
      if [ "$1" = "$h" ]; then seed "$1" $books; else seed_slices "$1" $books; fi ;;
    usfmerge) seed_columns "$1" ;;
    zip | zip_extract) seed "$1" $(find "$d" "$f" -name '*.zip' 2>/dev/null | sort) ;;
    usx) seed "$h" $(find "$d" "$f" -name '*.usx' 2>/dev/null | sort) ;;
    usj) seed "$h" $(find "$d" "$f" -name '*.usj' -o -name '*.json' 2>/dev/null | sort) ;;
    vrs) seed "$h" $(find "$d" "$f" "$root/data" -name '*.vrs' 2>/dev/null | sort) ;;
    markers_ext) seed "$h" $(find "$d" "$f" "$root/data" -name '*.ext' 2>/dev/null | sort) ;;
    mo) seed "$h" $(find "$d" "$f" -name '*.mo' 2>/dev/null | sort) ;;
    settings_xml) seed "$h" $(find "$d" "$f" -name 'Settings.xml' 2>/dev/null | sort) ;;
    ldml) seed "$h" $(find "$d" "$f" -name '*.ldml' 2>/dev/null | sort) ;;
    booknames) seed "$h" $(find "$d" "$f" -name 'BookNames.xml' 2>/dev/null | sort) ;;
    textdecode) seed "$h" $(find "$d" "$f" -iname '*.sfm' 2>/dev/null | sort) ;;
    config) seed "$h" $(find "$f/configs" "$f/projects" -name '*.cfg' 2>/dev/null | sort) ;;
    module) seed "$h" $(find "$f/modules" -maxdepth 1 -name '*.sfm' 2>/dev/null | sort) ;;
    piclist) seed "$h" $(find "$f" -name '*.piclist' 2>/dev/null | sort) ;;
    picmarkers) seed "$h" $(find "$f/picproject" "$f/modules" -iname '*.sfm' 2>/dev/null | sort) ;;
    font) seed "$h" $(find /usr/share/fonts/truetype/noto -name '*.ttf' -size -24k 2>/dev/null | sort | head -n 8) ;;
  esac
}

# ---- campaign ----
run() {  # run SHAPE
  local shape=$1 h=${1%@small} dir=$work/$1 max_len=16384
  [ "$shape" != "$h" ] && max_len=$small_len
  mkdir -p "$dir/corpus" "$dir/findings"
  for f in "$root/fuzz/regressions/$h"/*; do
    [ -f "$f" ] || continue
    [ "$(stat -c %s "$f")" -le "$max_len" ] && cp -f "$f" "$dir/corpus/"
  done
  seed_limit=$((max_len < 65536 ? max_len : 65536))
  seeds_for "$shape"
  local dict=()
  [ -f "$root/fuzz/dicts/$h.dict" ] && dict=(-dict="$root/fuzz/dicts/$h.dict")
  (cd "$dir" && VELLUMIX_DATA="$root/data" "$build/bin/fuzz_$h" "${dict[@]}" -max_total_time="$seconds" \
     -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
     -artifact_prefix="$dir/findings/" corpus >"$dir/log.txt" 2>&1) || true
}

running=0
for h in "${harnesses[@]}"; do
  [ -x "$build/bin/fuzz_${h%@small}" ] || { echo "fuzz.sh: no harness $h" >&2; exit 2; }
  run "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# ---- summary ----
found=0
printf '%-14s %12s %8s %8s %7s  %s\n' harness execs cov ft corpus findings
for h in "${harnesses[@]}"; do
  log=$work/$h/log.txt
  execs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  last=$(grep -aE '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.*corp: \([0-9]*\).*/\1/p' <<<"$last")
  n=$(find "$work/$h/findings" -type f | wc -l)
  found=$((found + n))
  printf '%-14s %12s %8s %8s %7s  %s\n' "$h" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$n"
done
[ "$found" -eq 0 ]
