#!/usr/bin/env bash
# Runs scripts/check_layers.sh on small trees, each with one include, and
# checks what it says about it.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# including file | included name | expected line of output ("" = passes)
cases=(
  "src/velm/driver/a.cc|velm/config/b.h|"
  "src/velm/driver/a.cc|velm/exit/b.h|"
  "src/velm/exit/a.cc|velm/work/b.h|"
  "src/velm/work/a.cc|velm/config/b.h|"
  "src/velm/programs/a.cc|velm/run.h|"
  "src/velm/config/a.cc|velm/driver/b.h|src/velm/config/a.cc:2: config may not include driver"
  "src/platform/a.cc|common/b.h|src/platform/a.cc:2: platform may not include common"
  "src/platform/a.cc|ui/b.h|src/platform/a.cc:2: platform may not include ui"
  "src/ui/a.cc|common/b.h|"
  "src/common/a.cc|ui/b.h|src/common/a.cc:2: common may not include ui"
  "src/velmsum/a.cc|ui/b.h|"
  "src/common/a.cc|velm/run.h|src/common/a.cc:2: common may not include config"
  "src/velm/config/a.cc|velm/programs/b.h|src/velm/config/a.cc:2: config may not include programs"
  "src/velm/programs/a.cc|velm/config/b.h|"
  "src/velm/exit/a.cc|velm/driver/b.h|src/velm/exit/a.cc:2: exit may not include driver"
  "src/velm/work/a.cc|velm/driver/b.h|src/velm/work/a.cc:2: work may not include driver"
  "src/velmsum/a.cc|velm/config/b.h|src/velmsum/a.cc:2: velmsum may not include config"
  "src/velm/config/a.cc|velmsum/b.h|src/velm/config/a.cc:2: config may not include velmsum"
  "src/velm/driver/a_test.cc|test_util.h|"
  "src/velm/driver/a.cc|test_util.h|src/velm/driver/a.cc:2: only tests may include \"test_util.h\""
  "src/velm/driver/a.cc|missing.h|src/velm/driver/a.cc:2: includes \"missing.h\", which belongs to no layer"
  "src/other/a.cc|platform/b.h|src/other/a.cc: belongs to no layer"
  "tests/e2e/a_test.cc|velm/exit/b.h|"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file included expected <<<"$entry"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/tests" "$tree/$(dirname "$file")" "$tree/src/$(dirname "$included")"
  [ "$included" = missing.h ] || : >"$tree/src/$included"
  printf '#pragma once\n#include "%s"\n' "$included" >"$tree/$file"
  status=0
  output=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ -z "$expected" ]; then
    if [ "$status" -ne 0 ]; then
      echo "FAIL: $file including $included should pass; said: $output"
      failed=1
    fi
  elif [ "$status" -eq 0 ] || [[ "$output" != *"$expected"* ]]; then
    echo "FAIL: $file including $included should say '$expected'; said: $output"
    failed=1
  fi
done
# Two files of one layer that include each other, through their headers.
tree="$scratch/tree"
rm -rf "$tree"
mkdir -p "$tree/tests" "$tree/src/velm/driver"
printf '#pragma once\n' >"$tree/src/velm/driver/a.h"
printf '#pragma once\n' >"$tree/src/velm/driver/b.h"
printf '#include "velm/driver/a.h"\n#include "velm/driver/b.h"\n' >"$tree/src/velm/driver/a.cc"
printf '#include "velm/driver/b.h"\n#include "velm/driver/a.h"\n' >"$tree/src/velm/driver/b-posix.cc"
output=$(bash "$check" "$tree" 2>&1) && { echo "FAIL: a cycle passed: $output"; failed=1; }
expected="include cycle: src/velm/driver/"
[[ "$output" == *"$expected"* ]] || { echo "FAIL: a cycle should say '$expected'; said: $output"; failed=1; }
# A test that includes the file it tests closes no cycle.
printf '#include "velm/driver/b.h"\n' >"$tree/src/velm/driver/b-posix.cc"
printf '#include "velm/driver/b.h"\n#include "velm/driver/a.h"\n' >"$tree/src/velm/driver/b_test.cc"
output=$(bash "$check" "$tree" 2>&1) || { echo "FAIL: no cycle, yet: $output"; failed=1; }
# The configuration is written by config, main and tests only.
rm -rf "$tree"
mkdir -p "$tree/tests" "$tree/src/velm/driver" "$tree/src/velm/config"
for file in src/velm/config/a.cc src/velm/main.cc src/velm/driver/a_test.cc; do
  printf 'void F(Run& run) { run.configured.jobs = 2; }\n' >"$tree/$file"
done
output=$(bash "$check" "$tree" 2>&1) || { echo "FAIL: config may write it, yet: $output"; failed=1; }
printf 'void F(Run* run) { run->configured.jobs = 2; }\n' >"$tree/src/velm/driver/a.cc"
output=$(bash "$check" "$tree" 2>&1) && { echo "FAIL: the driver wrote the configuration"; failed=1; }
expected="src/velm/driver/a.cc:1: driver may not use Run::configured"
[[ "$output" == *"$expected"* ]] || { echo "FAIL: should say '$expected'; said: $output"; failed=1; }
[ "$failed" -eq 0 ] && echo "check_layers_test: ${#cases[@]} cases, the cycle and the configuration cases pass"
exit "$failed"
