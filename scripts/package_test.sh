#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine as a new user would
# (apt-get install ./velm_*.deb, as root), converts a small collection with
# nothing set, simulates an upgrade of 7zz and converts again, then purges
# the package and checks that nothing of velm is left outside /var/log.
# It changes the machine while it runs (/etc/velm, /usr/bin/velm, 7zz for a
# moment), so scripts/test.sh runs it last, after every other test. It
# installs as root (through sudo for another user).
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
# Installing needs root; the package is built as the user who runs this.
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$deb"
dpkg-query -W -f='${Status}' velm 2>/dev/null | grep -q installed &&
  fail "a velm package is already installed; this test would purge it"

work=$(mktemp -d /tmp/velm-package-test.XXXXXX)
archiver=/usr/bin/7zz
archiver_package=$(dpkg -S "$archiver" | cut -d: -f1)
# Every place outside /var/log that holds a name with "velm" in it, so that
# what the package leaves behind shows up as a difference.
velm_paths() {
  find /etc /usr /var /opt /srv -xdev -path /var/log -prune -o -iname '*velm*' -print 2>/dev/null |
    sort
}
velm_paths > "$work/before"

cleanup() {
  local status=$?
  [ -f "$work/archiver.orig" ] && cp -p "$work/archiver.orig" "$archiver"
  dpkg-query -W -f='${Status}' velm 2>/dev/null | grep -q installed &&
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velm > /dev/null
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

echo "== apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get install"; }

for f in /usr/bin/velm /usr/bin/velmsum /etc/velm/VELM.CFG /usr/libexec/velm/scan \
         /usr/libexec/velm/update-crc /var/lib/velm/VELM.CRC \
         /usr/share/bash-completion/completions/velm /usr/share/bash-completion/completions/velmsum \
         /usr/share/doc/velm/copyright /usr/share/doc/velm/examples/VELM.CFG; do
  [ -e "$f" ] || fail "$f is not installed"
done
dpkg -c "$deb" > "$work/contents"
grep -q ' ./usr/share/man/man1/velm.1.gz$' "$work/contents" || fail "no manual page in the package"
[ -e /etc/velm/eicar.ndb ] || [ -e /etc/velm/scan ] && fail "data or programs under /etc/velm"
grep -qx /etc/velm/VELM.CFG /var/lib/dpkg/info/velm.conffiles || fail "VELM.CFG is no conffile"
grep -q " $archiver\$" /var/lib/dpkg/info/velm.triggers || fail "no trigger on $archiver"

# A new user: a home of their own, nothing set, a folder of ZIP archives.
home=$work/home
files=$work/files
mkdir -p "$home" "$files/src"
for name in a b c; do
  printf 'file %s\n' "$name" > "$files/src/$name.txt"
  (cd "$files/src" && zip -q "$files/$name.zip" "$name.txt")
done
rm -r "$files/src"

# velm as the user runs it: no VELM, no VELMLOG, no configuration in $HOME.
convert() {
  (cd "$files" && env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 velm /E7Z '*.zip' \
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
    (cd "$work" && printf 'file %s\n' "$name" > "$name.txt" && zip -q "$files/$name.zip" "$name.txt" &&
       rm "$name.txt")
  done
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

# An upgrade of 7zz: a changed program file, then the trigger's command.
echo "== 7zz changes"
cp -p "$archiver" "$work/archiver.orig"
printf '\n' >> "$archiver"
convert
grep -q "DANGER.*$archiver failed its CRC test" "$work/run" ||
  { cat "$work/run"; fail "a changed 7zz passed its CRC test: validation is off"; }
rm -f "$files"/*.7z
for name in a b c; do [ -f "$files/$name.zip" ] || fail "the changed 7zz cost $name.zip"; done

echo "== the trigger renews VELM.CRC"
dpkg-trigger --by-package="$archiver_package" --no-await "$archiver"
dpkg --triggers-only --pending
convert
expect_converted "after the trigger" a b c

cp -p "$work/archiver.orig" "$archiver"
rm "$work/archiver.orig"
dpkg-trigger --by-package="$archiver_package" --no-await "$archiver"
dpkg --triggers-only --pending

echo "== apt-get purge velm"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velm > "$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get purge"; }
velm_paths > "$work/after"
if ! diff "$work/before" "$work/after"; then
  fail "left behind after the purge (lines with >)"
fi
echo "package_test: passed"
