#!/usr/bin/env bash
# Builds every libFuzzer target (src/**/*_fuzz.cc) with clang and runs each for
# a while, two at a time; fails when any of them crashes, hangs or trips a
# sanitizer. The corpus of each target stays in the build directory, so later
# runs go on from where earlier ones stopped; a target with checked-in seeds
# (tests/fuzz-seeds/<target>) starts from them as well.
# Usage: scripts/fuzz.sh [seconds-per-target] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${2:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVELM_FUZZ=ON -DVELM_TESTS=OFF >/dev/null
targets=()
while IFS= read -r source; do
  targets+=("$(basename "$source" .cc)")
done < <(find src -name '*_fuzz.cc' | sort)
cmake --build "$build" -j2 --target "${targets[@]}"

mkdir -p "$build/fuzz-logs" "$build/crashes"
# list_file_fuzz writes a scratch file per input: memory is much faster than disk.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
run_target() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  local seeds=()
  if [ -d "tests/fuzz-seeds/$t" ]; then seeds=("tests/fuzz-seeds/$t"); fi
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/crashes/$t-" "$build/corpus/$t" "${seeds[@]}" \
       >"$build/fuzz-logs/$t.log" 2>&1; then
    echo "ok" >"$build/fuzz-logs/$t.status"
  else
    echo "failed" >"$build/fuzz-logs/$t.status"
  fi
}

running=0
for t in "${targets[@]}"; do
  rm -f "$build/fuzz-logs/$t.status"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$' || true)
  if [ "$(cat "$build/fuzz-logs/$t.status" 2>/dev/null)" = ok ]; then
    echo "fuzz $t: ${runs:-?} inputs in ${seconds}s, no crash"
  else
    echo "fuzz $t: FAILED (log: $build/fuzz-logs/$t.log, inputs: $build/crashes/)"
    tail -n 40 "$build/fuzz-logs/$t.log"
    failed=1
  fi
done
exit "$failed"
