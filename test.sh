#!/usr/bin/env bash
# Installs what is missing, checks that includes point down the floors,
# builds in build/ and runs every test; then builds
# the fuzzing harnesses with clang and the sanitizers in build-fuzzcheck/
# (against build/'s libraries, each reader's own sources instrumented) and
# replays each over its kept inputs (fuzz/regressions/).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
# Includes point down the floors of vellumix/ (docs/architecture.md).
python3 scripts/check_includes.py
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# GUI tests (label "gui") each run on a private virtual display and D-Bus
# session (scripts/gui_test.sh); here they must run, not skip.
VELLUMIX_REQUIRE_DISPLAY=1 ctest --test-dir build --output-on-failure -j "$jobs"
# (-O1: the harnesses only replay, and compile in half the time.)
cmake -S . -B build-fuzzcheck -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=clang++ -DVELLUMIX_FUZZ_RELEASE_LIBS="$PWD/build" >/dev/null
cmake --build build-fuzzcheck -j "$jobs"
ctest --test-dir build-fuzzcheck --output-on-failure -j "$jobs"
