# Sourced by the print scripts: code BOOK prints the host's file number of a
# book code (GEN 01 ... MAL 39, MAT 41 ... REV 67, FRT A0, BAK A1, INT A7,
# GLO A9) and fails for any other code.
ot="GEN EXO LEV NUM DEU JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST JOB PSA PRO ECC SNG ISA JER LAM EZK DAN HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL"
nt="MAT MRK LUK JHN ACT ROM 1CO 2CO GAL EPH PHP COL 1TH 2TH 1TI 2TI TIT PHM HEB JAS 1PE 2PE 1JN 2JN 3JN JUD REV"
code() {
  local i=1 b
  for b in $ot; do [ "$b" = "$1" ] && { printf '%02d' $i; return; }; i=$((i + 1)); done
  i=41
  for b in $nt; do [ "$b" = "$1" ] && { printf '%02d' $i; return; }; i=$((i + 1)); done
  case $1 in FRT) echo A0 ;; BAK) echo A1 ;; INT) echo A7 ;; GLO) echo A9 ;; *) return 1 ;; esac
}

# make_canon N BOOKS_DIR OUT: the first N books of the 66 (or the 27 of the
# New Testament when N is "nt") in OUT as <code>-<BOOK>.usfm: those of
# BOOKS_DIR as they are, every other one a copy of a WEB book of tests/data
# (in turn RUT, JON, ROM, REV, MAT) under its own code (its \id line, the
# rest as it is), so that 66 books come to about the size of a whole Bible.
make_canon() {
  local most=$1 books=$2 out=$3 web bk f src i=0 all="$ot $nt"
  local stand=(RUT JON ROM REV MAT)
  web=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/data/web-ebible" && pwd)
  if [ "$most" = nt ]; then all=$nt most=27; fi
  mkdir -p "$out"
  for bk in $all; do
    [ "$i" -lt "$most" ] || break
    f=$(ls "$books"/*-"$bk"*.usfm 2>/dev/null | head -1 || true)
    if [ -n "$f" ]; then
      cp "$f" "$out/$(code "$bk")-$bk.usfm"
    else
      src=${stand[$((i % ${#stand[@]}))]}
      sed "s/^\\\\id $src/\\\\id $bk/" "$(ls "$web"/*-"$src"*.usfm | head -1)" > "$out/$(code "$bk")-$bk.usfm"
    fi
    i=$((i + 1))
  done
}
