#!/usr/bin/env bash
# Builds velm and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the unit and end-to-end tests there. Fails when a test fails or
# when any program, velm under a test included, reported a finding.
# Usage: scripts/sanitize.sh [build-dir] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
shift || true

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# Every report also goes to a file of its own, so that a finding in a program
# whose output a test does not show (a velm run under setpriv, a hook) is
# still seen. Tests that run velm as another user need to write there too.
reports=$(cd "$build" && pwd)/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"
# The first finding ends the program with exit code 1 (not an abort, which
# would leave a core file); leaks are reported when a program exits normally.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=0:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@") || status=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports in $reports:"
  for report in "$reports"/*; do
    echo "== $report"
    head -n 60 "$report"
  done
  status=1
fi
exit "$status"
