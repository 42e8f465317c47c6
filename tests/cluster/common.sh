# Shared by the cluster tests: a tree of a few hundred archives in dozens of
# directories, one /J1 run of it, and the comparison of two converted trees.
# Sourced; expects $velm (the built velm) and $scratch (a fresh directory).

# velm's configuration for the tests: the bundled one.
setup_velm() {
  mkdir -p "$scratch/cfg"
  cp "$repo/examples/VELM.CFG" "$scratch/cfg/VELM.CFG"
  printf '\nSWITCH=/Y-\n' >>"$scratch/cfg/VELM.CFG"
  export VELM=$scratch/cfg
}

# make_tree DIR: 36 directories of 8 ZIP archives each (some two levels deep),
# a pair that competes for one new name, and two broken archives.
make_tree() {
  local dir=$1 stage=$scratch/stage d i
  mkdir -p "$stage"
  for d in $(seq -w 1 36); do
    local sub=$dir/d$d
    [ $((10#$d % 4)) -eq 0 ] && sub=$dir/d$d/inner
    mkdir -p "$sub"
    for i in 1 2 3 4 5 6 7 8; do
      printf 'directory %s archive %s\n' "$d" "$i" >"$stage/readme.txt"
      head -c $((200 * i)) /dev/zero | tr '\0' "$i" >"$stage/data.txt"
      (cd "$stage" && zip -q -X "$sub/a$i.zip" readme.txt data.txt)
    done
  done
  (cd "$stage" && echo zip >from-zip.txt && zip -q -X "$dir/d01/same.zip" from-zip.txt &&
    echo arj >from-arj.txt && arj a -i -y "$dir/d01/same.arj" from-arj.txt >/dev/null)
  head -c 100 "$dir/d02/a1.zip" >"$dir/d02/broken.zip"
  head -c 120 "$dir/d07/a2.zip" >"$dir/d07/broken.zip"
  rm -rf "$stage"
}

# The members of every new archive, the names of every file, the records of
# the VELMJSON files (paths relative to the tree, times and runs left out, the
# last record of each archive, as a set).
describe_tree() {  # DIR
  (cd "$1" && find . -type f | LC_ALL=C sort)
  (cd "$1" && find . -name '*.7z' | LC_ALL=C sort | while read -r a; do
    echo "== $a"
    7zz l -slt "$a" | grep -E '^(Path|Size|CRC) = ' | grep -v "^Path = $a\$"
  done)
}

describe_records() {  # DIR FILE...
  local dir=$1; shift
  python3 - "$dir" "$@" <<'PY'
import json, os, sys
root = os.path.realpath(sys.argv[1])
records = {}
for name in sys.argv[2:]:
    for line in open(name):
        record = json.loads(line)
        record.pop("time", None)
        record.pop("run", None)
        if "summary" in record:
            continue
        for key in ("path", "now"):
            if key in record:
                record[key] = os.path.relpath(record[key], root)
        # An archive's last record is its outcome (a shard run again appends).
        records[record["path"]] = json.dumps(record, sort_keys=True)
print("\n".join(sorted(records.values())))
PY
}

# The merged report's counts and its failures, paths relative to the tree.
describe_report() {  # DIR FILE...
  local dir=$1; shift
  "$velm" --report "$@" 2>/dev/null | grep -v '^Runs:' | sed "s|$dir/||g"
}

# compare_runs ONE OTHER ONE_JSON OTHER_JSONS...: fails with a diff when the
# two trees or their records differ.
compare_runs() {
  local one=$1 other=$2 oneJson=$3; shift 3
  diff <(describe_tree "$one") <(describe_tree "$other") >&2 || { echo "FAIL: the trees differ" >&2; return 1; }
  diff <(describe_records "$one" "$oneJson") <(describe_records "$other" "$@") >&2 ||
    { echo "FAIL: the VELMJSON records differ" >&2; return 1; }
  diff <(describe_report "$one" "$oneJson") <(describe_report "$other" "$@") >&2 ||
    { echo "FAIL: the merged report differs" >&2; return 1; }
}

# skip WHY: ctest shows the test as skipped (SKIP_RETURN_CODE 77), never passed.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# install_missing PACKAGE...: installs them from Debian when they are missing;
# skips the test when that cannot be done (no root, no registry).
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || skip "${missing[*]} not installed, and not root to install them"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" \
    >"$scratch/apt.log" 2>&1 || skip "cannot install ${missing[*]}: $(tail -1 "$scratch/apt.log")"
}

# The merged report of the shards' VELMJSON files (in SCRATCH/velm-json) ends
# with 2, for the broken archives, and TREE and the records equal those of the
# one /J1 run in SCRATCH/one.
check_shards_like_one_run() {  # SCRATCH TREE
  local scratch=$1 tree=$2 report_exit
  set +e
  "$velm" --report "$scratch"/velm-json/*.json >"$scratch/report.txt" 2>&1
  report_exit=$?
  set -e
  cat "$scratch/report.txt"
  [ "$report_exit" -eq 2 ] || { echo "FAIL: the merged report gave $report_exit, not 2"; exit 1; }
  compare_runs "$scratch/one" "$tree" "$scratch/one.json" "$scratch"/velm-json/*.json
}

# The reference: one run over SCRATCH/one with one worker, records in
# SCRATCH/one.json; it ends with 2 for the broken archives.
reference_run() {  # SCRATCH
  local scratch=$1 one_exit
  set +e
  (cd "$scratch/one" && VELMJSON=$scratch/one.json "$velm" /R /E7Z /J1 '*.*' </dev/null >/dev/null 2>&1)
  one_exit=$?
  set -e
  [ "$one_exit" -eq 2 ] || { echo "FAIL: the /J1 run ended with $one_exit, not 2 (broken archives)"; exit 1; }
}
