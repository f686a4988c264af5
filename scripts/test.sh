#!/usr/bin/env bash
# Builds everything in the given directory (default: build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja ${VOTARIA_CMAKE_FLAGS:-}
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
