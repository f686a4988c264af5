#!/usr/bin/env bash
# Builds everything in the given directory (default: build) and runs every test.
# Installs first whatever the build, the tests and the benchmarks' build need.
# While the tests run, a line every 15 s says they are still going, so a long
# test at the end never leaves the screen silent.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
deps_install build tests e2e bench || exit 1
dir=${1:-build}
echo "== configure ($dir)"
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja ${VOTARIA_CMAKE_FLAGS:-}
echo "== build"
cmake --build "$dir"
echo "== tests"
start=$SECONDS
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  while :; do
    sleep 15 & nap=$!
    wait "$nap"
    echo "== tests still running after $((SECONDS - start)) s"
  done
) &
ticker=$!
trap 'kill "$ticker" 2>/dev/null || true' EXIT
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
