#!/usr/bin/env bash
# Builds everything in the given directory (default: build) and runs every test.
# Installs first whatever the build, the tests and the benchmarks' build need.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
deps_install build tests e2e bench || exit 1
dir=${1:-build}
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja ${VOTARIA_CMAKE_FLAGS:-}
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
