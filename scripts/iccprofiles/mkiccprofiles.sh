#!/usr/bin/env bash
# Builds the profile generator and writes the ICC output profiles
# data/sRGB.icc, data/default_gray.icc and data/default_cmyk.icc.  Run by
# hand when the profiles change; the profiles are committed.  Needs Little
# CMS (liblcms2-dev, in scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -o "$tmp/mkiccprofiles" "$here/mkiccprofiles.cpp" $(pkg-config --cflags --libs lcms2)
"$tmp/mkiccprofiles" "$root/data"
echo "wrote the profiles in $root/data"
