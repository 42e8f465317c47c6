#!/usr/bin/env bash
# Installs what velm needs to build, test and run on Debian, then builds it.
# With --demo only what velm and velmsum need to build and scripts/demo.sh
# needs to run, and only velm and velmsum are built.
# Usage: scripts/setup.sh [--demo] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
demo=false
if [ "${1:-}" = --demo ]; then
  demo=true
  shift
fi
build=${1:-build}

packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev zlib1g-dev nlohmann-json3-dev
          libutf8proc-dev libarchive-dev
          attr zip unzip arj lhasa jlha-utils 7zip p7zip-full arc nomarch unar clamav tmux clang
          libclang-rt-14-dev python3 groff-base locales
          debhelper dpkg-dev fakeroot lintian bash-completion autopkgtest ccache
          slurmctld slurmd slurm-client munge parallel chromium)
demo_packages=(cmake g++ ninja-build zlib1g-dev nlohmann-json3-dev libarchive-dev libutf8proc-dev
               zip unzip arj jlha-utils 7zip arc clamav)
[ "$demo" = true ] && packages=("${demo_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ "$demo" = true ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target velm velmsum
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
