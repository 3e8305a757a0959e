#!/bin/bash
# Installs the built package for real (apt-get install ./build/package/upsoftdog_*.deb), checks
# the installed programs from their installed paths, and purges the package again:
#   - UPSoftdog --version and upsoftdog --version answer with no display at all;
#   - started without settings, it names the installed example;
#   - the installed example settings, copied into a temporary configuration folder with the demo
#     lock's values put in, let softlock from /usr/bin make and list the demo lock, and
#     upsoftdog from /usr/bin show it as JSON;
#   - the installed program on that lock maps its window on a virtual X server with a window
#     manager, at twice the scale; a screenshot of the window and a close-up of its title bar
#     icon are left in build/package/.
# It changes the system: meant for CI and for a test machine, and it refuses to run when the
# package is already installed (it would purge it afterwards). Run ./scripts/package.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

. "$ROOT/scripts/lib/say.sh"
. "$ROOT/demo/demo-lock.sh"
fail() {
    say "FAILED: $*"
    exit 1
}

. "$ROOT/scripts/virtual-display.sh"

VERSION=$(dpkg-parsechangelog -S Version)
DEB="$ROOT/build/package/upsoftdog_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || fail "no package at $DEB: run ./scripts/package.sh first"
if dpkg-query -W -f='${Status}' upsoftdog 2>/dev/null | grep -q "ok installed"; then
    fail "upsoftdog is installed already; this check would purge it"
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

WORK=$(mktemp -d)
PROGRAM_PID=""
cleanup() {
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
    fi
    stop_virtual_display
    rm -rf "$WORK"
    say "purging the package"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y upsoftdog >/dev/null
    if [ -e /usr/bin/UPSoftdog ] || [ -e /usr/bin/upsoftdog ] || [ -e /usr/bin/softlock ]; then
        say "FAILED: the programs are still there after the purge"
        exit 1
    fi
}
trap cleanup EXIT

say "installing $DEB"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "$DEB"

say "UPSoftdog --version without a display"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/UPSoftdog --version)
[ "$answer" = "UPSoftdog $VERSION" ] || fail "UPSoftdog --version said '$answer'"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/upsoftdog --version)
[ "$answer" = "upsoftdog $VERSION" ] || fail "upsoftdog --version said '$answer'"
answer=$(/usr/bin/softlock --version)
[ "$answer" = "softlock $VERSION" ] || fail "softlock --version said '$answer'"
[ -f /usr/share/bash-completion/completions/upsoftdog ] || fail "no bash completion for upsoftdog"
for page in UPSoftdog upsoftdog softlock; do
    man -w "$page" >/dev/null || fail "no manual page for $page"
done

say "a first run without settings points to the installed example"
# The error box waits for the operator: the line on standard error comes first.
first_run=$(HOME="$WORK/empty" XDG_CONFIG_HOME="$WORK/empty/config" XDG_CONFIG_DIRS="$WORK/empty/xdg" \
    QT_QPA_PLATFORM=offscreen timeout 10 /usr/bin/UPSoftdog 2>&1 >/dev/null || true)
echo "$first_run"
echo "$first_run" | grep -qF "/usr/share/doc/upsoftdog/examples/UPSoftdog.ini" ||
    fail "the first run does not point to the example settings"

say "the example settings with the demo lock's values"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_CONFIG_DIRS="$WORK/nowhere"
export XDG_RUNTIME_DIR="$WORK/runtime" SOFTLOCK_PORTS="$WORK/ports"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
SETTINGS="$XDG_CONFIG_HOME/SecurityLock/UPSoftdog.ini"
install -D -m 600 /usr/share/doc/upsoftdog/examples/UPSoftdog.ini "$SETTINGS"
# Each placeholder line gives way to the demo's line for the same key.
/usr/bin/python3 - "$SETTINGS" "$DEMO_SETTINGS" <<'PY'
import re, sys
settings, demo = sys.argv[1], sys.argv[2]
values = {}
for line in open(demo, encoding="utf-8"):
    m = re.match(r"\s*(\w+)\s*=", line)
    if m:
        values[m.group(1)] = line.rstrip("\n")
out = []
for line in open(settings, encoding="utf-8"):
    m = re.match(r"(\w+)\s*=", line)
    out.append(values[m.group(1)] + "\n" if m and m.group(1) in values else line)
open(settings, "w", encoding="utf-8").writelines(out)
PY

say "softlock from /usr/bin prepares and lists the demo lock"
/usr/bin/softlock create "$DEMO_LOCK_NAME" --id "$DEMO_LOCK_ID"
/usr/bin/softlock set-code "$DEMO_LOCK_NAME" "$DEMO_LOCK_CODE"
/usr/bin/softlock set-category "$DEMO_LOCK_NAME" "$DEMO_LOCK_CATEGORY"
/usr/bin/softlock upgrade "$DEMO_LOCK_NAME"
/usr/bin/softlock list | tee "$WORK/list"
grep -q "^$DEMO_LOCK_NAME " "$WORK/list" || fail "softlock list does not show the demo lock"

say "upsoftdog from /usr/bin shows the demo lock as JSON, without a display"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/upsoftdog view --json | tee "$WORK/view.json"
grep -q '"outcome":"shown"' "$WORK/view.json" || fail "upsoftdog view did not show the demo lock"

say "the installed program maps its window (virtual X server, window manager, scale 2)"
start_virtual_display
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 /usr/bin/UPSoftdog >"$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
CAPTION="数字安全锁管理(V1.0)"
window=""
# The window's id once it is mapped (its title is the caption).
window_mapped() {
    window=$(xwininfo -root -tree | grep -F "\"$CAPTION\"" | awk '{print $1}' | head -1)
    [ -n "$window" ] && xwininfo -id "$window" | grep -q "Map State: IsViewable"
}
if ! wait_for "the window '$CAPTION'" window_mapped; then
    cat "$WORK/program.log"
    fail "the window '$CAPTION' did not map"
fi
# The window hands the desktop its icon in every size, scaled with the screen (16 to 64 at twice
# their size here, and 128), for title bars and task switchers.
sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr -dc '0-9x \n' | awk '{print $1}' | sort -n | tr '\n' ' ')
say "icon sizes the window gives the desktop: $sizes"
[ "$sizes" = "32 48 64 96 128 128 " ] || fail "the window's icon sizes are '$sizes'"
sleep 1
import -window root "$ROOT/build/package/installed-window.png"
# The title bar with its icon, enlarged so its pixels can be told apart.
frame=$(xwininfo -id "$window" -frame 2>/dev/null || xwininfo -id "$window")
x=$(echo "$frame" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(echo "$frame" | sed -n 's/.*Absolute upper-left Y: *//p')
top=$((y > 40 ? y - 40 : 0))
convert "$ROOT/build/package/installed-window.png" -crop "160x48+$((x > 8 ? x - 8 : 0))+$top" +repage \
    -scale 400% "$ROOT/build/package/installed-title-icon.png"
say "the window mapped; screenshots: build/package/installed-window.png, installed-title-icon.png"
say "all checks of the installed package passed"
