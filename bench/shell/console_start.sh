#!/bin/bash
# Whole-process figures of `Harvane /C` where start-up counts: a 4 KiB bank against `cat` of the
# same file, and `Harvane /C /S` over a 256 MiB file that holds no bank against
# `cat file > /dev/null` of the same cached file.
# Usage: bench/shell/console_start.sh [release build dir] [work dir]
# BASELINE=/path/to/another/Harvane adds that program to every table, measured in the same run.
# RUNS=n rounds of each contender (default 5); the best round counts.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-shell 5 "$@"
need_built Harvane shell_bench_bankgen
gen=$build/bin/shell_bench_bankgen
mkdir -p "$work"

contenders=(current)
private_program "$harvane" "$work/current"
if [[ -n ${BASELINE:-} ]]; then
  contenders+=(baseline)
  private_program "$BASELINE" "$work/baseline"
fi

small=$work/small.fsb
[[ -f $small ]] || "$gen" "$small" 1 0 4096
noBank=$work/nobank.bin
[[ -f $noBank ]] || python3 -c '
import random, sys
block = random.Random(7).randbytes(1 << 20)
with open(sys.argv[1], "wb") as out:
    for _ in range(256): out.write(block)' "$noBank"
cat "$small" "$noBank" > /dev/null

# Wall time in ms of one round of n runs of a command, divided by n.
per_run_ms() {
  local n=$1; shift
  local start end
  start=$(date +%s%N)
  for ((k = 0; k < n; k++)); do "$@" > /dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000 / $n" | bc -l
}
best() {  # best of $runs rounds
  local n=$1; shift
  local b=999999 t
  for ((r = 0; r < runs; r++)); do
    t=$(per_run_ms "$n" "$@")
    b=$(echo "if ($t < $b) $t else $b" | bc -l)
  done
  echo "$b"
}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

echo "Harvane /C on a $(stat -c %s "$small")-byte bank, whole process (mean of 100 runs, best of $runs rounds)"
cat_small=$(best 100 cat "$small")
printf '  %-10s %8.3f ms\n' cat "$cat_small"
for c in "${contenders[@]}"; do
  rm -rf "$work/out"
  t=$(best 100 "$work/$c/Harvane" /C "/O:$work/out" "$small")
  printf '  %-10s %8.3f ms  (%.2f x cat; target <= 5 ms and <= 3 x cat)\n' "$c" "$t" \
    "$(echo "$t / $cat_small" | bc -l)"
done

echo "Harvane /C /S over a 256 MiB file without a bank (best of $runs rounds)"
cat_big=$(best 1 sh -c "cat '$noBank' > /dev/null")
printf '  %-10s %8.1f ms\n' cat "$cat_big"
for c in "${contenders[@]}"; do
  t=$(best 1 "$work/$c/Harvane" /C /S "/O:$work/out" "$noBank")
  printf '  %-10s %8.1f ms  (%.2f x cat; target <= 1.25)\n' "$c" "$t" "$(echo "$t / $cat_big" | bc -l)"
done
rm -rf "$work/out"
