#!/bin/sh
# The one way the scripts and the tests get a desktop without one: a virtual X server (Xvfb) on
# a free display, with a window manager (for the title bar) unless told not to.
#
# Sourced (run.sh, bench.sh, debian/tests; say() from scripts/lib/say.sh defined first):
#   start_virtual_display [--no-window-manager]   exports DISPLAY; answers 1 when none started
#   stop_virtual_display
# WAIT_SECONDS (30 by default) bounds each wait.
#
# As a program (the tests that map a real window, from ctest):
#   virtual-display.sh [--no-window-manager] COMMAND [ARGS...]
# runs COMMAND on a display of its own, stops the display after it and exits with COMMAND's
# status. Without Xvfb it runs COMMAND with no DISPLAY at all, so that the test says it skips.

VIRTUAL_DISPLAY_DIR=""
XVFB_PID=""
WM_PID=""

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds; gives up after WAIT_SECONDS.
wait_for() {
    what=$1
    shift
    tries=0
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt $((${WAIT_SECONDS:-30} * 10)) ]; then
            say "$what did not come within ${WAIT_SECONDS:-30} seconds" >&2
            return 1
        fi
        sleep 0.1
    done
}

# True once Xvfb has named its display; false at once when it has ended.
display_named() {
    if [ -s "$VIRTUAL_DISPLAY_DIR/display" ]; then
        return 0
    fi
    ! kill -0 "$XVFB_PID" 2>/dev/null
}

# Starts Xvfb on a free display (and a window manager unless --no-window-manager) and uses it.
start_virtual_display() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        say "Xvfb is not installed (Debian package xvfb): no virtual X server" >&2
        return 1
    fi
    VIRTUAL_DISPLAY_DIR=$(mktemp -d)
    # -noreset: the server stays as it is when its last client leaves.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$VIRTUAL_DISPLAY_DIR/display" >"$VIRTUAL_DISPLAY_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_for "the virtual X server" display_named || return 1
    if [ ! -s "$VIRTUAL_DISPLAY_DIR/display" ]; then
        say "the virtual X server ended: $(cat "$VIRTUAL_DISPLAY_DIR/xvfb.log")" >&2
        return 1
    fi
    DISPLAY=":$(cat "$VIRTUAL_DISPLAY_DIR/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
    if [ "${1:-}" != --no-window-manager ]; then
        for tool in openbox wmctrl; do
            if ! command -v "$tool" >/dev/null 2>&1; then
                say "$tool is missing: run scripts/deps.sh run" >&2
                return 1
            fi
        done
        openbox --sm-disable >"$VIRTUAL_DISPLAY_DIR/openbox.log" 2>&1 &
        WM_PID=$!
        wait_for "the window manager" wmctrl -m || return 1
    fi
    say "virtual X server on display $DISPLAY"
}

stop_virtual_display() {
    for pid in $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    WM_PID=""
    XVFB_PID=""
    if [ -n "$VIRTUAL_DISPLAY_DIR" ]; then
        rm -rf "$VIRTUAL_DISPLAY_DIR"
        VIRTUAL_DISPLAY_DIR=""
    fi
}

# As a program: the display around one command.
if [ "${0##*/}" = virtual-display.sh ]; then
    set -u
    . "$(dirname "$0")/lib/say.sh"
    SAY_TO_STDERR=yes
    manager=""
    if [ "${1:-}" = --no-window-manager ]; then
        manager=$1
        shift
    fi
    if [ "$#" -eq 0 ]; then
        say "usage: virtual-display.sh [--no-window-manager] COMMAND [ARGS...]"
        exit 2
    fi
    trap stop_virtual_display EXIT
    trap 'exit 143' INT TERM
    if ! command -v Xvfb >/dev/null 2>&1; then
        unset DISPLAY WAYLAND_DISPLAY
    elif ! start_virtual_display $manager; then
        exit 1
    fi
    status=0
    "$@" || status=$?
    exit "$status"
fi
