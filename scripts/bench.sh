#!/bin/sh
# Builds the release preset's benchmark programs and runs every one, each figure measured in the
# same run as the floor it is held against; prints one table: figure, floor, ratio, target, met
# or not.
# BENCH_MIN_TIME (seconds per repeated run, default 0.5) and BENCH_RUNS (start-ups per program
# and display, default 15) trade time for steadier medians. The history's rows with a central
# database go to a throwaway PostgreSQL server of the run's own, or to the database that
# BENCH_PG_CONNINFO, a libpq connection string, names on this machine.
# --compare REV also builds the program of revision REV (a git worktree under build/compare/)
# and starts it in the same turns as this one: start-up, memory and presses side by side.
# --quick runs every row once with small counts, on the debug build (which the tests' build has
# made, benchmarks included): it proves that every benchmark program still builds and runs, and
# fails when one fails or prints an incomplete row; it checks no target (CI runs it). It exports
# BENCH_QUICK=1, by which each program picks its small counts.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

QUICK=""
MIN_TIME=${BENCH_MIN_TIME:-0.5}
RUNS=${BENCH_RUNS:-15}
# Longest any one benchmark program may take before it is stopped (a modal box left open).
LIMIT=900

WORK_DIR=""
# The other revision's program (--compare), and what the table calls it.
OTHER=""
OTHER_LABEL=""

# Standard output is the table: what the script says goes to standard error.
SAY_TO_STDERR=yes
. "$ROOT/scripts/lib/say.sh"
. "$ROOT/scripts/virtual-display.sh"

# The central history's server of this run (none when BENCH_PG_CONNINFO names one).
PG_DIR=""

cleanup() {
    stop_virtual_display
    if [ -n "$PG_DIR" ]; then
        "$ROOT/tests/support/pgcluster.sh" stop "$PG_DIR" >&2 || true
        rm -rf "$PG_DIR"
        PG_DIR=""
    fi
    if [ -n "$WORK_DIR" ]; then
        rm -rf "$WORK_DIR"
        WORK_DIR=""
    fi
}

# Starts a throwaway PostgreSQL server of this run's own (the tests' one, on a Unix socket in a
# folder of its own) for the history's rows with a central database, unless BENCH_PG_CONNINFO
# names one. Its commits are flushed, as on a team's server.
start_central() {
    if [ -n "${BENCH_PG_CONNINFO:-}" ]; then
        return 0
    fi
    PG_DIR=$(mktemp -d)
    if ! "$ROOT/tests/support/pgcluster.sh" init "$PG_DIR" >&2; then
        say "the PostgreSQL server did not start; the central history's rows are skipped"
        rm -rf "$PG_DIR"
        PG_DIR=""
        return 0
    fi
    echo "fsync = on" >>"$PG_DIR/data/postgresql.conf"
    "$ROOT/tests/support/pgcluster.sh" stop "$PG_DIR" >&2
    "$ROOT/tests/support/pgcluster.sh" start "$PG_DIR" >&2
    BENCH_PG_CONNINFO="host=$PG_DIR port=54320 dbname=history user=lockutil"
    export BENCH_PG_CONNINFO
}

build() {
    ./scripts/deps.sh bench >&2
    if [ -n "$QUICK" ]; then
        # As the tests' build configures it (warnings are errors under CI).
        if [ -n "${CI:-}" ]; then
            cmake --preset debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2
        else
            cmake --preset debug >&2
        fi
        cmake --build --preset debug --target benches >&2
    else
        cmake --preset release >&2
        cmake --build --preset release -j 2 --target benches >&2
    fi
}

# build_other REV: builds the program of revision REV in a worktree of its own under
# build/compare/ (kept for the next run) and sets OTHER and OTHER_LABEL.
build_other() {
    sha=$(git rev-parse --verify --quiet "$1^{commit}") || {
        say "--compare: no revision $1"
        exit 2
    }
    short=$(git rev-parse --short "$sha")
    src="$ROOT/build/compare/$short"
    if [ ! -e "$src/CMakeLists.txt" ]; then
        say "checking out $1 ($short) into $src"
        git worktree add --detach "$src" "$sha" >&2
    fi
    say "building the program of $1 ($short)"
    (cd "$src" && cmake --preset release >&2 &&
        cmake --build --preset release -j 2 --target UPSoftdog softlock_shared >&2)
    OTHER="$src/build/release/bin/UPSoftdog"
    OTHER_LABEL=$short
    case $sha in "$1"*) ;; *) OTHER_LABEL="$1 ($short)" ;; esac
    [ -x "$OTHER" ] || {
        say "--compare: $OTHER was not built"
        exit 1
    }
}

# Starts a virtual X server on a free display, bare as the start-up figures were always measured
# (no window manager); DISPLAY_NAME is left empty when none starts.
start_xvfb() {
    DISPLAY_NAME=""
    if ! WAIT_SECONDS=10 start_virtual_display --no-window-manager; then
        stop_virtual_display
        say "the virtual X server did not start; start-up is measured offscreen only"
        return 0
    fi
    DISPLAY_NAME=$DISPLAY
}

# run NAME PROGRAM ARGS...: runs one benchmark program, its report into the log, rows kept;
# stops the whole run when it fails or prints a row without all six fields.
run() {
    name=$1
    shift
    say "running $name (report in $LOGS/$name.log)"
    if ! timeout "$LIMIT" "$@" >"$WORK_DIR/$name.rows" 2>"$LOGS/$name.log"; then
        say "$name failed; the end of its log:"
        tail -n 20 "$LOGS/$name.log" >&2
        exit 1
    fi
    if ! grep -q '^ROW' "$WORK_DIR/$name.rows"; then
        say "$name printed no row"
        exit 1
    fi
    if awk -F '\t' '/^ROW/ && NF != 7 { bad = 1 }
                    /^ROW/ { for (i = 2; i <= NF; i++) if ($i == "") bad = 1 }
                    END { exit !bad }' "$WORK_DIR/$name.rows"; then
        say "$name printed a row without its figure, value, floor, ratio, target and verdict:"
        grep '^ROW' "$WORK_DIR/$name.rows" | awk -F '\t' 'NF != 7' >&2
        exit 1
    fi
    grep '^ROW' "$WORK_DIR/$name.rows" >>"$WORK_DIR/rows"
}

# The benchmark programs, one function each (bench_NAME runs it through run) and one name in
# PROGRAMS, in the order of the table. A program reads BENCH_QUICK for its counts; the Google
# Benchmark programs take GB_ARGS.
PROGRAMS="startup press report decode orders softlock chain history central fleet growth"

bench_startup() {
    set -- --runs="$RUNS"
    if [ -n "$DISPLAY_NAME" ]; then
        set -- "$@" --display="$DISPLAY_NAME"
    fi
    if [ -n "$OTHER" ]; then
        set -- "$@" --other="$OTHER" --other-label="$OTHER_LABEL"
    fi
    # The programs' homes (the command line's history, its floor's file) on the build's disk.
    run startup env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_startup" "$@"
}

bench_press() {
    # shellcheck disable=SC2086
    run press env QT_QPA_PLATFORM=offscreen "$BENCH/bench_press" $GB_ARGS
}

bench_report() {
    # shellcheck disable=SC2086
    run report env QT_QPA_PLATFORM=offscreen "$BENCH/bench_report" $GB_ARGS
}

bench_decode() {
    # shellcheck disable=SC2086
    run decode "$BENCH/bench_decode" $GB_ARGS
}

bench_orders() {
    # shellcheck disable=SC2086
    run orders env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_orders" $GB_ARGS
}

bench_softlock() {
    # The software lock's images go on the disk of the build, as the program's would.
    # shellcheck disable=SC2086
    run softlock env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_softlock" $GB_ARGS
}

bench_chain() {
    # shellcheck disable=SC2086
    run chain "$BENCH/bench_chain" $GB_ARGS
}

bench_history() {
    start_central
    # shellcheck disable=SC2086
    run history env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_history" $GB_ARGS
}

bench_central() {
    start_central
    run central "$BENCH/bench_central"
}

# The central history under a fleet's load: stations cut off from the server send at once,
# against a bare INSERT of the same rows; a press with a backlog waiting. On a server of the
# bench's own, which it stops and starts.
bench_fleet() {
    # shellcheck disable=SC2086
    run fleet env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_fleet" $GB_ARGS
}

# The station's file as it grows, 10^3 to 10^6 entries: a press, a day's listing, a day's
# backlog sent (to the central server of this run), the bytes per entry.
bench_growth() {
    start_central
    run growth env BENCH_WORK_DIR="$BUILD/bench" "$BENCH/bench_growth"
}

machine() {
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, Linux $(uname -r)," \
        "$(awk '{ print "load " $1 " " $2 " " $3 }' /proc/loadavg)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); Qt $(qtpaths6 --qt-version 2>/dev/null ||
        echo 6); $(c++ --version | head -n 1)"
}

# Prints the rows as one Markdown table with aligned columns.
table() {
    awk -F '\t' '
        BEGIN { n = 0; split("Figure|Measured|Floor|Ratio|Target|Met", head, "|") }
        { n++; for (i = 2; i <= 7; i++) { cell[n, i - 1] = $i } }
        END {
            for (c = 1; c <= 6; c++) { w[c] = length(head[c]) }
            for (r = 1; r <= n; r++) for (c = 1; c <= 6; c++)
                if (length(cell[r, c]) > w[c]) w[c] = length(cell[r, c])
            line = "|"; rule = "|"
            for (c = 1; c <= 6; c++) {
                line = line sprintf(" %-" w[c] "s |", head[c])
                dash = ""; for (k = 0; k < w[c]; k++) dash = dash "-"
                rule = rule " " dash " |"
            }
            print line; print rule
            for (r = 1; r <= n; r++) {
                line = "|"
                for (c = 1; c <= 6; c++) line = line sprintf(" %-" w[c] "s |", cell[r, c])
                print line
            }
        }' "$WORK_DIR/rows"
}

main() {
    compare=""
    while [ $# -gt 0 ]; do
        case $1 in
        --quick)
            QUICK=yes
            shift
            ;;
        --compare)
            [ $# -ge 2 ] || {
                say "--compare needs a revision"
                exit 2
            }
            compare=$2
            shift 2
            ;;
        --compare=*)
            compare=${1#--compare=}
            shift
            ;;
        *)
            say "unknown argument $1 (--quick, --compare REV)"
            exit 2
            ;;
        esac
    done
    if [ -n "$QUICK" ] && [ -n "$compare" ]; then
        say "--quick runs this build alone: no --compare"
        exit 2
    fi
    started=$(date +%s)
    if [ -n "$QUICK" ]; then
        BENCH_QUICK=1
        export BENCH_QUICK
        BUILD="$ROOT/build/debug"
        RUNS=${BENCH_RUNS:-1}
        LIMIT=300
        # Each program makes one short run of each benchmark by itself.
        GB_ARGS=""
    else
        unset BENCH_QUICK
        BUILD="$ROOT/build/release"
        GB_ARGS="--benchmark_min_time=$MIN_TIME"
    fi
    BENCH="$BUILD/bin"
    LOGS="$BUILD/bench/logs"
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    build
    if [ -n "$compare" ]; then
        build_other "$compare"
    fi
    mkdir -p "$LOGS"
    WORK_DIR=$(mktemp -d)
    : >"$WORK_DIR/rows"
    start_xvfb
    for program in $PROGRAMS; do
        "bench_$program"
    done
    echo
    machine
    echo
    table
    if [ -n "$QUICK" ]; then
        echo
        echo "A quick run ($(($(date +%s) - started)) s): every row ran once with small counts;" \
            "its figures say nothing."
    elif grep -q 'NOT met' "$WORK_DIR/rows"; then
        echo
        echo "Some targets are not met (see the rows marked NOT met)."
    fi
}

main "$@"
