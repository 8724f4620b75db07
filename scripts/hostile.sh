#!/usr/bin/env bash
# hostile.sh [BUILD]   (BUILD defaults to build/; run by hand)
#
# Prints the sample project with the inputs a careless or hostile user
# brings, and fails (exit 1) on any that the program does not survive as it
# should.  Each case prints in a fresh copy of the sample projects:
#   tex-in-text   a verse and a heading whose text is TeX (\number\maxdimen,
#                 \string, \input, \catcode, \openout, \write18): the print
#                 ends well, nothing of it runs (no number, no file written)
#   pixel-bomb    a picture whose PNG header claims 50000 x 50000 pixels,
#                 under a 6 GB memory limit: refused by name, the print goes
#                 on without it
#   cut-jpeg      a JPEG cut in half: named in the run, the print goes on
#   one-line-psa  Psalms with every line joined into one (927 KB): prints
#   long-par      one paragraph of 1000 verses (some 2000 lines): prints
#   huge-par      one paragraph of 100,000 verses (7 MB): refused by name
#                 before XeTeX runs, with the advice to split it
#   bytes-name    a project folder whose name is not UTF-8: opens and prints
#   sigterm       one SIGTERM at moments through a print of four books
#                 with CMYK and imposition: the run ends within 10 s with a
#                 non-zero result (or had already ended well)
# A table of case, result and note is printed.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
bin="$build/bin/vellumix"
[ -x "$bin" ] || { echo "hostile.sh: no $bin (build first)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

report() {  # case, ok|FAIL, note
  printf '%-14s %-5s %s\n' "$1" "$2" "$3"
  [ "$2" = ok ] || failed=1
}

# A fresh copy of the sample projects for case $1; its path.
fresh() {
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$here/data/sample/projects" "$dir/projects"
  echo "$dir/projects"
}

# Adds a line to Ruth 1 before its first verse: `addline <projects> <text>`.
addline() {
  python3 - "$1/WEB/08RUTWEB.SFM" "$2" <<'EOF'
import sys
path, line = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
at = text.index("\\v 1 ")
open(path, "w", encoding="utf-8").write(text[:at] + line + "\n" + text[at:])
EOF
}

# Turns on pictures in the sample's configuration.
pictures() {
  local cfg="$1/WEB/shared/vellumix/Default/vellumix.cfg"
  python3 - "$cfg" <<'EOF'
import sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
text = text.replace("[document]\n", "[document]\nifinclfigs = true\n", 1)
open(path, "w", encoding="utf-8").write(text)
EOF
}

run() {  # projects, log, extra args...; prints the result code
  local prj="$1" log="$2"
  shift 2
  timeout -s KILL 600 "$bin" -P -p "$prj" "$@" >"$log" 2>&1
  echo $?
}

# ---- tex-in-text ----
p=$(fresh tex)
addline "$p" '\s Jonah \input{notes.txt} \catcode`\{=12 \openout1=pwned.tex \immediate\write18{touch pwned-by-shell}'
addline "$p" '\p \v 0 Number \number\maxdimen{} and \string\xyz{} and \def\xyz{y}\xyz{} and ^^5cinput notes.txt end'
echo 'secret notes' >"$p/WEB/local-notes.txt"
cp "$p/WEB/local-notes.txt" "$p/notes.txt"
rc=$(run "$p" "$work/tex.log" WEB -b RUT)
pdf=$(find "$p/WEB/local" -name '*.pdf' -newer "$p/notes.txt" | head -1)
text=$( [ -n "$pdf" ] && pdftotext "$pdf" - 2>/dev/null)
if [ "$rc" != 0 ]; then report tex-in-text FAIL "result $rc: $(tail -3 "$work/tex.log" | tr '\n' ' ')"
elif grep -q 1073741823 <<<"$text"; then report tex-in-text FAIL "\\number\\maxdimen was run"
elif grep -q 'secret notes' <<<"$text"; then report tex-in-text FAIL "\\input read a file"
elif [ -n "$(find "$work/tex" -name 'pwned*')" ]; then report tex-in-text FAIL "a file was written: $(find "$work/tex" -name 'pwned*')"
else report tex-in-text ok "printed, nothing ran"
fi

# ---- pixel-bomb ----
p=$(fresh bomb)
mkdir -p "$p/WEB/figures"
python3 - "$p/WEB/figures/bomb.png" <<'EOF'
import struct, sys, zlib
w = h = 50000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
row = b"\0" + b"\0" * (w * 3)
comp = zlib.compressobj(9)
body = b"".join(comp.compress(row) for _ in range(64)) + comp.flush()  # a few rows; the rest is missing
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", body) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
addline "$p" '\fig A field|src="bomb.png" size="col" ref="1:1"\fig*'
pictures "$p"
rc=$( (ulimit -v 6000000; run "$p" "$work/bomb.log" WEB -b RUT) )
if [ "$rc" != 0 ]; then report pixel-bomb FAIL "result $rc: $(tail -2 "$work/bomb.log" | tr '\n' ' ')"
elif ! grep -q 'bomb.png' "$work/bomb.log"; then report pixel-bomb FAIL "the picture is not named in the run"
else report pixel-bomb ok "$(grep -m1 'bomb.png' "$work/bomb.log" | cut -c1-100)"
fi

# ---- cut-jpeg ----
p=$(fresh jpeg)
mkdir -p "$p/WEB/figures"
jpg="$here/fuzz/regressions/jobpics/seed.jpg"
head -c $(( $(stat -c %s "$jpg") / 2 )) "$jpg" >"$p/WEB/figures/cut.jpg"
addline "$p" '\fig A field|src="cut.jpg" size="col" ref="1:1"\fig*'
pictures "$p"
rc=$(run "$p" "$work/jpeg.log" WEB -b RUT)
if [ "$rc" != 0 ]; then report cut-jpeg FAIL "result $rc"
elif ! grep -q 'cut.jpg' "$work/jpeg.log"; then report cut-jpeg FAIL "the picture is not named in the run"
else report cut-jpeg ok "$(grep -m1 'cut.jpg' "$work/jpeg.log" | cut -c1-100)"
fi

# ---- one-line-psa ----
p=$(fresh psa)
tr '\n' ' ' <"$here/tests/data/web-ebible/20-PSAeng-web.usfm" >"$p/WEB/19PSAWEB.SFM"
rc=$(run "$p" "$work/psa.log" WEB -b PSA)
pdf=$(find "$p/WEB/local" -name '*PSA*.pdf' | head -1)
if [ "$rc" != 0 ] || [ -z "$pdf" ]; then report one-line-psa FAIL "result $rc: $(tail -3 "$work/psa.log" | tr '\n' ' ')"
elif ! pdftotext "$pdf" - | grep -q 'Let everything that has breath'; then report one-line-psa FAIL "Psalm 150 is not printed"
else report one-line-psa ok "printed"
fi

# ---- long-par, huge-par ----
# Ruth as one paragraph of `n` verses: `parbook <projects> <n>`.
parbook() {
  python3 - "$1/WEB/08RUTWEB.SFM" "$2" <<'EOF'
import sys
path, n = sys.argv[1], int(sys.argv[2])
verse = "and the people of the land went out to meet them at the gate."
lines = ["\\id RUT a made-up book", "\\h Ruth", "\\mt1 Ruth", "\\c 1", "\\p"]
lines += ["\\v %d %s" % (v, verse) for v in range(1, n + 1)]
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
EOF
}
p=$(fresh longpar)
parbook "$p" 1000
rc=$(run "$p" "$work/longpar.log" WEB -b RUT)
pdf=$(find "$p/WEB/local" -name '*RUT*.pdf' | head -1)
if [ "$rc" != 0 ] || [ -z "$pdf" ]; then report long-par FAIL "result $rc: $(tail -3 "$work/longpar.log" | tr '\n' ' ')"
else report long-par ok "printed"
fi
p=$(fresh hugepar)
parbook "$p" 100000
rc=$(run "$p" "$work/hugepar.log" WEB -b RUT)
if [ "$rc" = 0 ]; then report huge-par FAIL "result 0"
elif grep -q 'XeTeX pass' "$work/hugepar.log"; then report huge-par FAIL "XeTeX ran: $(tail -2 "$work/hugepar.log" | tr '\n' ' ')"
elif ! grep -q 'RUT.*paragraph from 1:1 to 1:100000.*split it into paragraphs' "$work/hugepar.log"; then report huge-par FAIL "not named: $(tail -2 "$work/hugepar.log" | tr '\n' ' ')"
else report huge-par ok "$(grep -m1 'split it' "$work/hugepar.log" | cut -c1-100)"
fi

# ---- bytes-name ----
p=$(fresh bytes)
name=$(printf 'W\xe9B')
mv "$p/WEB" "$p/$name"
rc=$(run "$p" "$work/bytes.log" "$name" -b RUT)
if [ "$rc" != 0 ]; then report bytes-name FAIL "result $rc: $(tail -2 "$work/bytes.log" | tr '\n' ' ')"
elif [ -z "$(find "$p" -name '*.pdf')" ]; then report bytes-name FAIL "no PDF"
else report bytes-name ok "printed"
fi

# ---- sigterm ----
p=$(fresh term)
for pair in 01GEN:02-GENeng-web 19PSA:20-PSAeng-web 41MAT:70-MATeng-web 46ROM:75-ROMeng-web; do
  cp "$here/tests/data/web-ebible/${pair#*:}.usfm" "$p/WEB/${pair%%:*}WEB.SFM"
done
for delay in 0.3 0.6 1 1.5 2 2.5 3 3.3 3.6 3.9 4.5; do
  # Each print starts from nothing, so that the later moments fall into
  # its passes and finishing rather than after a print the caches made short.
  rm -rf "$p/WEB/local"
  "$bin" -P -p "$p" WEB -b "GEN PSA MAT ROM" -D fcb_outputFormat=CMYK -D fcb_pagesPerSpread=2 \
    >"$work/term-$delay.log" 2>&1 &
  pid=$!
  sleep "$delay"
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; rc=$?
    [ "$rc" = 0 ] && report "sigterm@$delay" ok "had ended well" || report "sigterm@$delay" FAIL "ended $rc before the signal"
    continue
  fi
  kill -TERM "$pid"
  ended=""
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    report "sigterm@$delay" FAIL "still running 10 s after SIGTERM ($(tail -1 "$work/term-$delay.log"))"
    continue
  fi
  wait "$pid"; rc=$?
  [ "$rc" != 0 ] && report "sigterm@$delay" ok "ended with $rc" || report "sigterm@$delay" FAIL "ended 0 after SIGTERM"
done

exit $failed
