#!/usr/bin/env bash
# Installs what velm needs to build, test and run on Debian, then builds it.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev zlib1g-dev nlohmann-json3-dev
          libutf8proc-dev
          attr zip unzip arj lhasa jlha-utils 7zip p7zip-full arc nomarch unar clamav tmux clang
          libclang-rt-14-dev python3 groff-base locales
          debhelper dpkg-dev fakeroot lintian bash-completion)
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

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
