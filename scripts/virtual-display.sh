# Sourced by the scripts that need a desktop without one: a virtual X server on a free display
# with a window manager (for the title bar). The script that sources it defines say(); it may set
# WAIT_SECONDS (30 by default).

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

# Starts Xvfb on a free display with a window manager and uses it.
start_virtual_display() {
    VIRTUAL_DISPLAY_DIR=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$VIRTUAL_DISPLAY_DIR/display" >"$VIRTUAL_DISPLAY_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_for "the virtual X server" test -s "$VIRTUAL_DISPLAY_DIR/display"
    DISPLAY=":$(cat "$VIRTUAL_DISPLAY_DIR/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
    openbox --sm-disable >"$VIRTUAL_DISPLAY_DIR/openbox.log" 2>&1 &
    WM_PID=$!
    wait_for "the window manager" wmctrl -m
    say "virtual X server on display $DISPLAY"
}

stop_virtual_display() {
    for pid in $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    WM_PID=""
    XVFB_PID=""
    if [ -n "$VIRTUAL_DISPLAY_DIR" ]; then
        rm -rf "$VIRTUAL_DISPLAY_DIR"
        VIRTUAL_DISPLAY_DIR=""
    fi
}
