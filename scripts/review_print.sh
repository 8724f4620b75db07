#!/usr/bin/env bash
# The typesetter's review, run by hand: prints a set of jobs with
# `vellumix -P` on copies of the books in tests/data (WEB and ULT) and counts,
# per job, what a reader of the pages notices (scripts/review_pages.py reads
# each PDF, its rendered pages and its XeTeX log).
#
# The jobs, each with the bundled sample's configuration (A5, two columns,
# head rule with headerpos 0.5 and rulegap 4; the rest the initial values)
# changed as named:
#   nt          MAT ROM REV with footnotes and cross-references, the
#               generated front matter and a contents table, hyphenation off
#   nt-hyph     the same with hyphenation on
#   tables      RUT with the made-up tables of tests/fixtures/tables
#   rom-1col    ROM in one column, notes on
#   psa         PSA, notes on
#   gen-pics    GEN with hyphenation on and pictures: column pictures and
#               pictures across both columns at the top and bottom of the
#               page and "here"
#   pagella     RUT JON in TeX Gyre Pagella (.otf files), hyphenation on
#   diglot      WEB Ruth beside ULT Ruth
#   ult         ULT RUT TIT 3JN (every word inside alignment milestones)
#
# Usage: scripts/review_print.sh [BUILD_DIR] [OUT_DIR] [JOB...]
#   (defaults: build, BUILD_DIR/review-artefacts, every job); the table is
#   also written to OUT_DIR/review.txt.  Each job's PDF, log and counts stay
#   in OUT_DIR/<job>/ (details.txt: the page of each thing counted;
#   page_check.txt: what scripts/page_check.py finds on the print, counted
#   in the table's "findings" column).  With
#   REVIEW_COUNT_ONLY=1 it counts the jobs already printed there again.
# Every job has the folio in the middle of the foot ("Page Number"), where
# the review measures it; the sample prints none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/review-artefacts}
shift $(($# > 2 ? 2 : $#)) || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(nt nt-hyph tables rom-1col psa gen-pics pagella diglot ult)
vellumix=$build/bin/vellumix
[ -x "$vellumix" ] || { echo "review_print: build vellumix first" >&2; exit 1; }
web=$root/tests/data/web-ebible
ult=$root/tests/data/ult

. "$root/scripts/bookcodes.sh"
. "$root/scripts/printjob.sh"

notes() {
  set_cfg "$1" notes includefootnotes true
  set_cfg "$1" notes includexrefs true
}

# pictures PRJDIR BOOKFILE: plain grey pictures in the project's "figures"
# and \fig markers after some verses of the book, in turn a column picture,
# one across the page at its top, "here" and at its bottom.
pictures() {
  local figs=$1/figures
  mkdir -p "$figs"
  python3 "$root/scripts/review_pages.py" --make-pictures "$figs"
  python3 - "$2" <<'EOF'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
kinds = [('colpic.png', 'col', 'tl'), ('spanpic.png', 'span', 't'), ('colpic.png', 'col', 'b'),
         ('spanpic.png', 'span', 'h'), ('colpic.png', 'col', 'h'), ('spanpic.png', 'span', 'b')]
out, chap, n = [], 0, 0
for line in text.split("\n"):
    out.append(line)
    m = re.match(r"\\c (\d+)", line)
    if m: chap = int(m.group(1))
    m = re.match(r"\\v (\d+) ", line)
    if m and chap % 3 == 1 and m.group(1) == "6":
        src, size, pos = kinds[n % len(kinds)]
        n += 1
        out[-1] = line + f'\n\\fig Picture {n}|src="{src}" size="{size}" pgpos="{pos}" ref="{chap}:6"\\fig*'
open(path, "w", encoding="utf-8").write("\n".join(out))
EOF
}

# tables BOOKFILE: the tables of tests/fixtures/tables put into the book,
# each before the chapter its "\rem before \c N" line names (or at the end).
tables() {
  python3 - "$1" "$root/tests/fixtures/tables/tables.usfm" <<'EOF'
import sys
path, fixture = sys.argv[1:3]
text = open(path, encoding="utf-8").read()
where, blocks = None, {}
for line in open(fixture, encoding="utf-8").read().split("\n"):
    if line.startswith("\\rem before "):
        where = line[len("\\rem before "):].split(":")[0]
    elif line.startswith("\\rem at the end"):
        where = "end"
    elif line.strip():
        blocks[where] = blocks.get(where, "") + line + "\n"
for where, rows in blocks.items():
    if where == "end":
        text += "\n" + rows + "\\p\n"
    else:
        at = text.find(where + " ")
        text = text[:at] + rows + text[at:]
open(path, "w", encoding="utf-8").write(text)
EOF
}

# job NAME: makes the job's projects and configuration under $out/NAME.
make_job() {
  local name=$1 dir=$out/$1/projects cfg
  rm -rf "$out/$name"
  mkdir -p "$dir"
  cfg=$dir/RVW/shared/vellumix/Default/vellumix.cfg
  case $name in
    nt | nt-hyph)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4061 "$web" MAT ROM REV
      notes "$cfg"
      # the front matter the program generates ("Basic"), holding \ztoc|main\*
      cp "$root/data/FRTtemplateBasic.txt" "$(dirname "$cfg")/FRTlocal.sfm"
      set_cfg "$cfg" project iffrontmatter true
      set_cfg "$cfg" document toc true
      if [ "$name" = nt ]; then set_cfg "$cfg" paragraph ifhyphenate false; else set_cfg "$cfg" paragraph ifhyphenate true; fi ;;
    tables)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4069 "$web" RUT
      tables "$dir"/RVW/08RUTRVW.SFM ;;
    rom-1col)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4062 "$web" ROM
      notes "$cfg"
      set_cfg "$cfg" paper columns false ;;
    psa)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4063 "$web" PSA
      notes "$cfg" ;;
    gen-pics)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4064 "$web" GEN
      notes "$cfg"
      set_cfg "$cfg" paragraph ifhyphenate true
      set_cfg "$cfg" document ifinclfigs true
      pictures "$dir/RVW" "$dir"/RVW/01GENRVW.SFM ;;
    pagella)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4065 "$web" RUT JON
      notes "$cfg"
      set_cfg "$cfg" paragraph ifhyphenate true
      set_cfg "$cfg" document fontregular "TeX Gyre Pagella|Regular|false|false|"
      set_cfg "$cfg" document fontbold "TeX Gyre Pagella|Bold|false|false|"
      set_cfg "$cfg" document fontitalic "TeX Gyre Pagella|Italic|false|false|"
      set_cfg "$cfg" document fontbolditalic "TeX Gyre Pagella|Bold Italic|false|false|" ;;
    diglot)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4066 "$web" RUT
      project "$dir" RVU 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4067 "$ult" RUT
      notes "$cfg"
      notes "$dir/RVU/shared/vellumix/Default/vellumix.cfg"
      set_cfg "$cfg" document ifdiglot true
      set_cfg "$cfg" diglot_L projectid RVW
      set_cfg "$cfg" diglot_L config Default
      set_cfg "$cfg" diglot_L fraction 50
      set_cfg "$cfg" diglot_R projectid RVU
      set_cfg "$cfg" diglot_R config Default
      set_cfg "$cfg" diglot_R fraction 50 ;;
    ult)
      project "$dir" RVW 0B5C1E5A7B9D2F4E6A8B0C1D2E3F4068 "$ult" RUT TIT 3JN
      notes "$cfg" ;;
    *) echo "review_print: no job $name" >&2; exit 1 ;;
  esac
  # The folio in the foot's middle, where the review measures it.
  set_cfg "$cfg" footer ftrcenter "Page Number"
}

mkdir -p "$out"
table=$out/review.txt
python3 "$root/scripts/review_pages.py" --header > "$table"
for name in "${jobs[@]}"; do
  log=$out/$name/print.log
  if [ -z "${REVIEW_COUNT_ONLY:-}" ]; then
    make_job "$name"
    if ! "$vellumix" -P -p "$out/$name/projects" RVW > "$log" 2>&1; then
      echo "review_print: $name failed, see $log" >&2
    fi
  fi
  printdir=$out/$name/projects/RVW/local/vellumix/Default
  pdf=$(ls "$out/$name/projects/RVW/local/vellumix/"*.pdf 2>/dev/null | grep -v '_cover\.pdf$' | head -1 || true)
  texlog=$(ls "$printdir"/*.log 2>/dev/null | head -1 || true)
  cfg_of_job=$out/$name/projects/RVW/shared/vellumix/Default/vellumix.cfg
  extra=(--columns 2)
  case $name in
    rom-1col) extra=(--columns 1) ;;
    diglot) extra+=(--diglot) ;;
    nt | nt-hyph)
      # the books' long names, as the contents lists them
      names=$(sed -n 's/^\\toc1 *//p' "$out/$name/projects/RVW/"*.SFM | tr -d '\r' | paste -sd'|')
      extra+=(--toc "$names") ;;
  esac
  # The page checker: the books of the job's projects in their book list's
  # order, the front matter, the configuration; its findings per page go to
  # page_check.txt, their count to the table.
  checked=$out/$name/page_check.txt
  : > "$checked"
  if [ -n "${pdf:-}" ]; then
    mapfile -t books < <(project_books "$out/$name/projects" RVW)
    partner=()
    # (a diglot's partner: its books alone)
    [ ! -d "$out/$name/projects/RVU" ] || mapfile -t partner < <(project_books "$out/$name/projects" RVU | grep -v '/Settings.xml$')
    python3 "$root/scripts/page_check.py" "$pdf" --books "${books[@]}" ${partner[0]:+--partner-books "${partner[@]}"} --config "$cfg_of_job" \
      ${texlog:+--log "$texlog"} --summary > "$checked" 2>&1 || true
  fi
  python3 "$root/scripts/review_pages.py" --job "$name" "${extra[@]}" --pdf "${pdf:-}" --log "${texlog:-}" \
    --print-log "$log" --details "$out/$name/details.txt" --page-check "$checked" >> "$table"
done
cat "$table"
