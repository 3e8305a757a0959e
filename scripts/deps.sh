#!/bin/sh
# Installs the Debian packages one job needs (only what is missing):
#   deps.sh run         build the program and start it on the demo lock (scripts/run.sh)
#   deps.sh test        build and run every test, under the sanitizers and valgrind too
#   deps.sh bench       the benchmarks (scripts/bench.sh)
#   deps.sh package     check a built package (scripts/package.sh: the build itself installs
#                       debian/control's Build-Depends with apt-get build-dep)
#   deps.sh autopkgtest run the package's installed tests (scripts/autopkgtest.sh)
set -eu

. "$(dirname "$0")/lib/apt.sh"

# Building the program, the software lock and its tool, their manual pages and icons.
# libpq reads the central history's connection string and tells whether its connection uses TLS;
# qpdf names the font subsets of the PDF receipt as the format has them.
BUILD="build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libssl-dev libpq-dev libqpdf-dev scdoc
librsvg2-bin"
# The history of presses (Qt SQL's SQLite driver).
HISTORY="libqt6sql6-sqlite"
# The history's central database for the tests and the bench: a PostgreSQL server of their own
# (started by them, never the system's cluster) and Qt SQL's driver for it.
CENTRAL="postgresql libqt6sql6-psql"
# Showing the window: its fonts (fonts-wqy-microhei is also the PDF receipt's, loaded by path) and
# the toolkit's Chinese texts; a virtual X server with a window manager when there is no desktop.
RUN="$BUILD $HISTORY fonts-wqy-microhei fonts-wqy-zenhei qt6-translations-l10n xvfb xauth openbox wmctrl"
# The benchmarks: Google Benchmark, and libsqlite3's C API for the history's floor; the debug
# build makes them too, so that the tests' build finds one that no longer builds.
BENCH="$RUN libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev $CENTRAL"
# The tests: GoogleTest, clang with its sanitizers and libFuzzer, valgrind, the X tools the real
# window's tests look with, the accessibility bus with its Python client, and poppler's tools that
# read the PDF receipt back; fish, whose completion files the tests parse and run; and what the
# benchmarks need, built and run by CI.
TEST="$BENCH clang clang-format libclang-rt-14-dev valgrind
x11-apps x11-utils imagemagick dbus at-spi2-core python3 python3-gi gir1.2-atspi-2.0 python3-dbusmock
poppler-utils fish"
PACKAGE="git dpkg-dev lintian desktop-file-utils appstream appstream-compose python3"
AUTOPKGTEST="dpkg-dev autopkgtest"

case "${1:-}" in
run) PACKAGES=$RUN ;;
test) PACKAGES=$TEST ;;
bench) PACKAGES=$BENCH ;;
package) PACKAGES=$PACKAGE ;;
autopkgtest) PACKAGES=$AUTOPKGTEST ;;
*)
    echo "usage: deps.sh run|test|bench|package|autopkgtest" >&2
    exit 2
    ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing Debian packages:$missing"
    apt_get update
    # shellcheck disable=SC2086
    apt_get install -y $missing
fi
