#!/bin/sh
# Installs what is missing, builds the debug preset and runs every test; then builds and runs
# every test again under AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset),
# replays the fuzz targets' seeds through libFuzzer (the fuzz preset), and runs the test
# programs that need no window under valgrind's memcheck.
#
# RELIABILITY_KILL_TRIALS=N runs the crash-during-write test N times instead of 200.
set -eu
cd "$(dirname "$0")/.."

say() {
    echo "test.sh: $*"
}

# memcheck PROGRAM ARGS...: one run of a debug-built test program under valgrind; any memory
# error or leak fails it. The software lock's out-of-memory test puts its own operator new in
# the program, so valgrind leaves the program's allocation functions to it.
memcheck() {
    say "memcheck $*"
    valgrind --quiet --error-exitcode=1 --leak-check=full \
        --soname-synonyms=somalloc=nouserintercepts "$@" >build/memcheck.log 2>&1 || {
        cat build/memcheck.log
        say "memcheck failed: $*" >&2
        return 1
    }
}

./scripts/deps.sh

say "debug build and tests"
cmake --preset debug
cmake --build --preset debug
ctest --preset debug

say "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

say "fuzz targets with libFuzzer: the committed seeds"
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

say "valgrind memcheck of the tests that need no window"
T=build/debug/tests
memcheck $T/cipher/cipher_tests
memcheck $T/lock/lock_tests
memcheck $T/settings/settings_tests
# Opening all 65535 handles takes minutes under valgrind and is the same code each time; the
# sanitizer run above covers it.
memcheck $T/driver/driver_tests --gtest_filter=-SoftLockTest.HandlesAreNeverZeroAndRunOutCleanly
memcheck $T/reliability/reliability_tests
for target in decode lockmemory image; do
    memcheck $T/fuzz/fuzz_$target tests/fuzz/corpus/$target
done
say "all tests passed"
