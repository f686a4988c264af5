#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each on its
# seed corpus (tests/fuzz/corpus/<target>/).
#   bash scripts/fuzz.sh short     every target for a few seconds (about 60 s in all); CI runs this
#   bash scripts/fuzz.sh long N    every target for N seconds
#   bash scripts/fuzz.sh long N fuzz_door_sys ...   only the named targets
# A finding (crash, sanitizer report, leak, hang, timeout) fails the run; the
# input is left as build-fuzz/findings/<target>/crash-*, to be fixed and then
# copied into the corpus as regress-<what>.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

mode=${1:-short}
case "$mode" in
  short) seconds=4 ;;
  long) seconds=${2:?"usage: fuzz.sh long SECONDS [target ...]"}; shift ;;
  *) echo "usage: fuzz.sh short | long SECONDS [target ...]" >&2; exit 2 ;;
esac
shift || true
deps_install build fuzz || exit 1

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVOTARIA_FUZZ=ON -DVOTARIA_TESTS=OFF -DVOTARIA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_dorinfo fuzz_chain_txt fuzz_door_sys fuzz_sfdoors fuzz_callinfo fuzz_exitinfo
           fuzz_door_cfg fuzz_sysop_cfg fuzz_screen_file fuzz_door_printf fuzz_question_dat
           fuzz_vota_usr fuzz_booth_input fuzz_input_str fuzz_door32 fuzz_line_filter fuzz_admin)
fi

failed=()
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  # Absolute paths: the targets work in a private directory of their own.
  seeds=$PWD/tests/fuzz/corpus/$t
  work=$PWD/build-fuzz/corpus/$t       # grows between runs; the seeds stay as they are
  findings=$PWD/build-fuzz/findings/$t
  mkdir -p "$work" "$findings"
  max_len=4096
  [ "$t" = fuzz_question_dat ] && max_len=65536
  [ "$t" = fuzz_admin ] && max_len=65536
  [ "$t" = fuzz_booth_input ] && max_len=1024
  echo "== $t (${seconds}s)"
  if ! build-fuzz/tests/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=$max_len -print_final_stats=1 -artifact_prefix="$findings/" \
        "$work" "$seeds" 2>build-fuzz/$t.log; then
    failed+=("$t")
    tail -n 60 build-fuzz/$t.log
  fi
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" build-fuzz/$t.log | tail -n 1 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs under build-fuzz/findings/)" >&2
  exit 1
fi
echo "fuzzing: no findings"
