#!/usr/bin/env bash
# GNU parallel runs four shards over two "hosts" (--sshlogin 2/hostA,2/hostB)
# with an ssh stand-in that runs each command on this machine, as the GNU
# parallel recipe of docs/cluster.md does; the end state equals one /J1 run.
# Usage: tests/cluster/parallel_test.sh BUILD-DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
velm=$(cd "$1" && pwd)/velm
scratch=$(mktemp -d /tmp/velm-parallel-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
. "$repo/tests/cluster/common.sh"
install_missing parallel zip arj 7zip python3

# ssh without the network: options and the host name dropped, the command
# run by a shell here, as sshd would run it there; each host is noted.
cat >"$scratch/fake-ssh" <<'SSH'
#!/bin/sh
while [ $# -gt 0 ]; do
  case $1 in
    -l|-p|-o|-i|-F) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1:-}" = "--" ] && shift
echo "$host" >>"$(dirname "$0")/hosts"
# sshd gives the login shell in SHELL; parallel's remote wrapper runs the job
# with it and, without one, reports every job as passed.
SHELL=$(getent passwd "$(id -un)" | cut -d: -f7)
export SHELL=${SHELL:-/bin/sh}
exec /bin/bash -c "$*"
SSH
chmod +x "$scratch/fake-ssh"

setup_velm
mkdir -p "$scratch/one" "$scratch/collection"
make_tree "$scratch/one"
cp -a "$scratch/one/." "$scratch/collection/"
reference_run "$scratch"

mkdir -p "$scratch/velm-json"
set +e
(cd "$scratch" && PATH=$(dirname "$velm"):$PATH parallel --sshlogin 2/hostA,2/hostB --ssh ./fake-ssh --will-cite \
  "cd $scratch/collection && VELM=$VELM VELMJSON=$scratch/velm-json/shard-{}.json $velm --shard={}/4 /R /E7Z \"*.*\" >/dev/null 2>&1" \
  ::: 0 1 2 3)
parallel_exit=$?
set -e
echo "parallel: exit code $parallel_exit, hosts used: $(sort -u "$scratch/hosts" | tr '\n' ' ')"
[ "$(sort -u "$scratch/hosts" | tr '\n' ' ')" = "hostA hostB " ] || { echo "FAIL: not both hosts used"; exit 1; }
[ "$parallel_exit" -ne 0 ] || { echo "FAIL: a shard failed (broken archives) but parallel gave 0"; exit 1; }
check_shards_like_one_run "$scratch" "$scratch/collection"
echo "PASS: four shards over GNU parallel ended like one /J1 run"
