#!/bin/bash
# Many small samples into few folders: `Harvane /C` extracting one bank of 10,000 samples of
# 2 KB into one folder, and `/C /R` over ten banks of 1,000 such samples, each in a folder of
# its own (so one output folder per bank), on one thread and with /J:4. Prints the best wall
# time of RUNS rounds (default 5) and the system calls of one run (strace -c -f, when strace is
# there). BASELINE=<another Harvane> runs that program too in every round, side by side.
# Usage: bench/shell/console_folders.sh [release build dir] [work dir on the target disk]
source "$(dirname "$0")/bench-common.bash"
bench_args bench-folders 5 "$@"
gen=$build/bin/shell_bench_bankgen
need_built Harvane shell_bench_bankgen
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

rm -rf "$work"
mkdir -p "$work/one" "$work/tree"
"$gen" "$work/one/bank.fsb" 10000 0 20000000
for ((b = 0; b < 10; b++)); do
  mkdir -p "$work/tree/bank$b"
  "$gen" "$work/tree/bank$b/bank.fsb" 1000 0 2000000
done
quiet=$'[General]\nVerboseMode=0\n'
private_program "$harvane" "$work/now" "$quiet"
contenders=(now)
if [[ -n ${BASELINE:-} ]]; then
  private_program "$BASELINE" "$work/base" "$quiet"
  contenders+=(base)
fi

cases=("one folder, /J:1|/J:1 /O:OUT $work/one/bank.fsb"
       "folder per bank, /J:1|/J:1 /R /O:OUT $work/tree"
       "folder per bank, /J:4|/J:4 /R /O:OUT $work/tree")
declare -A best
for ((i = 1; i <= runs; i++)); do
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    for who in "${contenders[@]}"; do
      rm -rf "$work/out"; sync
      args=${entry#*|}
      # shellcheck disable=SC2086
      took=$(seconds "$work/$who/Harvane" /C ${args//OUT/$work/out} 2> /dev/null || true)
      key="$name|$who"
      if [[ -z ${best[$key]:-} ]]; then best[$key]=$took; else best[$key]=$(min "$took" "${best[$key]}"); fi
    done
  done
done
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  line=$(printf '%-24s' "$name")
  for who in "${contenders[@]}"; do
    line+=$(printf '  %s %.3f s' "$who" "${best[$name|$who]}")
  done
  echo "$line"
done
files=$(find "$work/out" -type f | wc -l)
echo "files written by the last run: $files"

if command -v strace > /dev/null; then
  echo "system calls of one run (strace -c -f):"
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    args=${entry#*|}
    line=$(printf '%-24s' "$name")
    for who in "${contenders[@]}"; do
      rm -rf "$work/out"
      # shellcheck disable=SC2086
      strace -c -f -o "$work/strace.txt" "$work/$who/Harvane" /C ${args//OUT/$work/out} \
        > /dev/null 2>&1 || true
      total=$(awk '/ total$/ {print $4}' "$work/strace.txt")
      calls() { awk -v n="$1" '$NF == n {print $4}' "$work/strace.txt"; }
      line+=$(printf '  %s %s (openat %s, newfstatat %s, renameat %s)' "$who" "$total" \
        "$(calls openat)" "$(calls newfstatat)" "$(calls renameat)")
    done
    echo "$line"
  done
fi
rm -rf "$work/out"
