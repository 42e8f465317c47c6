#!/bin/sh
# An archiver that lies: runs the real unpacker or packer named after STAGE,
# in the work subdirectory velm starts it in, and damages its work in the one
# way that $MUTATION ("STAGE:KIND") names. Exits 0 whatever it did, as the
# faulty archivers that velm must catch do.
# Usage: mutate.sh unpack|pack PROGRAM ARGUMENTS... (the archive last)
stage=$1
shift
kind=none
case "${MUTATION:-}" in
  "$stage":*) kind=${MUTATION#*:} ;;
esac
for archive in "$@"; do :; done
# The first file, in byte order, below here.
first=$(find . -type f | LC_ALL=C sort | head -n 1)
saved=$(mktemp -d)

flip() {
  # The first byte turned over; size and date stay.
  touch -r "$1" "$saved/date"
  first_byte=$(head -c 1 "$1" | od -An -tu1 | tr -d ' ')
  printf "\\$(printf '%03o' $(( (first_byte + 1) % 256 )))" |
    dd of="$1" bs=1 count=1 conv=notrunc 2>/dev/null
  touch -r "$saved/date" "$1"
}

if [ "$stage" = pack ]; then
  case $kind in
    omit) mv "$first" "$saved/omitted" ;;
    alter) cp -p "$first" "$saved/kept" && flip "$first" ;;
    redate) touch -r "$first" "$saved/date" && touch -d 2000-01-01 "$first" ;;
    edit) : >"$first" ;;
  esac
  case $kind in
    nothing) ;;
    empty) : >"$archive" ;;
    junk) head -c 300 /dev/urandom >"$archive" ;;
    other)
      case "$archive" in
        *.7z | *.7Z) zip -qr "$archive" . ;;
        *) 7zz a -t7z -bso0 -bsp0 "$archive" . ;;
      esac
      ;;
    *) "$@" ;;
  esac
  case $kind in
    # Not a damage: what others could do with the new archive while it is made.
    tell) stat -c %a "$archive" >"$MUTATION_REPORT" ;;
    omit) mv "$saved/omitted" "$first" ;;
    alter) cp -p "$saved/kept" "$first" ;;
    redate) touch -r "$saved/date" "$first" ;;
  esac
else
  "$@" || exit $?
  first=$(find . -type f | LC_ALL=C sort | head -n 1)
  empty=$(find . -mindepth 1 -type d -empty | LC_ALL=C sort | head -n 1)
  name=$(basename "$first")
  other=$(echo "$name" | tr a-z A-Z)
  [ "$other" = "$name" ] && other=$(echo "$name" | tr A-Z a-z)
  case $kind in
    drop) rm -f "$first" ;;
    truncate) truncate -s -1 "$first" ;;
    flip) flip "$first" ;;
    redate) touch -d 2000-01-01 "$first" ;;
    add) echo extra >extra.txt ;;
    dropdir) rmdir "$empty" ;;
    mode) chmod 0777 "$first" ;;
    case) mv "$first" "$(dirname "$first")/$other" ;;
  esac
fi
rm -rf "$saved"
exit 0
