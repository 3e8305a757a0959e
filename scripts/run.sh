#!/bin/sh
# Builds the program and runs it on the demo lock: on the desktop when there is one, otherwise
# plays view, upgrade, view on a virtual X server, printing the memo and saving screenshots. Once
# the window has closed, the command line (upsoftdog view) shows the same lock.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

BUILD="$ROOT/build/run"
PROGRAM="$BUILD/bin/UPSoftdog"
PLAYER="$BUILD/bin/UPSoftdogDemo"
CLI="$BUILD/bin/upsoftdog"
SOFTLOCK="$BUILD/bin/softlock"
SCREENSHOTS="$ROOT/build/screenshots"
WAIT_SECONDS=30

# The demo's own settings and software lock, kept in the build tree, never in the user's
# configuration or data.
DEMO="$ROOT/build/demo"
SETTINGS="$DEMO/config/SecurityLock/UPSoftdog.ini"
. "$ROOT/demo/demo-lock.sh"
LOCK=$DEMO_LOCK_NAME

FRESH_LOCK=no
# The session's runtime folder this script made, when it had none.
RUNTIME_DIR=""

. "$ROOT/scripts/lib/say.sh"
. "$ROOT/scripts/virtual-display.sh"

usage() {
    cat <<EOF
Usage: ./scripts/run.sh [--fresh-lock]

Builds the program and starts it on the demo lock (a software lock in build/demo/ports).
With no display it plays view, upgrade, view on a virtual X server, prints the memo and
saves a screenshot after each press in build/screenshots/. When the window has closed,
upsoftdog view shows the same lock from the command line.

  --fresh-lock  plug in a new demo lock first: an old lock, not yet upgraded
EOF
}

# Installs what running needs and builds the program, the command line, the demo player and the
# softlock tool (the run preset: a debug build without the tests).
build() {
    ./scripts/deps.sh run
    cmake --preset run
    cmake --build --preset run
}

# Points the program and the softlock tool at the demo's settings and ports directory.
use_demo_settings() {
    mkdir -p "$(dirname "$SETTINGS")" "$DEMO/no-system-config" "$DEMO/ports"
    # The settings hold the lock's secrets: readable by the owner only.
    (umask 077 && cp "$DEMO_SETTINGS" "$SETTINGS")
    XDG_CONFIG_HOME="$DEMO/config"
    XDG_CONFIG_DIRS="$DEMO/no-system-config"
    SOFTLOCK_PORTS="$DEMO/ports"
    # The demo's presses go to a history of its own, never the user's.
    XDG_STATE_HOME="$DEMO/state"
    export XDG_CONFIG_HOME XDG_CONFIG_DIRS SOFTLOCK_PORTS XDG_STATE_HOME
}

softlock() {
    "$SOFTLOCK" "$@"
}

# Without a login session (a container, ssh without one) there is no XDG_RUNTIME_DIR, and Qt says
# so on every start: the run gets a private one of its own, as a session would have it.
use_runtime_dir() {
    if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ]; then
        return 0
    fi
    RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/upsoftdog-runtime.XXXXXX")
    chmod 700 "$RUNTIME_DIR"
    XDG_RUNTIME_DIR=$RUNTIME_DIR
    export XDG_RUNTIME_DIR
}

cleanup() {
    stop_virtual_display
    if [ -n "$RUNTIME_DIR" ]; then
        rm -rf "$RUNTIME_DIR"
        RUNTIME_DIR=""
    fi
}

# Plugs in a new old demo lock with its enterprise code and category.
create_demo_lock() {
    softlock create "$LOCK" --id "$DEMO_LOCK_ID" --force --secrets "$SETTINGS" >/dev/null
    softlock set-code "$LOCK" "$DEMO_LOCK_CODE" --secrets "$SETTINGS" >/dev/null
    softlock set-category "$LOCK" "$DEMO_LOCK_CATEGORY" --gbk --secrets "$SETTINGS" >/dev/null
    say "plugged in a new demo lock (not yet upgraded) in $SOFTLOCK_PORTS"
}

# Makes sure the demo lock is plugged in: a fresh one when asked or when there is none.
plug_demo_lock() {
    if [ "$FRESH_LOCK" = yes ]; then
        create_demo_lock
    elif [ -e "$SOFTLOCK_PORTS/$LOCK" ]; then
        say "the demo lock is plugged in: $(softlock list | grep "^$LOCK ")"
    elif [ -e "$DEMO/drawer/$LOCK" ]; then
        softlock plug "$LOCK" >/dev/null
        say "plugged the demo lock back in from $DEMO/drawer"
    else
        create_demo_lock
    fi
}

say_how_to_get_a_fresh_lock() {
    say "the demo lock is upgraded now; './scripts/run.sh --fresh-lock' plugs in a new old one"
    say "(the softlock tool: $SOFTLOCK, with SOFTLOCK_PORTS=$SOFTLOCK_PORTS)"
}

run_on_desktop() {
    say "starting the program; its buttons: 信息查看 (view), 旧锁升级 (upgrade)"
    status=0
    "$PROGRAM" || status=$?
    say_how_to_get_a_fresh_lock
    return "$status"
}

run_on_virtual_display() {
    start_virtual_display
    # Screenshots of an earlier run would pass for this one's.
    rm -f "$SCREENSHOTS"/demo-*.png
    say "pressing 信息查看, 旧锁升级, 信息查看 on the demo lock; the memo:"
    status=0
    QT_QPA_PLATFORM=xcb "$PLAYER" "$SCREENSHOTS" || status=$?
    stop_virtual_display
    if [ "$status" -ne 0 ]; then
        say "the demo player failed (exit code $status)" >&2
        return "$status"
    fi
    say "screenshots after each press: $SCREENSHOTS/demo-1-view.png, demo-2-upgrade.png, demo-3-view.png"
    say_how_to_get_a_fresh_lock
}

# The same lock from the command line, as the window's 信息查看 shows it.
view_on_command_line() {
    say "the same lock from the command line ($CLI view):"
    "$CLI" view
}

main() {
    for arg in "$@"; do
        case "$arg" in
        --fresh-lock) FRESH_LOCK=yes ;;
        -h | --help)
            usage
            return 0
            ;;
        *)
            usage >&2
            return 2
            ;;
        esac
    done
    build
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    use_runtime_dir
    use_demo_settings
    plug_demo_lock
    status=0
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        run_on_desktop || status=$?
    else
        run_on_virtual_display || status=$?
    fi
    view_status=0
    view_on_command_line || view_status=$?
    if [ "$status" -eq 0 ]; then
        status=$view_status
    fi
    return "$status"
}

main "$@"
