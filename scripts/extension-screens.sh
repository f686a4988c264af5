#!/usr/bin/env bash
# Renders the booth's extension screens for README.md: the end-to-end tests of
# the extensions run the real door and keep the caller's screen bytes at a
# few points (VOTARIA_SCREENS), and ansilove draws each as a PNG in docs/.
# Usage: scripts/extension-screens.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tests="$build/tests/e2e_tests"
if [[ ! -x $tests ]]; then
  echo "extension-screens: $tests not found; build first (cmake --build $build)" >&2
  exit 2
fi
command -v ansilove >/dev/null || { echo "extension-screens: ansilove is not installed" >&2; exit 2; }
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
VOTARIA_SCREENS=$screens "$tests" --gtest_filter='Extensions.*' >/dev/null
shopt -s nullglob
made=0
for ans in "$screens"/*.ans; do
  name=$(basename "$ans" .ans)
  ansilove -q -c 80 -o "docs/extension-$name.png" "$ans"
  echo "docs/extension-$name.png"
  made=$((made + 1))
done
[[ $made -gt 0 ]] || { echo "extension-screens: no screens were kept" >&2; exit 1; }
