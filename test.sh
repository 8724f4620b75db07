#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# GUI tests (label "gui") each run on a private virtual display and D-Bus
# session (scripts/gui_test.sh); here they must run, not skip.
VELLUMIX_REQUIRE_DISPLAY=1 ctest --test-dir build --output-on-failure -j "$jobs"
