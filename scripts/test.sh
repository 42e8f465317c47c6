#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Includes must point down the layers (docs/driver.md) before anything builds.
bash scripts/check_layers.sh
bash scripts/setup.sh build
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900
cd ..
# The unit and end-to-end tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (docs/sanitizers.md).
bash scripts/sanitize.sh build-asan
# A short run of every fuzz target; scripts/fuzz.sh 600 runs them longer.
bash scripts/fuzz.sh 20 build-fuzz
# Last: installs the Debian package on this machine, tries it and purges it;
# an installed /etc/velm or /usr/bin/velm must not be under the tests above.
bash scripts/package_test.sh
