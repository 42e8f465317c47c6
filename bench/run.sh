#!/usr/bin/env bash
# velm's own cost next to the archivers, and how it grows. Prepares its data in a
# scratch folder and prints the figures side by side. Run on demand:
#   bash bench/run.sh [quick]
# "quick" uses smaller collections (100 archives, scale up to 10,000).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=${1:-}
bash "$repo/scripts/setup.sh" "$repo/build" >/dev/null
for p in atool patool time bc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done
cmake --build "$repo/build" --target crc32_bench dir_search_bench >/dev/null

velm=$repo/build/velm
scratch=$(mktemp -d /tmp/velm-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
n_small=1000; scale_steps=(1000 10000 100000)
if [ "$quick" = quick ]; then n_small=100; scale_steps=(1000 10000); fi

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
ratio() { echo "scale=3; $1 / $2" | bc; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/{print int($2/1024)" MB"}' /proc/meminfo), $(uname -r)"
echo

# --- 1. per-archive overhead -------------------------------------------------
make_zips() {  # dir count
  mkdir -p "$1"; local src="$scratch/src"
  if [ ! -d "$src" ]; then
    mkdir -p "$src"; for i in $(seq 1 10); do head -c 1024 /dev/urandom | base64 -w0 | head -c 1024 > "$src/f$i.txt"; done
  fi
  (cd "$src" && zip -q -X "$1/proto.zip" ./*.txt)
  for i in $(seq 1 "$2"); do cp "$1/proto.zip" "$1/a$i.zip"; done
  rm "$1/proto.zip"
}
cfgdir=$scratch/cfg; mkdir -p "$cfgdir"
cat > "$cfgdir/VELM.CFG" <<CFG
UNARC=ZIP unzip -o -qq %1
ARC=7Z 7zz a -t7z -sae -bso0 -bsp0 %1 * -x!*/
UNARC=AAA /bin/cp %1 payload
ARC=BBB /bin/cp payload %1
SWITCH=/Y-
CFG

make_zips "$scratch/velm1" "$n_small"
t0=$(now)
(cd "$scratch/velm1" && VELM=$cfgdir "$velm" /E7z /N- '*.zip' </dev/null >/dev/null 2>&1) || true
t1=$(now); velm_time=$(elapsed "$t0" "$t1")

make_zips "$scratch/loop1" "$n_small"
t0=$(now)
(cd "$scratch/loop1"
 for a in *.zip; do
   mkdir w; (cd w && unzip -o -qq "../$a" && 7zz a -t7z -sae -bso0 -bsp0 "../${a%.zip}.7z" ./* >/dev/null)
   rm -rf w "$a"
 done)
t1=$(now); loop_time=$(elapsed "$t0" "$t1")
echo "1. $n_small ZIP archives (10 x 1 KB) to 7Z"
printf '   velm       %8.2f s\n   shell loop %8.2f s\n   ratio      %8s (goal <= 1.05)\n' "$velm_time" "$loop_time" "$(ratio "$velm_time" "$loop_time")"
echo

# --- 2. peers ----------------------------------------------------------------
echo "2. peers, same collection, ZIP to 7Z"
make_zips "$scratch/atool" "$n_small"
t0=$(now); (cd "$scratch/atool" && for a in *.zip; do arepack -q -e -F 7z "$a" >/dev/null 2>&1 || true; done); t1=$(now)
atool_time=$(elapsed "$t0" "$t1")
make_zips "$scratch/patool" "$n_small"
t0=$(now); (cd "$scratch/patool" && for a in *.zip; do patool --non-interactive repack "$a" "${a%.zip}.7z" >/dev/null 2>&1 || true; done); t1=$(now)
patool_time=$(elapsed "$t0" "$t1")
printf '   arepack    %8.2f s  (velm / arepack = %s)\n' "$atool_time" "$(ratio "$velm_time" "$atool_time")"
printf '   patool     %8.2f s  (velm / patool  = %s)\n' "$patool_time" "$(ratio "$velm_time" "$patool_time")"
echo

# --- 3. scale ----------------------------------------------------------------
echo "3. scale: tiny archives in 1,000 directories, copying archiver, /R"
for n in "${scale_steps[@]}"; do
  root=$scratch/scale$n; per=$(( n / 1000 )); [ "$per" -ge 1 ] || per=1
  for d in $(seq 1 1000); do
    mkdir -p "$root/d$d"
    for i in $(seq 1 "$per"); do echo x > "$root/d$d/a$i.aaa"; done
  done
  t0=$(now)
  /usr/bin/time -f '%M' -o "$scratch/mem" bash -c "cd '$root' && VELM='$cfgdir' '$velm' /R /Ebbb /N- '*.aaa' </dev/null >/dev/null 2>&1" || true
  t1=$(now)
  t=$(elapsed "$t0" "$t1"); count=$(( per * 1000 ))
  printf '   %7d archives  %8.2f s  %7.3f ms/archive  peak %6d KB\n' "$count" "$t" "$(echo "scale=3; $t * 1000 / $count" | bc)" "$(cat "$scratch/mem")"
  rm -rf "$root"
done
echo

# --- 4. directory size ---------------------------------------------------------
echo "4. one directory of 20,000 files, 2,000 of them archives, /P"
root=$scratch/bigdir; mkdir -p "$root"
for i in $(seq 1 18000); do : > "$root/other$i.txt"; done
for i in $(seq 1 2000); do echo x > "$root/a$i.aaa"; done
t0=$(now)
(cd "$root" && VELM=$cfgdir "$velm" /P /Ebbb /N- '*.aaa' </dev/null >/dev/null 2>&1) || true
t1=$(now)
printf '   %8.2f s  %7.3f ms/archive\n' "$(elapsed "$t0" "$t1")" "$(echo "scale=3; $(elapsed "$t0" "$t1") * 1000 / 2000" | bc)"
echo

# --- 5. CRC-32 and velmsum -------------------------------------------------------
echo "5. CRC-32"
"$repo/build/crc32_bench" | sed 's/^/   /'
mkdir -p "$scratch/progs"; : > "$scratch/progs/FILES.CRC"
for i in $(seq 1 16); do head -c 64M /dev/urandom > "$scratch/progs/prog$i"; echo "prog$i" >> "$scratch/progs/FILES.CRC"; done
sync
t0=$(now); (cd "$scratch/progs" && "$repo/build/velmsum" >/dev/null); t1=$(now)
printf '   velmsum over 1 GB of programs: %.2f s\n' "$(elapsed "$t0" "$t1")"
rm -rf "$scratch/progs"
echo

# --- 6. screen ---------------------------------------------------------------------
echo "6. terminal output per archive (terminal backend, 100 archives)"
make_zips "$scratch/term" 100
(cd "$scratch/term" && VELM=$cfgdir TERM=xterm script -q -c "stty rows 25 cols 80; '$velm' /E7z /N- '*.zip'" "$scratch/typescript" </dev/null >/dev/null 2>&1) || true
bytes=$(stat -c %s "$scratch/typescript")
printf '   %d bytes in all, %d bytes per archive\n' "$bytes" $(( bytes / 100 ))
echo

# --- 7. parallel conversion ----------------------------------------------------------
echo "7. parallel conversion (/Jn)"
make_zips "$scratch/par1" "$n_small"
t0=$(now); (cd "$scratch/par1" && VELM=$cfgdir "$velm" /E7z /N- /J1 '*.zip' </dev/null >/dev/null 2>&1) || true; t1=$(now)
j1=$(elapsed "$t0" "$t1")
make_zips "$scratch/par2" "$n_small"
t0=$(now); (cd "$scratch/par2" && VELM=$cfgdir "$velm" /E7z /N- /J2 '*.zip' </dev/null >/dev/null 2>&1) || true; t1=$(now)
j2=$(elapsed "$t0" "$t1")
printf '   %d ZIP to 7Z:  /J1 %8.2f s   /J2 %8.2f s   ratio %s (goal <= 0.6 on 2 cores)\n' \
  "$n_small" "$j1" "$j2" "$(ratio "$j2" "$j1")"
rm -rf "$scratch/par1" "$scratch/par2"

# A packer that only waits: what workers give beyond the cores.
n_sleep=200; [ "$quick" = quick ] && n_sleep=50
cat > "$cfgdir/slowpack" <<'SH'
#!/bin/sh
sleep 0.05
exec /bin/cp payload "$1"
SH
chmod +x "$cfgdir/slowpack"
cat > "$cfgdir/sleep.cfg" <<CFG
UNARC=AAA /bin/cp %1 payload
ARC=BBB $cfgdir/slowpack %1
SWITCH=/Y-
CFG
for jobs in 1 8; do
  root=$scratch/sleep$jobs; mkdir -p "$root"
  for i in $(seq 1 "$n_sleep"); do echo x > "$root/a$i.aaa"; done
  mkdir -p "$scratch/sleepcfg"; cp "$cfgdir/sleep.cfg" "$scratch/sleepcfg/VELM.CFG"
  t0=$(now); (cd "$root" && VELM=$scratch/sleepcfg "$velm" /Ebbb /N- /J$jobs '*.aaa' </dev/null >/dev/null 2>&1) || true; t1=$(now)
  eval "sleep$jobs=$(elapsed "$t0" "$t1")"
  rm -rf "$root"
done
printf '   %d archives, packer sleeping 50 ms:  /J1 %8.2f s   /J8 %8.2f s   ratio %s (goal <= 0.15)\n' \
  "$n_sleep" "$sleep1" "$sleep8" "$(ratio "$sleep8" "$sleep1")"

# Peak memory of the main process and of its largest worker.
n_mem=10000; [ "$quick" = quick ] && n_mem=1000
root=$scratch/mem8; mkdir -p "$root"
for i in $(seq 1 "$n_mem"); do echo x > "$root/a$i.aaa"; done
/usr/bin/time -f '%M' -o "$scratch/mem" bash -c "cd '$root' && VELM='$cfgdir' exec '$velm' /Ebbb /N- /J8 '*.aaa' </dev/null >/dev/null 2>&1" || true
printf '   %d archives at /J8: peak %d KB (goal < 65536 KB)\n' "$n_mem" "$(cat "$scratch/mem")"
rm -rf "$root"
echo

# --- 8. proven conversions -------------------------------------------------------------
# The bundled unpack and pack lines with VERIFY=ON: the member check off (every
# new archive unpacked a second time) and on (a new 7Z or ZIP read through
# in-process instead), against a script running the same commands under xargs.
echo "8. proven conversions: ZIP to 7Z and to ZIP, VERIFY=ON"
n_proof=$n_small; [ "$quick" = quick ] || n_proof=300
cat > "$scratch/proof.sh" <<'SH'
#!/bin/sh
# One archive as velm converts it: unpack, pack, unpack again to verify.
set -e
a=$1; ext=$2; w=$(mktemp -d "$PWD/w.XXXXXX")
(cd "$w" && 7zz x -tzip -y -bso0 -bsp0 "../$a" && mkdir .v &&
 7zz a -t$ext -sae -bso0 -bsp0 "../${a%.zip}.new.$ext" -x!.v >/dev/null &&
 cd .v && 7zz x -y -bso0 -bsp0 "../../${a%.zip}.new.$ext")
rm -rf "$w" "$a"
SH
chmod +x "$scratch/proof.sh"
for target in 7z zip; do
  for check in OFF FULL; do
    mkdir -p "$scratch/proofcfg"
    { grep -E '^(UNARC=ZIP|ARC=(7Z|ZIP))' "$repo/examples/VELM.CFG"
      echo "VERIFY=ON"; echo "CHECK=$check"; echo "SWITCH=/Y-"; } > "$scratch/proofcfg/VELM.CFG"
    for jobs in 1 2; do
      make_zips "$scratch/proof" "$n_proof"
      t0=$(now); (cd "$scratch/proof" && VELM=$scratch/proofcfg "$velm" /E$target /N- /J$jobs '*.zip' </dev/null >/dev/null 2>&1) || true; t1=$(now)
      eval "velm_${target}_${check}_$jobs=$(elapsed "$t0" "$t1")"
      rm -rf "$scratch/proof"
    done
  done
  for jobs in 1 2; do
    make_zips "$scratch/proof" "$n_proof"
    t0=$(now); (cd "$scratch/proof" && ls *.zip | xargs -P$jobs -I{} "$scratch/proof.sh" {} $target) || true; t1=$(now)
    eval "script_${target}_$jobs=$(elapsed "$t0" "$t1")"
    rm -rf "$scratch/proof"
  done
  for jobs in 1 2; do
    off=$(eval echo "\$velm_${target}_OFF_$jobs"); full=$(eval echo "\$velm_${target}_FULL_$jobs")
    script=$(eval echo "\$script_${target}_$jobs")
    printf '   to %-3s /J%d: CHECK=OFF %6.1f archives/s  CHECK=FULL %6.1f archives/s  script (xargs -P%d) %6.1f archives/s  velm/script time %s\n' \
      "$target" "$jobs" "$(echo "$n_proof / $off" | bc -l)" "$(echo "$n_proof / $full" | bc -l)" \
      "$jobs" "$(echo "$n_proof / $script" | bc -l)" "$(ratio "$full" "$script")"
  done
done
# --- 8b. the original's content read in-process ------------------------------------
# 7Z originals store no CRC-32 in their list: with CHECK=FULL velm reads every
# member through libarchive before unpacking. The cost per archive against
# CHECK=LIST, on archives of 10 files of 1 KB and of one file of 8 MB.
echo "8b. the original's content read in-process: 7Z to ZIP, VERIFY=OFF"
for size in small large; do
  for check in LIST FULL; do
    mkdir -p "$scratch/readcfg" "$scratch/read"
    { grep -E '^(UNARC=7Z|ARC=ZIP)' "$repo/examples/VELM.CFG"
      echo "VERIFY=OFF"; echo "CHECK=$check"; echo "SWITCH=/Y-"; } > "$scratch/readcfg/VELM.CFG"
    n_read=$n_proof; [ "$size" = large ] && n_read=20
    mkdir -p "$scratch/readsrc-$size"
    if [ ! -f "$scratch/proto-$size.7z" ]; then
      if [ "$size" = small ]; then
        for i in $(seq 1 10); do head -c 1024 /dev/urandom > "$scratch/readsrc-$size/f$i.bin"; done
      else
        head -c 8388608 /dev/urandom > "$scratch/readsrc-$size/big.bin"
      fi
      (cd "$scratch/readsrc-$size" && 7zz a -t7z -bso0 -bsp0 "$scratch/proto-$size.7z" . >/dev/null)
    fi
    for i in $(seq 1 "$n_read"); do cp "$scratch/proto-$size.7z" "$scratch/read/a$i.7z"; done
    # CPU seconds of velm and its archivers: on a busy machine the wall time
    # says little, the CPU time still tells the cost.
    (cd "$scratch/read" && VELM=$scratch/readcfg /usr/bin/time -o "$scratch/cpu" -f '%U %S' \
       "$velm" /Ezip /N- '*.7z' </dev/null >/dev/null 2>&1) || true
    cpu=$(tail -n 1 "$scratch/cpu" | awk '{print $1 + $2}')
    eval "read_${size}_$check=$(echo "$cpu * 1000 / $n_read" | bc -l)"
    rm -rf "$scratch/read"
  done
  printf '   %-5s: CHECK=LIST %7.1f ms CPU/archive  CHECK=FULL %7.1f ms CPU/archive  the content read %+7.1f ms/archive\n' \
    "$size" "$(eval echo "\$read_${size}_LIST")" "$(eval echo "\$read_${size}_FULL")" \
    "$(echo "$(eval echo "\$read_${size}_FULL") - $(eval echo "\$read_${size}_LIST")" | bc -l)"
done
echo

# --- 9. shards --------------------------------------------------------------------
# Four runs with --shard=K/4 started at once against one /J4 run of the same
# tree: the split costs nothing, so the two should be within 10%.
echo "9. shards: ZIP to 7Z in 40 directories, 4 x --shard=K/4 at once against one /J4 run"
n_dirs=40; per_dir=25; [ "$quick" = quick ] && per_dir=5
make_tree_of_zips() {  # dir
  for d in $(seq 1 "$n_dirs"); do make_zips "$1/d$d" "$per_dir"; done
}
make_tree_of_zips "$scratch/j4"
t0=$(now); (cd "$scratch/j4" && VELM=$cfgdir "$velm" /R /E7z /N- /J4 '*.zip' </dev/null >/dev/null 2>&1) || true; t1=$(now)
j4_time=$(elapsed "$t0" "$t1")
make_tree_of_zips "$scratch/shards"
t0=$(now)
for k in 0 1 2 3; do
  (cd "$scratch/shards" && VELM=$cfgdir "$velm" --shard=$k/4 /R /E7z /N- '*.zip' </dev/null >/dev/null 2>&1) &
done
wait
t1=$(now); shard_time=$(elapsed "$t0" "$t1")
left=$(find "$scratch/shards" -name '*.zip' | wc -l)
printf '   %d archives:  /J4 %8.2f s   4 shards %8.2f s   ratio %s (goal 0.9 .. 1.1), %d left unconverted\n' \
  "$((n_dirs * per_dir))" "$j4_time" "$shard_time" "$(ratio "$shard_time" "$j4_time")" "$left"
rm -rf "$scratch/j4" "$scratch/shards"
