#!/usr/bin/env bash
# Replays one GUI recording with `vellumix -t` against a copy of a project
# tree, with a private HOME and XDG folders; the test mode runs the window
# on a Broadway display of its own, so no screen is needed.
#   scripts/replay_test.sh <vellumix> <recording> <projects folder> <project>
# The recording is a capture file or a folder laid out like one.  When the
# recording holds "expected-output.txt", the replay must fail (exit code not
# 0) and print each of its lines; otherwise it must pass and print no
# differences.
set -euo pipefail

exe=$1 rec=$2 projects=$3 project=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumix-replay.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset BROADWAY_DISPLAY DISPLAY

cp -r "$projects" "$tmp/projects"
# The expectation is not part of the capture file.
cp -r "$rec" "$tmp/recording"
expected=
if [ -f "$tmp/recording/expected-output.txt" ]; then
  expected="$tmp/expected-output.txt"
  mv "$tmp/recording/expected-output.txt" "$expected"
fi

set +e
"$exe" -t "$tmp/recording" -p "$tmp/projects" -z 16 "$project" >"$tmp/out.txt" 2>&1
rc=$?
set -e
cat "$tmp/out.txt"
echo "replay_test.sh: exit code $rc"

if [ -z "$expected" ]; then
  [ "$rc" -eq 0 ] || { echo "replay_test.sh: the replay should have passed" >&2; exit 1; }
  exit 0
fi
[ "$rc" -ne 0 ] || { echo "replay_test.sh: the replay should have failed" >&2; exit 1; }
while IFS= read -r line; do
  [ -z "$line" ] && continue
  grep -qxF -- "$line" "$tmp/out.txt" || { echo "replay_test.sh: missing from the output: $line" >&2; exit 1; }
done <"$expected"
