#!/bin/sh
# Writes docs/settings.md anew from the program's key map and the help table
# beside it (vellumix/app/modelmap_help.cpp).  Run it after changing either,
# and commit the page; the test app_modelmap_help_test fails until then.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
cmake --build "$build" --target app_modelmap_help_test
VELLUMIX_WRITE_SETTINGS_DOC=1 "$build/bin/app_modelmap_help_test" --gtest_filter='SettingsPage.CommittedPageIsUpToDate'
echo "written: $root/docs/settings.md"
