#!/usr/bin/env bash
# Builds the door alone (build-local: no tests, no benchmarks, so only the
# door's own packages are needed) and starts it in local mode on a copy of the
# sample installation (build-local/door), so the shipped data/ stays as it is.
# The copy keeps its question.dat and vota.usr from one run to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
deps_install build || exit 1
cmake -S . -B build-local -G Ninja -DVOTARIA_TESTS=OFF -DVOTARIA_BENCH=OFF >/dev/null
cmake --build build-local --target votaria
mkdir -p build-local/door
cp -R data/. build-local/door/
cd build-local/door
exec ../votaria -LOCAL "$@"
