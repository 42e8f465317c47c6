#!/usr/bin/env bash
# Installs what velm and velmsum need and builds only them (the tests are
# built by scripts/test.sh), makes a sample collection in demo/samples and
# converts it with the bundled configuration (examples/VELM.CFG) to its
# default type, scanning every archive with the ClamAV wrapper examples/scan.
# Usage: bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup.sh --demo build

rm -rf demo/samples demo/crc
mkdir -p demo
bash scripts/make_samples.sh demo/samples
rm -f demo/velm.log

export VELM=$repo/examples:$repo/demo/crc  # where velm finds VELM.CFG and VELM.CRC
export PATH=$repo/build:$repo/examples:$PATH  # velmsum, and SCAN.EXE (the script "scan")
export VELMLOG=$repo/demo/velm.log  # the long-form log (/L)

# VELM.CRC for the programs of the configuration: velm checks each program
# against it before it runs it, as an installed velm does with the one in
# /var/lib/velm.
echo
echo "\$ packaging/update-crc examples/VELM.CFG demo/crc"
packaging/update-crc examples/VELM.CFG demo/crc

echo
# *.* takes the types velm can pack; LZH has no packer here, so it is named.
echo "\$ velm /R /X /V /L '$repo/demo/samples/*.*' '$repo/demo/samples/*.lzh'"
status=0
build/velm /R /X /V /L "$repo/demo/samples/*.*" "$repo/demo/samples/*.lzh" < /dev/null || status=$?
echo
echo "velm ended with exit code $status (2: some archive failed; broken.zip is truncated on purpose)"
echo
echo "== The samples now:"
ls -l demo/samples
echo
echo "== The log, $VELMLOG:"
cat "$VELMLOG"
