#!/usr/bin/env bash
# debian/rules builds at any Debian version whose upstream part is the
# VELM_VERSION of CMakeLists.txt, whatever epoch, Debian revision or binNMU
# suffix an upload adds, and stops at any other.
# Usage: scripts/debian_rules_test.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^set(VELM_VERSION "\(.*\)")$/\1/p' "$repo/CMakeLists.txt")
scratch=$(mktemp -d /tmp/velm-rules-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/debian"
cp "$repo/CMakeLists.txt" "$scratch/"
cp "$repo/debian/rules" "$scratch/debian/"

failed=0
# expect builds|stops at changelog version $2
expect() {
  printf 'velm (%s) unstable; urgency=medium\n\n  * A test entry.\n\n -- Tester <tester@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
    "$2" > "$scratch/debian/changelog"
  local got=builds
  (cd "$scratch" && make -s -f debian/rules --eval 'version-checked: ; @:' version-checked) \
    > "$scratch/out" 2>&1 || got=stops
  if [ "$got" != "$1" ]; then
    echo "FAILED: debian/rules $got at $2 (VELM_VERSION $version)"
    cat "$scratch/out"
    failed=1
  elif [ "$got" = stops ] && ! grep -q "debian/changelog says $2, CMakeLists.txt VELM_VERSION says $version" "$scratch/out"; then
    echo "FAILED: debian/rules stops at $2 without saying why"
    cat "$scratch/out"
    failed=1
  fi
}
expect builds "$version"
expect builds "$version+b1"
expect builds "$version-1"
expect builds "$version-1+b2"
expect builds "2:$version-3"
expect stops "${version}1"
expect stops "$version.1-1"
expect stops "0.9-1"
expect stops "1:0.9+b1"
[ "$failed" -eq 0 ] && echo "debian/rules: every version case as expected"
exit "$failed"
