#!/usr/bin/env bash
# Installs and builds velm, makes a sample collection in demo/samples and
# converts it with the bundled configuration (examples/VELM.CFG) to its
# default type, scanning every archive with the ClamAV wrapper examples/scan.
# Usage: bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup.sh build

rm -rf demo/samples
mkdir -p demo
bash scripts/make_samples.sh demo/samples
rm -f demo/velm.log

export VELM=$repo/examples          # where velm finds VELM.CFG
export PATH=$repo/examples:$PATH    # where it finds SCAN.EXE (the script "scan")
export VELMLOG=$repo/demo/velm.log  # the long-form log (/L)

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
