#!/usr/bin/env bash
# Installs what is missing, makes a release build in build/ and runs vellumix
# with the given arguments.  With none it runs the main job that exists so far
# on the bundled sample: the sample book converted to USX by the library's
# converter (written to standard output).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ $# -eq 0 ]; then
  cmake --build build -j "$(nproc)" --target markweft-tool >&2
  exec build/bin/markweft -F usx -o - data/sample/projects/WEB/32JONWEB.SFM
fi
cmake --build build -j "$(nproc)" --target vellumix >&2
exec build/bin/vellumix "$@"
