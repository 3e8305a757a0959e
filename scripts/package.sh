#!/bin/bash
# Builds the Debian package build/package/upsoftdog_<version>_<arch>.deb and its source package
# (.dsc, for autopkgtest) from the project's own files (debian/ with debhelper: Debian's hardening
# flags, the tests that need no window unless DEB_BUILD_OPTIONS has nocheck, stripped binaries
# with a separate debug symbols package, shlibdeps), then checks it: lintian, pedantic, on the
# source and the binary packages (its groff check covers the manual pages), desktop-file-validate,
# appstreamcli validate --pedantic, and appstreamcli compose, whose catalogue must carry the
# description in English and Chinese. Ends non-zero on any error, warning or pedantic tag. It installs debian/control's Build-Depends (apt-get
# build-dep) and the checking tools, nothing else.
#
# It builds from a copy of the work tree (tracked and new files, not ignored ones) under
# build/package/, so the source tree and its build folders are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

. scripts/lib/say.sh
. scripts/lib/apt.sh

./scripts/deps.sh package
if ! dpkg-checkbuilddeps 2>/dev/null; then
    say "installing the Build-Depends of debian/control"
    apt_get update
    apt_get build-dep -y ./
fi
dpkg-checkbuilddeps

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
(cd "$SOURCE" && dpkg-buildpackage --build=source,binary --no-sign)
rm -rf "$SOURCE"
say "built $DEB"

say "lintian (pedantic), on the source package and the binary packages"
lintian --pedantic --fail-on error,warning,pedantic --display-info --info \
    "$OUT/upsoftdog_${VERSION}_${ARCH}.changes"

say "desktop entry and metainfo"
CONTENT="$OUT/content"
dpkg-deb -x "$DEB" "$CONTENT"
for entry in "$CONTENT"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry"
done
for metainfo in "$CONTENT"/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --pedantic --no-net --explain "$metainfo"
done
say "the software catalogue (appstreamcli compose): the description in English and Chinese"
CATALOGUE="$OUT/catalogue"
appstreamcli compose --no-net --origin=upsoftdog --result-root="$CATALOGUE" "$CONTENT"
python3 - "$CATALOGUE"/usr/share/swcatalog/xml/upsoftdog.xml.gz <<'PY'
import gzip, sys
import xml.etree.ElementTree as ET
LANG = "{http://www.w3.org/XML/1998/namespace}lang"
component = ET.parse(gzip.open(sys.argv[1])).getroot().find("component")
# The catalogue holds one description for each language.
descriptions = {d.get(LANG, "en"): d for d in component.findall("description")}
for language in ("en", "zh-CN"):
    if language not in descriptions:
        sys.exit(f"the catalogue has no {language} description")
    items = [e for e in descriptions[language].iter() if e.tag in ("p", "li")]
    print(f"{language}: {len(items)} paragraphs and list items")
    chinese = [e.text for e in items if any("\u4e00" <= c <= "\u9fff" for c in e.text or "")]
    if (language == "en") != (not chinese):
        sys.exit(f"the {language} description mixes the languages")
PY
rm -rf "$CONTENT" "$CATALOGUE"
say "the package passed its checks: $DEB"
