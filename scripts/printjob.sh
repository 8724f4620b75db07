# Sourced by the print scripts (review_print.sh, render_check.sh), after
# bookcodes.sh and with $root set to the repository: making a host project
# of books from tests/data and changing its configuration.

# project DIR ID GUID SRC BOOKS...: a host project holding the books of SRC
# (files "NN-BBB...usfm") with the sample's configuration.
project() {
  local dir=$1 id=$2 guid=$3 src=$4 bk f c
  shift 4
  mkdir -p "$dir/$id/shared/vellumix/Default"
  for bk in "$@"; do
    f=$(ls "$src"/*-"$bk"*.usfm | head -1)
    c=$(code "$bk")
    cp "$f" "$dir/$id/$c$bk$id.SFM"
  done
  sed -e "s|<Name>WEB</Name>|<Name>$id</Name>|" -e "s|WEB.SFM|$id.SFM|" \
      -e "s|<Guid>[0-9A-F]*</Guid>|<Guid>$guid</Guid>|" \
      "$root/data/sample/projects/WEB/Settings.xml" > "$dir/$id/Settings.xml"
  sed "s/^booklist = .*/booklist = $*/" "$root/data/sample/projects/WEB/shared/vellumix/Default/vellumix.cfg" \
      > "$dir/$id/shared/vellumix/Default/vellumix.cfg"
}

# set CFG SECTION KEY VALUE: one setting of a configuration file.
set_cfg() {
  python3 - "$@" <<'EOF'
import sys
path, section, key, value = sys.argv[1:5]
lines = open(path, encoding="utf-8").read().split("\n")
out, cur, done = [], None, False
for i, line in enumerate(lines):
    s = line.strip()
    if s.startswith("[") and s.endswith("]"):
        if cur == section and not done:
            out.append(f"{key} = {value}"); done = True
        cur = s[1:-1]
    elif cur == section and s.split("=")[0].strip() == key:
        out.append(f"{key} = {value}"); done = True; continue
    out.append(line)
if not done:
    if cur != section:
        while out and out[-1] == "": out.pop()
        out += ["", f"[{section}]"]
    while out and out[-1] == "": out.pop()
    out.append(f"{key} = {value}")
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
EOF
}

# project_books DIR ID: the files of a project whose words a print may hold,
# one a line, as the page checker's --books takes them: its books in the
# configuration's book list's order, then the front matter (FRTlocal.sfm)
# and the project's Settings.xml, whose texts the front matter prints.
project_books() {
  local cfg=$1/$2/shared/vellumix/Default/vellumix.cfg bk
  for bk in $(sed -n 's/^booklist = //p' "$cfg"); do
    ls "$1/$2/"*"$bk$2.SFM" | head -1
  done
  [ ! -f "$(dirname "$cfg")/FRTlocal.sfm" ] || echo "$(dirname "$cfg")/FRTlocal.sfm"
  echo "$1/$2/Settings.xml"
}
