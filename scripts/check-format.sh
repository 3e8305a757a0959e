#!/bin/sh
# Checks that every tracked C and C++ source is formatted as .clang-format says; prints the
# places that are not and fails. `scripts/check-format.sh --fix` formats them instead.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--fix" ]; then
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i
else
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
fi
