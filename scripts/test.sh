#!/bin/sh
# Installs what is missing, builds the debug preset and runs every test.
set -eu
cd "$(dirname "$0")/.."

./scripts/deps.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
