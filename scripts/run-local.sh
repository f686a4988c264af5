#!/usr/bin/env bash
# Builds the door and starts it in local mode on a copy of the sample
# installation (build/door), so the shipped data/ stays as it is. The copy
# keeps its question.dat and vota.usr from one run to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target votaria
mkdir -p build/door
cp -R data/. build/door/
cd build/door
exec ../votaria -LOCAL "$@"
