#!/usr/bin/env bash
# Installs the Debian packages Vellumix needs to build, test and run.
# Only packages that dpkg-query reports missing are installed; apt-get update
# runs only when something must be installed.  Works as root or through sudo.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config git ccache gettext
  # tests and benchmarks; clang with its sanitizer and fuzzer runtimes for
  # the fuzzing harnesses (test.sh builds them, scripts/fuzz.sh runs them)
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # text, XML, JSON
  libpcre2-dev libicu-dev libexpat1-dev nlohmann-json3-dev unicode-data
  # files, archives, digests, network
  libzip-dev zlib1g-dev libbz2-dev libssl-dev libcurl4-openssl-dev
  # window, preview and drawing
  libgtk-3-dev libgtksourceview-3.0-dev libpoppler-glib-dev libcairo2-dev
  # PDF, colour, images, fonts
  qpdf libqpdf-dev libgnutls28-dev liblcms2-dev libjpeg-dev libopenjp2-7-dev libvips-dev libfreetype-dev libharfbuzz-dev
  fontconfig
  # TeX, and poppler's pdftotext and pdftoppm for the typesetting tests
  texlive-xetex poppler-utils
  # GUI tests on a private virtual display with a D-Bus session and the
  # accessibility bus (scripts/gui_test.sh)
  xvfb xauth dbus-daemon at-spi2-core
  # the GUI tests ask the display which windows a program shows
  libx11-dev
  # the Broadway display server of the GUI test replay (vellumix -t)
  libgtk-3-bin
  # free fonts for tests and the sample; fonts-noto-core also gives the
  # border ornaments (Noto Sans Symbols2, credited in data/README.md)
  fonts-dejavu-core fonts-texgyre fonts-noto-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "deps.sh: missing packages and no root rights: ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
