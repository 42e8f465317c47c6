#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
# With --quick only the layers check and the unit tests (CTest label unit),
# on the build in build/ (made first when there is none).
# Usage: scripts/test.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
# Includes must point down the layers (docs/driver.md) before anything builds.
bash scripts/check_layers.sh
if [ "${1:-}" = --quick ]; then
  [ -f build/CTestTestfile.cmake ] || bash scripts/setup.sh build
  cmake --build build -j"$(nproc)" --target unit_tests
  cd build
  ctest --output-on-failure -j"$(nproc)" --timeout 900 -L '^unit$'
  exit 0
fi
bash scripts/setup.sh build
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900
cd ..
# The unit and end-to-end tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (docs/sanitizers.md). The repeats with three
# workers and the cluster runs stay with the pass above: the workers' code
# meets the sanitizers in the parallel tests; the package test checks a
# script.
bash scripts/sanitize.sh build-asan -LE 'workers|cluster|package'
# A short run of every fuzz target; scripts/fuzz.sh 600 runs them longer.
bash scripts/fuzz.sh 20 build-fuzz
# Last: installs the Debian package on this machine, tries it and purges it;
# an installed /etc/velm or /usr/bin/velm must not be under the tests above.
bash scripts/package_test.sh
