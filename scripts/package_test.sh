#!/usr/bin/env bash
# The package as a Debian user meets it. Builds the source and binary
# packages (scripts/package.sh) and insists that lintian says nothing that
# docs/installing.md does not explain; installs the .deb with apt-get; runs
# the autopkgtest (debian/tests); adds a program to /etc/velm/VELM.CFG, runs
# update-crc and converts with it; changes that program as an upgrade of its
# package would and lets a real apt run renew VELM.CRC through the APT hook;
# converts again with no DANGER; reports a missing RAR unpacker; purges and
# finds nothing of velm left outside /var/log. Before all that, a new
# non-root user builds velm, installs it with cmake --install --prefix
# ~/.local and makes VELM.CRC with the one documented command.
# It changes the machine while it runs (users, /etc/velm, /usr/bin/velm,
# archivers for a moment), so scripts/test.sh runs it last. It runs as root
# (through sudo for another user).
# Usage: bash scripts/package_test.sh [velm_<version>_<arch>.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

fail() { echo "package_test: FAILED: $*" >&2; exit 1; }

if [ $# -ge 1 ]; then
  deb=$(readlink -f "$1")
else
  bash scripts/package.sh
  deb=$(ls "$repo"/velm_*.deb | tail -n 1)
fi
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$deb"
dpkg-query -W -f='${Status}' velm 2>/dev/null | grep -q installed &&
  fail "a velm package is already installed; this test would purge it"

work=$(mktemp -d /tmp/package-test.XXXXXX)
chmod 755 "$work"
probe=pkgtest-apt-run
user=pkgtest$$
unar=$(command -v unar || true)
# Programs the test changes for a moment, kept here to be put back.
changed=()
velm_paths() {
  find /etc /usr /var /opt /srv -xdev -path /var/log -prune -o -iname '*velm*' -print 2>/dev/null |
    sort
}
velm_paths > "$work/before"

cleanup() {
  local status=$? program
  [ -f "$work/saved/unar.hidden" ] && mv "$work/saved/unar.hidden" "$unar"
  for program in "${changed[@]}"; do
    [ -f "$work/saved/${program##*/}" ] && cp -p "$work/saved/${program##*/}" "$program"
  done
  dpkg-query -W -f='${Status}' "$probe" 2>/dev/null | grep -q installed &&
    dpkg --purge "$probe" > /dev/null
  dpkg-query -W -f='${Status}' velm 2>/dev/null | grep -q installed &&
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velm > /dev/null
  id "$user" > /dev/null 2>&1 && userdel -r "$user" 2> /dev/null
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

# A program changed on disk, to be put back by restore or at the end.
change() {
  mkdir -p "$work/saved"
  cp -p "$1" "$work/saved/${1##*/}"
  changed+=("$1")
  printf '\n' >> "$1"
}
restore() { cp -p "$work/saved/${1##*/}" "$1"; }

echo "== lintian on the .dsc and the .deb"
lintian_log=$repo/build-deb/lintian.log
[ -f "$lintian_log" ] || lintian --pedantic "$repo"/build-deb/velm_*.dsc "$deb" > "$lintian_log" || true
tags=$(sed -n 's/^[EWIPX]: [^:]*: \([^ ]*\).*/\1/p' "$lintian_log" | sort -u)
for tag in $tags; do
  grep -q -- "\`$tag\`" docs/installing.md ||
    fail "lintian reports $tag, which docs/installing.md does not explain"
done
echo "lintian tags, each explained in docs/installing.md: ${tags:-none}"

deps=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qw unar <<< "$deps" && fail "unar is a dependency: $deps"
grep -qw unar <<< "$recommends" || fail "unar is not recommended: $recommends"

# A new user who builds velm and installs it under ~/.local, without the
# package, then makes VELM.CRC with the command docs/installing.md gives.
echo "== a non-root user installs with cmake --install --prefix ~/.local"
if [ "$(id -u)" -ne 0 ] || ! command -v useradd > /dev/null; then
  echo "skipped: adding a user needs root and useradd"
else
  useradd --create-home --shell /bin/bash "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  mkdir "$home/velm-src"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T - | tar -x -C "$home/velm-src"
  chown -R "$user:" "$home/velm-src"
  as_user() { su - "$user" -c "$1" < /dev/null; }
  as_user "cd velm-src && cmake -S . -B build -G Ninja -DVELM_TESTS=OFF > ../cmake.log &&
           cmake --build build -j$(nproc) >> ../cmake.log && cmake --install build --prefix ~/.local >> ../cmake.log" ||
    { cat "$home/cmake.log"; fail "the user could not build and install velm"; }
  command=$(sed -n 's/^ *\(~\/\.local\/libexec\/velm\/update-crc .*\)$/\1/p' docs/installing.md)
  [ -n "$command" ] || fail "docs/installing.md gives no update-crc command for ~/.local"
  as_user "$command" > "$work/user-crc" 2>&1 || { cat "$work/user-crc"; fail "$command"; }
  as_user "mkdir files && cd files && printf 'one\n' > one.txt && zip -q one.zip one.txt &&
           rm one.txt && ~/.local/bin/velm /E7Z '*.zip'" > "$work/user-run" 2>&1 ||
    { cat "$work/user-run"; fail "the user's velm failed"; }
  grep -q 'ERROR\|DANGER' "$work/user-run" && { cat "$work/user-run"; fail "the user's velm complained"; }
  [ -f "$home/files/one.7z" ] || { cat "$work/user-run"; fail "the user's one.zip was not converted"; }
  userdel -r "$user" 2> /dev/null
  echo "the user's velm converted with no ERROR after: $command"
fi

echo "== apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get install"; }

for f in /usr/bin/velm /usr/bin/velmsum /etc/velm/VELM.CFG /usr/libexec/velm/scan \
         /usr/libexec/velm/update-crc /usr/libexec/velm/sfx-offsets /var/lib/velm/VELM.CRC \
         /etc/apt/apt.conf.d/60velm /usr/share/man/man5/velm.cfg.5.gz \
         /usr/share/bash-completion/completions/velm /usr/share/doc/velm/copyright \
         /usr/share/doc/velm/examples/VELM.CFG; do
  [ -e "$f" ] || fail "$f is not installed"
done
[ "$(readlink /usr/share/bash-completion/completions/velmsum)" = velm ] ||
  fail "the velmsum completion is not a link to the velm one"
for doc in fuzzing.md sanitizers.md; do
  [ -e "/usr/share/doc/velm/docs/$doc" ] && fail "the developer document $doc is installed"
done
[ -e /etc/velm/eicar.ndb ] || [ -e /etc/velm/scan ] && fail "data or programs under /etc/velm"
grep -qx /etc/velm/VELM.CFG /var/lib/dpkg/info/velm.conffiles || fail "VELM.CFG is no conffile"
grep -q 'sfx-offsets' /etc/velm/VELM.CFG || fail "VELM.CFG does not name the installed sfx-offsets"
/usr/libexec/velm/sfx-offsets > "$work/sfx" 2>&1 || grep -q '^sfx-offsets: needs' "$work/sfx" ||
  { cat "$work/sfx"; fail "sfx-offsets"; }

echo "== autopkgtest"
if command -v autopkgtest > /dev/null; then
  echo "running debian/tests with autopkgtest (null testbed: this machine)"
  status=0
  # The tests of the source package just built, against its .deb: with a
  # source tree autopkgtest would build the package a second time (-B keeps
  # it from building the .dsc).
  dsc=$(ls "$repo"/build-deb/velm_*.dsc | tail -n 1)
  autopkgtest --no-built-binaries --output-dir "$work/autopkgtest" "$deb" "$dsc" -- null \
    > "$work/autopkgtest.log" 2>&1 || status=$?
  case $status in
    0) grep -q '^convert *PASS' "$work/autopkgtest.log" ||
         { cat "$work/autopkgtest.log"; fail "autopkgtest ran no convert test"; } ;;
    16 | 20)
      # Its testbed could not be set up (apt without a network, say): the
      # test itself still runs, directly.
      tail -n 5 "$work/autopkgtest.log"
      echo "autopkgtest could not set up its testbed (exit $status):" \
           "running debian/tests/convert directly against the installed package"
      AUTOPKGTEST_TMP=$work/autopkgtest-direct bash -c 'mkdir -p "$AUTOPKGTEST_TMP" && sh debian/tests/convert' ||
        fail "debian/tests/convert" ;;
    *) cat "$work/autopkgtest.log"; fail "autopkgtest (exit $status)" ;;
  esac
else
  echo "autopkgtest is not installed: running debian/tests/convert against the installed package"
  AUTOPKGTEST_TMP=$work/autopkgtest bash -c 'mkdir -p "$AUTOPKGTEST_TMP" && sh debian/tests/convert' ||
    fail "debian/tests/convert"
fi

# A new user: a home of their own, nothing set, a folder of ZIP archives.
home=$work/home
files=$work/files
mkdir -p "$home" "$files"
make_zips() {
  local name
  for name in "$@"; do
    (cd "$work" && printf 'file %s\n' "$name" > "$name.txt" && zip -q "$files/$name.zip" "$name.txt" &&
       rm "$name.txt")
  done
}
make_zips a b c

# velm as the user runs it: no VELM, no VELMLOG, no configuration in $HOME.
convert() {
  (cd "$files" && env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 velm /E7Z "$@" '*.zip' \
     < /dev/null > "$work/out" 2> "$work/screen") || true
  cat "$work/out" "$work/screen" > "$work/run"
}
expect_converted() {
  local label=$1 name
  shift
  grep -q 'ERROR' "$work/run" && { cat "$work/run"; fail "$label: an ERROR line"; }
  grep -q 'DANGER' "$work/run" && { cat "$work/run"; fail "$label: a DANGER line"; }
  for name in "$@"; do
    [ -f "$files/$name.7z" ] || { cat "$work/run"; fail "$label: $name.zip was not converted"; }
    (cd "$work" && 7zz x -y -bso0 -bsp0 -o"$work/x" "$files/$name.7z" &&
       grep -qx "file $name" "$work/x/$name.txt") || fail "$label: $name.7z does not hold $name.txt"
    rm -rf "$work/x" "$files/$name.7z"
  done
  make_zips "$@"
}
expect_danger() {
  local label=$1 program=$2
  grep -q "DANGER.*$program failed its CRC test" "$work/run" ||
    { cat "$work/run"; fail "$label: a changed $program passed its CRC test"; }
  rm -f "$files"/*.7z
  for name in a b c; do [ -f "$files/$name.zip" ] || fail "$label: the changed $program cost $name.zip"; done
}

echo "== first run, nothing set"
convert
expect_converted "first run" a b c

echo "== completion"
completions=$(cd "$files" && env -i HOME="$home" PATH=/usr/bin:/bin bash -c '
  source /usr/share/bash-completion/completions/velm
  COMP_WORDS=(velm /E); COMP_CWORD=1; _velm; printf "%s\n" "${COMPREPLY[@]}"')
for want in /E7Z /EZIP /EARJ; do
  grep -qx -- "$want" <<< "$completions" || fail "velm /E<Tab> does not offer $want: $completions"
done

# dpkg alone replaces a bundled archiver: its file trigger renews VELM.CRC.
echo "== 7zz changes, dpkg runs the trigger"
archiver=/usr/bin/7zz
grep -q " $archiver\$" /var/lib/dpkg/info/velm.triggers || fail "no trigger on $archiver"
change "$archiver"
convert
expect_danger "7zz changed" "$archiver"
dpkg-trigger --by-package="$(dpkg -S "$archiver" | cut -d: -f1)" --no-await "$archiver"
dpkg --triggers-only --pending
convert
expect_converted "after the trigger" a b c
restore "$archiver"

# A program of the administrator's own: unzip unpacks ZIP before 7zz does.
echo "== unzip added to /etc/velm/VELM.CFG, update-crc"
sed -i '0,/^UNARC=ZIP /s//UNARC=ZIP unzip -qq -o %1\n&/' /etc/velm/VELM.CFG
grep -q '^UNARC=ZIP unzip' /etc/velm/VELM.CFG || fail "unzip was not added to VELM.CFG"
/usr/libexec/velm/update-crc /etc/velm/VELM.CFG /var/lib/velm > "$work/crc" ||
  { cat "$work/crc"; fail "update-crc"; }
grep -q '^UNZIP = ' "$work/crc" || { cat "$work/crc"; fail "update-crc left unzip out"; }
convert
expect_converted "with unzip" a b c

# An upgrade of unzip's package: a new program file, then a real apt run,
# after which apt runs the DPkg::Post-Invoke hook.
echo "== unzip changes, apt runs the hook"
change /usr/bin/unzip
convert
expect_danger "unzip changed" /usr/bin/unzip
mkdir -p "$work/probe/DEBIAN"
cat > "$work/probe/DEBIAN/control" <<CONTROL
Package: $probe
Version: 1
Architecture: all
Maintainer: package test <root@localhost>
Description: an empty package, for an apt run
CONTROL
dpkg-deb -b "$work/probe" "$work/probe.deb" > /dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$work/probe.deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install $work/probe.deb"; }
grep -q 'velm' "$work/apt.log" && { cat "$work/apt.log"; fail "the APT hook was not quiet"; }
convert
expect_converted "after the APT hook" a b c
restore /usr/bin/unzip
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$probe" > /dev/null 2>&1
convert
expect_converted "unzip back" a b c

# unar is only recommended: without it, a RAR archive is reported as velm
# reports a missing unpacker, and it stays as it is.
echo "== no unar"
if [ -n "$unar" ]; then
  mkdir -p "$work/saved"
  mv "$unar" "$work/saved/unar.hidden"
  printf 'not much of a RAR\n' > "$files/r.rar"
  (cd "$files" && env -i HOME="$home" PATH=/usr/bin:/bin velm /E7Z '*.rar' < /dev/null) \
    > "$work/run" 2>&1 || true
  mv "$work/saved/unar.hidden" "$unar"
  grep -q 'ERROR \*.*unar not found' "$work/run" || { cat "$work/run"; fail "no word of the missing unar"; }
  [ -f "$files/r.rar" ] || fail "r.rar was lost without unar"
  rm "$files/r.rar"
else
  echo "unar is not installed here; velm's message for it is checked by the run above"
fi

echo "== apt-get purge velm"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velm > "$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get purge"; }
velm_paths > "$work/after"
if ! diff "$work/before" "$work/after"; then
  fail "left behind after the purge (lines with >)"
fi
echo "package_test: passed"
