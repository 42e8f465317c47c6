#!/usr/bin/env bash
# Builds the Debian source and binary packages from a copy of the files of a
# checkout (the files git knows, committed or not) in build-deb/, as a
# packager would from a clean checkout: dpkg-source -b and
# dpkg-buildpackage -us -uc -b. Leaves velm_<version>_<arch>.deb in the top
# directory and the source package in build-deb/, and prints what lintian
# says of the .dsc and the .deb. Needs the packages of scripts/setup.sh.
# Usage: bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

version=$(sed -n 's/^set(VELM_VERSION "\(.*\)")$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no VELM_VERSION in CMakeLists.txt" >&2; exit 1; }
changelog_version=$(dpkg-parsechangelog -S Version)
# Its upstream part, as debian/rules reads it: no epoch, Debian revision or +bN.
upstream_version=$(sed 's/^[0-9]*://; s/-[^-]*$//; s/+b[0-9]*$//' <<< "$changelog_version")
if [ "$upstream_version" != "$version" ]; then
  echo "package.sh: debian/changelog is at $changelog_version, CMakeLists.txt at $version;" \
       "add a changelog entry (dch -v $version)" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
# The package's files are named without the epoch.
file_version=${changelog_version#*:}
deb=velm_${file_version}_${arch}.deb

stage=build-deb
rm -rf "$stage"
mkdir -p "$stage/velm-$version"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar -c --null -T - | tar -x -C "$stage/velm-$version"

echo "Building the source package (log: $stage/source.log)"
if ! (cd "$stage" && dpkg-source -b "velm-$version") > "$stage/source.log" 2>&1; then
  cat "$stage/source.log"
  echo "package.sh: dpkg-source -b failed" >&2
  exit 1
fi

# The caller's DEB_BUILD_OPTIONS win (parallel=1 on a shared machine).
echo "Building $deb (log: $stage/build.log)"
if ! (cd "$stage/velm-$version" &&
      DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck noddebs parallel=$(nproc)} \
        dpkg-buildpackage -us -uc -b) \
      > "$stage/build.log" 2>&1; then
  tail -n 60 "$stage/build.log"
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
fi
cp "$stage/$deb" "$repo/$deb"
echo "Built $deb and $stage/velm_$file_version.dsc"

echo "== lintian:"
lintian --info --display-info --pedantic "$stage/velm_$file_version.dsc" "$repo/$deb" |
  tee "$stage/lintian.log" || true
