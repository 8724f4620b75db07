#!/usr/bin/env bash
# Installs what is missing, makes a release build in build/ and runs vellumix
# with the given arguments (with none: the main job on the bundled sample).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target vellumix >&2
exec build/bin/vellumix "$@"
