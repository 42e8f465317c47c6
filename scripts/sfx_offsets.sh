#!/usr/bin/env bash
# Prints the SFX= lines for the self-extracting archives that the archivers
# installed here make. The stubs change size with every build of the tools, so
# the offsets are measured on freshly made samples rather than written down.
# Usage: scripts/sfx_offsets.sh
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'sample\n' > a.txt

# The 7z SFX module ships with p7zip-full; 7zz alone has none.
sfx7=/usr/lib/p7zip/7zCon.sfx

zip -q plain.zip a.txt
cat /usr/bin/unzipsfx plain.zip > zip.exe
zip -q -A zip.exe
7zz a -bso0 -bsp0 -sfx"$sfx7" 7z.exe a.txt
arj a -y -je arj.exe a.txt > /dev/null

# Offset of the archive inside an executable, as 7-Zip finds it.
archive_offset() {
  7zz l -slt "$1" | awk '/^Offset = / { print $3; exit }'
}

# The bytes at an offset, as lower-case hex.
bytes_at() {
  od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'
}

# type, executable, expected bytes at the offset (hex), signature as written in VELM.CFG
while read -r type exe hex signature; do
  offset=$(archive_offset "$exe")
  if [ -z "$offset" ]; then
    echo "sfx_offsets.sh: 7zz found no archive in the $type self-extractor" >&2
    exit 1
  fi
  found=$(bytes_at "$exe" "$offset" $((${#hex} / 2)))
  if [ "$found" != "$hex" ]; then
    echo "sfx_offsets.sh: $type self-extractor has $found at $offset, expected $hex" >&2
    exit 1
  fi
  echo "SFX=$type $offset $signature"
done <<'LIST'
ZIP zip.exe 504b0304 PK^C^D
7Z 7z.exe 377abcaf271c 7z#188##175#'^\
ARJ arj.exe 60ea `#234#
LIST
