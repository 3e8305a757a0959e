#!/bin/bash
# Runs the package's own tests (debian/tests, autopkgtest) on this machine with the null runner:
# autopkgtest installs the built package and its tests' dependencies, runs the tests against the
# installed programs, and leaves their screenshots in build/package/autopkgtest/. The package is
# purged again afterwards. It changes the system: meant for CI and for a test machine, and it
# refuses to run when the package is already installed. Run ./scripts/package.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

. "$ROOT/scripts/lib/say.sh"
. "$ROOT/scripts/lib/apt.sh"

./scripts/deps.sh autopkgtest

VERSION=$(dpkg-parsechangelog -S Version)
OUT="$ROOT/build/package"
DEB="$OUT/upsoftdog_${VERSION}_$(dpkg --print-architecture).deb"
DSC="$OUT/upsoftdog_${VERSION}.dsc"
for file in "$DEB" "$DSC"; do
    [ -f "$file" ] || {
        say "no $file: run ./scripts/package.sh first"
        exit 1
    }
done
if dpkg-query -W -f='${Status}' upsoftdog 2>/dev/null | grep -q "ok installed"; then
    say "upsoftdog is installed already; this check would purge it"
    exit 1
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

purge() {
    say "purging the package"
    apt_get purge -y upsoftdog >/dev/null
    if [ -e /usr/bin/UPSoftdog ] || [ -e /usr/bin/upsoftdog ] || [ -e /usr/bin/softlock ]; then
        say "FAILED: the programs are still there after the purge"
        exit 1
    fi
}
trap purge EXIT

rm -rf "$OUT/autopkgtest"
# The built package and the tests of its source package, on this machine (the null runner).
$SUDO autopkgtest --output-dir="$OUT/autopkgtest" "$DEB" "$DSC" -- null
say "autopkgtest passed; screenshots in $OUT/autopkgtest/artifacts/"
