#!/bin/sh
# Writes docs/settings.md anew from the program's key map and the help table
# beside it (vellumix/model/modelmap_help.cpp), and prints it anew as the
# technical reference PDF (scripts/reference/mktechref.sh).  Run it after
# changing either, and commit both; the test model_modelmap_help_test fails
# until then.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
cmake --build "$build" --target model_modelmap_help_test
VELLUMIX_WRITE_SETTINGS_DOC=1 "$build/bin/model_modelmap_help_test" --gtest_filter='SettingsPage.CommittedPageIsUpToDate'
echo "written: $root/docs/settings.md"
"$root/scripts/reference/mktechref.sh"
