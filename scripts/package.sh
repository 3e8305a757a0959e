#!/bin/bash
# Builds the Debian package build/package/upsoftdog_<version>_<arch>.deb from the project's own
# files (debian/ with debhelper: Debian's hardening flags, stripped binaries with a separate debug
# symbols package, shlibdeps), then checks it: lintian, desktop-file-validate,
# appstreamcli validate --pedantic and man --warnings on what it installs. Ends non-zero on any
# error or warning.
#
# It builds from a copy of the work tree (tracked and new files, not ignored ones) under
# build/package/, so the source tree and its build folders are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

. scripts/lib/say.sh

./scripts/deps.sh

# The package's version is debian/changelog's latest entry; configuring the project (as the
# package build does) stops unless it is the version in project().
VERSION=$(dpkg-parsechangelog -S Version)
ARCH=$(dpkg --print-architecture)
OUT="$ROOT/build/package"
SOURCE="$OUT/upsoftdog-$VERSION"
DEB="$OUT/upsoftdog_${VERSION}_${ARCH}.deb"

say "copying the sources to $SOURCE"
rm -rf "$OUT"
mkdir -p "$SOURCE"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done |
    tar -c --null -T - | tar -x -C "$SOURCE"

say "building the package"
if [ -z "${DEB_BUILD_OPTIONS:-}" ]; then
    DEB_BUILD_OPTIONS="parallel=$(nproc)"
    export DEB_BUILD_OPTIONS
fi
(cd "$SOURCE" && dpkg-buildpackage --build=binary --no-sign)
rm -rf "$SOURCE"
say "built $DEB"

say "lintian"
lintian --fail-on error,warning --display-info --info "$DEB"

say "desktop entry and metainfo"
CONTENT="$OUT/content"
dpkg-deb -x "$DEB" "$CONTENT"
for entry in "$CONTENT"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry"
done
for metainfo in "$CONTENT"/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --pedantic --no-net --explain "$metainfo"
done
say "manual pages"
for page in "$CONTENT"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        say "$page renders with warnings:"
        echo "$warnings"
        exit 1
    fi
done
rm -rf "$CONTENT"
say "the package passed its checks: $DEB"
