#!/usr/bin/env bash
# Makes the seed archives of the header-reader fuzz targets with the real
# archivers (arj, arc) and the project's own DOS-era writer, into
# tests/fuzz-seeds/<target>/. The seeds are checked in; run this again only to
# change them. Small members keep the seeds short, so the fuzzer's inputs stay small.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seeds=$root/tests/fuzz-seeds
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

mkdir -p "$seeds/arj_members_fuzz" "$seeds/arc_members_fuzz"
cd "$scratch"
mkdir -p tree/dir/empty
printf 'hello\n' >tree/a.txt
printf '#!/bin/sh\n' >tree/run.sh
printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n' >tree/dir/rep.txt
seq 1 60 | sed 's/^/line /' >tree/crunch.txt
chmod 755 tree/run.sh
chmod 664 tree/dir/rep.txt
ln -s a.txt tree/link
ln tree/a.txt tree/hard
mkfifo tree/fifo
touch -h -d @803219696 tree/a.txt tree/link
touch -d @978404645 tree/run.sh tree/dir/empty tree/dir
(cd tree && arj a -r -a1 -2s -y "$seeds/arj_members_fuzz/unix.arj" '*' </dev/null >/dev/null)
(cd tree && arj a -m1 -y "$seeds/arj_members_fuzz/compressed.arj" a.txt dir/rep.txt </dev/null >/dev/null)
python3 "$root/tests/e2e/dos_archive.py" "$seeds/arj_members_fuzz/dos.arj" \
  "name=$(hex 'DIR\A.TXT'),data=$(hex hi),attr=21,time=20010203040506" \
  "name=$(hex DIR),type=dir" "name=$(hex 'NEW/B.TXT'),pathsym=1,time=0"
(cd tree && arc a "$seeds/arc_members_fuzz/made.arc" a.txt run.sh dir/rep.txt crunch.txt \
  </dev/null >/dev/null)
