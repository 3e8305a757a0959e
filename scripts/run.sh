#!/bin/sh
# Sets up, builds and starts the program: on the desktop when there is one, otherwise on a
# virtual X server, where it saves a screenshot of the window and then closes the program.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

PROGRAM="$ROOT/build/debug/app/UPSoftdog"
SCREENSHOT="$ROOT/build/screenshots/window.png"
WAIT_SECONDS=30

WORK_DIR=""
XVFB_PID=""
WM_PID=""
PROGRAM_PID=""
WINDOW_ID=""

say() {
    echo "run.sh: $*"
}

# Installs what is missing and builds the program.
build() {
    ./scripts/deps.sh
    cmake --preset debug
    cmake --build --preset debug --target UPSoftdog
}

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds; gives up after WAIT_SECONDS.
wait_for() {
    what=$1
    shift
    tries=0
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt $((WAIT_SECONDS * 10)) ]; then
            say "$what did not come within $WAIT_SECONDS seconds" >&2
            return 1
        fi
        sleep 0.1
    done
}

# Starts Xvfb on a free display with a window manager (for the title bar) and uses it.
start_virtual_display() {
    WORK_DIR=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$WORK_DIR/display" >"$WORK_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_for "the virtual X server" test -s "$WORK_DIR/display"
    DISPLAY=":$(cat "$WORK_DIR/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
    openbox --sm-disable >"$WORK_DIR/openbox.log" 2>&1 &
    WM_PID=$!
    wait_for "the window manager" wmctrl -m
    say "virtual X server on display $DISPLAY"
}

# Starts the program in the background on the current display.
start_program() {
    QT_QPA_PLATFORM=xcb "$PROGRAM" &
    PROGRAM_PID=$!
}

# Sets WINDOW_ID to the program's top-level window once the window manager has it.
find_program_window() {
    WINDOW_ID=$(wmctrl -l -p | awk -v pid="$PROGRAM_PID" '$3 == pid { print $1; exit }')
    [ -n "$WINDOW_ID" ]
}

wait_for_window() {
    wait_for "the program's window" find_program_window
}

# Succeeds once the window, title bar included, has been painted into the screenshot.
window_painted() {
    import -frame -window "$WINDOW_ID" "$SCREENSHOT" &&
        [ "$(identify -format '%k' "$SCREENSHOT")" -gt 16 ]
}

take_screenshot() {
    mkdir -p "$(dirname "$SCREENSHOT")"
    wait_for "a painted window" window_painted
    say "screenshot of the window: $SCREENSHOT"
}

# Closes the window the way a user does and waits for the program to end.
close_program() {
    wmctrl -i -c "$WINDOW_ID"
    status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=""
    say "the program closed with exit code $status"
}

stop_virtual_display() {
    for pid in $PROGRAM_PID $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    PROGRAM_PID=""
    WM_PID=""
    XVFB_PID=""
    if [ -n "$WORK_DIR" ]; then
        rm -rf "$WORK_DIR"
        WORK_DIR=""
    fi
}

run_on_desktop() {
    "$PROGRAM"
}

run_on_virtual_display() {
    trap stop_virtual_display EXIT
    trap 'exit 130' INT TERM
    start_virtual_display
    start_program
    wait_for_window
    take_screenshot
    close_program
    stop_virtual_display
}

main() {
    build
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        run_on_desktop
    else
        run_on_virtual_display
    fi
}

main "$@"
