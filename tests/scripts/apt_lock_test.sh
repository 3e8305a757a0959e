#!/bin/bash
# scripts/lib/apt.sh's apt_get against an apt-get of the test's own that finds the package
# system locked: the wait is bounded by APT_LOCK_TIMEOUT, said once, ends in one line that says
# what held it, and apt-get's other errors pass through as they are. Nothing of the machine's is
# touched: apt-get, id and sudo are the test's (id says the test is no root, so the policy file
# goes through the test's sudo, which writes nothing).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"

cat >"$WORK/bin/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
cat >"$WORK/bin/sudo" <<'STUB'
#!/bin/sh
# The policy file's tee, chmod and rm do nothing; anything else runs.
case $1 in
tee | chmod | rm) cat >/dev/null 2>&1 || true ;;
*) exec "$@" ;;
esac
STUB
# apt-get: the first $LOCKED_RUNS runs fail on the package lists' lock at once, as apt-get update
# does; a run after them prints $WAIT_LINES of apt-get's once-a-second waiting lines (dpkg's lock,
# which apt-get waits for itself) and then ends as $ENDING says: ok, or an error of another kind.
cat >"$WORK/bin/apt-get" <<'STUB'
#!/bin/sh
runs=$(cat "$STATE/runs" 2>/dev/null || echo 0)
runs=$((runs + 1))
echo "$runs" >"$STATE/runs"
echo "$*" >>"$STATE/arguments"
if [ "$runs" -le "${LOCKED_RUNS:-0}" ]; then
    echo "Reading package lists..."
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
i=0
while [ "$i" -lt "${WAIT_LINES:-0}" ]; do
    echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)..."
    i=$((i + 1))
done
case ${ENDING:-ok} in
ok) echo "0 upgraded, 1 newly installed" ;;
held)
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
    ;;
*)
    echo "E: $ENDING" >&2
    exit 100
    ;;
esac
STUB
chmod +x "$WORK/bin/"*

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# run NAME TIMEOUT [VARIABLE=VALUE...]: apt_get install -y fish with the stub set up so; leaves
# its status, output, errors, runs and seconds in $WORK/NAME.*.
run() {
    name=$1 timeout=$2
    shift 2
    mkdir "$WORK/$name"
    start=$(date +%s)
    env PATH="$WORK/bin:$PATH" STATE="$WORK/$name" APT_LOCK_TIMEOUT="$timeout" "$@" \
        sh -c '. "$1/scripts/lib/apt.sh"; apt_get install -y fish' apt-test "$ROOT" \
        >"$WORK/$name/out" 2>"$WORK/$name/err"
    echo $? >"$WORK/$name/status"
    echo $(($(date +%s) - start)) >"$WORK/$name/seconds"
}
value() {
    cat "$WORK/$1/$2" 2>/dev/null || echo 0
}

# The package lists locked for two runs: run again until free, the wait said once.
run lists-freed 30 LOCKED_RUNS=2
[ "$(value lists-freed status)" = 0 ] || fail "lists-freed: apt_get failed: $(cat "$WORK/lists-freed/err")"
[ "$(value lists-freed runs)" = 3 ] || fail "lists-freed: apt-get ran $(value lists-freed runs) times, not 3"
[ "$(grep -c "waiting up to 30 seconds" "$WORK/lists-freed/out")" = 1 ] ||
    fail "lists-freed: the wait is not said once: $(cat "$WORK/lists-freed/out")"
[ ! -s "$WORK/lists-freed/err" ] || fail "lists-freed: errors of the lock that let go: $(cat "$WORK/lists-freed/err")"

# Locked for good: it gives up once the time is up, with one line.
run lists-held 3 LOCKED_RUNS=1000
[ "$(value lists-held status)" = 100 ] || fail "lists-held: status $(value lists-held status), not apt-get's 100"
[ "$(value lists-held seconds)" -le 8 ] || fail "lists-held: gave up after $(value lists-held seconds) s"
[ "$(wc -l <"$WORK/lists-held/err")" = 1 ] &&
    grep -q "another apt or dpkg run held the package system's lock for 3 seconds" "$WORK/lists-held/err" ||
    fail "lists-held: its errors are not the one line: $(cat "$WORK/lists-held/err")"

# dpkg's lock, which apt-get waits for itself: its waiting lines said once, the time left handed on.
run dpkg-freed 600 WAIT_LINES=5
[ "$(value dpkg-freed status)" = 0 ] || fail "dpkg-freed: apt_get failed"
[ "$(grep -c "^apt-get waits up to 10 minutes for the package system's lock" "$WORK/dpkg-freed/out")" = 1 ] &&
    ! grep -q "^Waiting for cache lock" "$WORK/dpkg-freed/out" ||
    fail "dpkg-freed: the waiting lines are not one: $(cat "$WORK/dpkg-freed/out")"
grep -Eq -- "-o DPkg::Lock::Timeout=(600|599) install -y fish" "$WORK/dpkg-freed/arguments" ||
    fail "dpkg-freed: apt-get was run as $(cat "$WORK/dpkg-freed/arguments")"
run dpkg-held 2 WAIT_LINES=2 ENDING=held
[ "$(value dpkg-held status)" = 100 ] || fail "dpkg-held: status $(value dpkg-held status)"
[ "$(wc -l <"$WORK/dpkg-held/err")" = 1 ] &&
    grep -q "held the package system's lock for 2 seconds" "$WORK/dpkg-held/err" ||
    fail "dpkg-held: its errors are not the one line: $(cat "$WORK/dpkg-held/err")"

# Any other error: apt-get's own words, once, no second run.
run other-error 30 ENDING="Unable to locate package fish"
[ "$(value other-error status)" = 100 ] || fail "other-error: status $(value other-error status)"
[ "$(value other-error runs)" = 1 ] || fail "other-error: apt-get ran $(value other-error runs) times"
[ "$(cat "$WORK/other-error/err")" = "E: Unable to locate package fish" ] ||
    fail "other-error: its errors are $(cat "$WORK/other-error/err")"

if [ "$failures" -gt 0 ]; then
    echo "$failures apt lock cases failed"
    exit 1
fi
echo "every apt lock case passed"
