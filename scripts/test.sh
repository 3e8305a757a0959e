#!/bin/sh
# Installs what is missing, builds the debug preset (GCC; the benchmark programs too) and runs
# every test; then builds and runs every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang (the asan preset, which builds the benchmarks too),
# replays the fuzz targets' seeds through libFuzzer (the fuzz preset), and runs
# the tests that need no window under valgrind's memcheck. Tests are chosen by their labels:
# window, nowindow, fuzz, xvfb.
#
# Under CI (CI set in the environment) compiler warnings are errors.
# RELIABILITY_KILL_TRIALS=N runs the crash-during-write test N times instead of 200.
set -eu
cd "$(dirname "$0")/.."

. scripts/lib/say.sh

# configure PRESET: configures a preset, with warnings as errors under CI.
configure() {
    if [ -n "${CI:-}" ]; then
        cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    else
        cmake --preset "$1"
    fi
}

./scripts/deps.sh test

say "source formatting (clang-format)"
./scripts/check-format.sh

say "debug build (GCC) and tests"
configure debug
cmake --build --preset debug
ctest --preset debug

say "AddressSanitizer and UndefinedBehaviorSanitizer build (clang) and tests"
# The asan test preset sets intercept_tls_get_addr=0: clang 14's LeakSanitizer takes a library's
# thread-local block that malloc placed 16 bytes past a page boundary for an old glibc's header,
# reads a size from the bytes before it and crashes its own tracer at exit (seen with the
# software lock's library, dlopened, whose one thread-local is an error number).
configure asan
cmake --build --preset asan
ctest --preset asan

say "fuzz targets with libFuzzer: the committed seeds"
configure fuzz
cmake --build --preset fuzz
ctest --preset fuzz

say "valgrind memcheck of the tests that need no window"
ctest --preset memcheck
say "all tests passed"
