#!/bin/sh
# Installs the Debian packages the build, the program, the tests and the package need (only what
# is missing).
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev libxkbcommon-dev
libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
clang clang-format libclang-rt-14-dev valgrind
xvfb xauth x11-apps x11-utils openbox wmctrl imagemagick fonts-wqy-microhei fonts-wqy-zenhei qt6-translations-l10n
dbus at-spi2-core python3 python3-gi gir1.2-atspi-2.0 python3-dbusmock
scdoc debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing Debian packages:$missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    $SUDO apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
