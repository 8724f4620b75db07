#!/usr/bin/env bash
# Installs what is missing, makes a release build in build/ and runs vellumix
# with the given arguments.  With none it prints the bundled sample project to
# PDF: a fresh copy of data/sample/projects in build/sample/ (ignored by git) is
# printed there, and the PDF's path is the last line before "res=0".
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target vellumix >&2
if [ $# -eq 0 ]; then
  rm -rf build/sample
  mkdir -p build/sample
  cp -r data/sample/projects build/sample/
  exec build/bin/vellumix -P -p build/sample/projects WEB
fi
exec build/bin/vellumix "$@"
