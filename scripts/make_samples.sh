#!/usr/bin/env bash
# Makes a small collection of archives to try velm on: ZIP, ARJ, LZH, ARC and
# 7Z archives of small text files, a ZIP inside a ZIP, a truncated (corrupt)
# ZIP, a self-extracting ZIP named .exe, and a ZIP whose name holds blanks.
# Usage: scripts/make_samples.sh DIR   (DIR must be new or empty)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -n "$(ls -A "$out")" ]; then
  echo "make_samples.sh: $out is not empty; give a new or empty directory" >&2
  exit 1
fi
for tool in zip arj jlha arc 7zz unzipsfx; do
  command -v "$tool" > /dev/null || { echo "make_samples.sh: $tool is not installed (run scripts/setup.sh)" >&2; exit 1; }
done

src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
cd "$src"

# Short 8.3 names: arc refuses longer ones.
printf 'Dear reader,\nthis is the first letter.\n' > letter1.txt
printf 'Dear reader,\nthis is the second letter.\n' > letter2.txt
printf 'Buy milk.\nCall home.\n' > todo.txt
printf 'Roses are red,\nviolets are blue.\n' > poem.txt
seq 1 400 > numbers.txt
printf 'Readme of the inner archive.\n' > inner.txt

# Each archiver is asked no question: its input is the null device.
zip -q -X "$out/letters.zip" letter1.txt letter2.txt < /dev/null
zip -q -X "$out/my letters.zip" letter1.txt todo.txt < /dev/null
arj a -y notes.arj todo.txt numbers.txt < /dev/null > /dev/null
mv notes.arj "$out/"
jlha aq "$out/poems.lzh" poem.txt letter1.txt < /dev/null
arc an old.arc poem.txt todo.txt < /dev/null > /dev/null
mv old.arc "$out/"
7zz a -bso0 -bsp0 "$out/numbers.7z" numbers.txt poem.txt < /dev/null

zip -q -X inner.zip inner.txt < /dev/null
zip -q -X "$out/nested.zip" inner.zip todo.txt < /dev/null

zip -q -X whole.zip numbers.txt letter2.txt < /dev/null
head -c $(( $(stat -c %s whole.zip) / 2 )) whole.zip > "$out/broken.zip"

zip -q -X plain.zip letter2.txt poem.txt < /dev/null
cat "$(command -v unzipsfx)" plain.zip > "$out/setup.exe"
zip -q -A "$out/setup.exe"

ls -l "$out"
