#!/usr/bin/env bash
# Builds the Debian package velm_<version>_<arch>.deb in the top directory,
# from a copy of the tree in build-deb/, and lists what lintian says of it.
# The version is the one of CMakeLists.txt. Needs the packages of
# scripts/setup.sh (debhelper, dpkg-dev, fakeroot, lintian and the archivers).
# Usage: bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

version=$(sed -n 's/^set(VELM_VERSION "\(.*\)")$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no VELM_VERSION in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb=velm_${version}_${arch}.deb

stage=build-deb
rm -rf "$stage"
mkdir -p "$stage/velm-$version"
tar -c --exclude='./build*' --exclude=./.git --exclude=./demo --exclude='./velm_*.deb' . |
  tar -x -C "$stage/velm-$version"

# The changelog gives the package its version: the one of CMakeLists.txt.
date=$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")
cat > "$stage/velm-$version/debian/changelog" <<CHANGELOG
velm ($version) unstable; urgency=medium

  * Release $version.

 -- The velm authors <velm@example.org>  $date
CHANGELOG

echo "Building $deb (log: $stage/build.log)"
if ! (cd "$stage/velm-$version" &&
      DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc)" dpkg-buildpackage -b -us -uc) \
      > "$stage/build.log" 2>&1; then
  tail -n 60 "$stage/build.log"
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
fi
cp "$stage/$deb" "$repo/$deb"
echo "Built $deb"

echo "== lintian:"
lintian --info --display-info --pedantic "$repo/$deb" || true
