#!/usr/bin/env bash
# Builds the door alone (build-local: no tests, no benchmarks, so only the
# door's own packages are needed) and starts it in local mode on a copy of the
# sample installation (build-local/door), so the shipped data/ stays as it is,
# with the sysop's security level.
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
# The local door opens as the sysop: the security level of the sysop editor
# from sysop.cfg (the second number after its two text lines), so a newcomer
# sees every function. Another -SECURITY given to this script wins.
security=$(awk 'NR > 2' sysop.cfg | tr -s ' \t\r\n' '\n' | sed -n 2p)
exec ../votaria -LOCAL -SECURITY "${security:-200}" "$@"
