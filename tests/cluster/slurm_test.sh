#!/usr/bin/env bash
# A real single-node Slurm converts a tree with the job array of
# docs/cluster.md (sbatch --array=0-3); one task is killed with SIGKILL and
# another cancelled, both are run again as the docs say, and the end state
# and --report equal those of one /J1 run of the same tree. munged, slurmctld and slurmd run as plain background
# processes with a slurm.conf of the test's own and are stopped, by their
# process IDs, on every way out. Without the packages the test is skipped.
# Usage: tests/cluster/slurm_test.sh BUILD-DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
velm=$(cd "$1" && pwd)/velm
scratch=$(mktemp -d /tmp/velm-slurm-XXXXXX)
chmod 755 "$scratch"
daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_daemons EXIT
trap 'exit 130' INT TERM
. "$repo/tests/cluster/common.sh"

[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root here"
install_missing slurmctld slurmd slurm-client munge zip arj 7zip python3

# munged: the system's when it answers, else one of ours as the munge user.
if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
  if [ ! -s /etc/munge/munge.key ]; then
    if command -v mungekey >/dev/null; then mungekey --create --keyfile=/etc/munge/munge.key
    else dd if=/dev/urandom of=/etc/munge/munge.key bs=1 count=1024 2>/dev/null; fi
  fi
  chown munge:munge /etc/munge/munge.key && chmod 400 /etc/munge/munge.key
  mkdir -p /run/munge /var/log/munge /var/lib/munge
  chown munge:munge /run/munge /var/log/munge /var/lib/munge
  setpriv --reuid=munge --regid=munge --init-groups /usr/sbin/munged --foreground \
    >"$scratch/munged.out" 2>&1 &
  daemons+=($!)
  for _ in $(seq 100); do munge -n 2>/dev/null | unmunge >/dev/null 2>&1 && break; sleep 0.1; done
  munge -n | unmunge >/dev/null || { cat "$scratch/munged.out"; echo "FAIL: munged did not start"; exit 1; }
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mkdir -p "$scratch/state" "$scratch/spool"
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=velmtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CommunicationParameters=NoInAddrAny
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
NodeName=velmnode NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=velmnode Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
CONF
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >"$scratch/slurmctld.out" 2>&1 &
daemons+=($!)
/usr/sbin/slurmd -D -N velmnode -f "$SLURM_CONF" >"$scratch/slurmd.out" 2>&1 &
daemons+=($!)
for _ in $(seq 300); do
  [ "$(sinfo -h -n velmnode -o %t 2>/dev/null)" = idle ] && break
  sleep 0.2
done
if [ "$(sinfo -h -n velmnode -o %t 2>/dev/null)" != idle ]; then
  tail -20 "$scratch/slurmctld.log" "$scratch/slurmd.log" "$scratch"/*.out 2>/dev/null
  echo "FAIL: the Slurm node did not become idle"
  exit 1
fi
echo "slurm: node idle after $SECONDS s"

setup_velm
mkdir -p "$scratch/one" "$scratch/cluster"
make_tree "$scratch/one"
cp -a "$scratch/one/." "$scratch/cluster/"
echo "tree: $(find "$scratch/one" -type f | wc -l) archives in $(find "$scratch/one" -type d | wc -l) directories"

# The reference: one run, one worker.
reference_run "$scratch"

# The recipe of docs/cluster.md, paths and PATH filled in.
mkdir -p "$scratch/velm-json"
cat >"$scratch/velm.sbatch" <<JOB
#!/bin/bash
#SBATCH --job-name=velm
#SBATCH --output=$scratch/velm-%A_%a.out
cd $scratch/cluster
export VELMJSON=$scratch/velm-json/shard-\$SLURM_ARRAY_TASK_ID.json
velm \$VELM_GONE --shard=\$SLURM_ARRAY_TASK_ID/\${VELM_SHARDS:-\$SLURM_ARRAY_TASK_COUNT} /R /E7Z '*.*'
JOB
export PATH=$(dirname "$velm"):$PATH

# Tasks 1 and 2 are held by a PRE= hook once their file has three records;
# the hook's parent is velm. Task 1's velm is then killed with SIGKILL (as an
# out-of-memory kill or a lost node would end it) and its job cancelled, task 2
# cancelled (SIGTERM, which velm answers with its summary), and both are run
# again with the same VELMJSON files, as docs/cluster.md says.
cat >"$scratch/cfg/hold" <<HOOK
#!/bin/sh
case "\$SLURM_ARRAY_TASK_ID" in 1|2) ;; *) exit 0 ;; esac
held=$scratch/held-\$SLURM_ARRAY_TASK_ID
[ ! -e "\$held" ] && [ "\$(wc -l <"\$VELMJSON")" -ge 3 ] || exit 0
echo \$PPID >"\$held.new" && mv "\$held.new" "\$held"
i=0; while [ \$i -lt 6000 ]; do sleep 0.1; i=\$((i + 1)); done
HOOK
chmod 755 "$scratch/cfg/hold"
printf 'PRE=%s\n' "$scratch/cfg/hold" >>"$scratch/cfg/VELM.CFG"
jobid=$(cd "$scratch" && sbatch --parsable --array=0-3 velm.sbatch)
jobid=${jobid%%;*}
for _ in $(seq 3000); do [ -e "$scratch/held-1" ] && [ -e "$scratch/held-2" ] && break; sleep 0.1; done
[ -e "$scratch/held-1" ] && [ -e "$scratch/held-2" ] || { cat "$scratch"/velm-*.out; echo "FAIL: tasks 1 and 2 were never held"; exit 1; }
kill -KILL "$(cat "$scratch/held-1")"
scancel --full "${jobid}_1"
scancel "${jobid}_2"
for _ in $(seq 3000); do [ -z "$(squeue -h -j "$jobid" 2>/dev/null)" ] && break; sleep 0.1; done
echo "killed task 1, cancelled task 2 after $SECONDS s"
set +e
(cd "$scratch" && timeout 600 sbatch --wait --array=1,2 --export=ALL,VELM_SHARDS=4 velm.sbatch)
sbatch_exit=$?
set -e
echo "sbatch --wait (tasks 1 and 2 again): exit code $sbatch_exit"
ls "$scratch"/velm-*.out >/dev/null
[ "$(ls "$scratch"/velm-json | wc -l)" -eq 4 ] || { cat "$scratch"/velm-*.out; echo "FAIL: not four shard files"; exit 1; }
"$velm" --report "$scratch/velm-json/shard-1.json" >"$scratch/report-1" 2>&1 || true
grep -q 'a run that did not end, run again after it' "$scratch/report-1" ||
  { cat "$scratch/report-1"; grep -c . "$scratch/velm-json/shard-1.json"; echo "FAIL: the report does not name shard 1's killed run"; exit 1; }
# The cancelled run ended with 143; the collection as it stands does not.
set +e
"$velm" --report "$scratch/velm-json/shard-2.json" >/dev/null 2>&1
report_exit=$?
set -e
[ "$report_exit" -ne 143 ] || { echo "FAIL: shard 2's report still ends with the cancelled run's 143"; exit 1; }

check_shards_like_one_run "$scratch" "$scratch/cluster"
echo "PASS: four Slurm shards, two of them cut short and run again, ended like one /J1 run"
