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
