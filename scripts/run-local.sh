#!/usr/bin/env bash
# Builds the door and starts it in local mode on the sample installation in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target votaria
cd data
exec ../build/votaria -LOCAL "$@"
