#!/bin/bash
# Times `Harvane /C` extracting a 512 MiB bank (8 x 64 MiB PCM samples) against `cp` of the same
# bytes to the same disk, and reports the peak memory of the extraction.
# Usage: bench/shell/console_extract.sh [release build dir] [work dir on the target disk]
set -euo pipefail

build=${1:-/work/main/build-shell-rel}
work=${2:-$build/bench-shell}
runs=${RUNS:-3}
harvane=$build/bin/Harvane
gen=$build/bin/shell_bench_bankgen
[[ -x $harvane && -x $gen ]] || { echo "build Harvane and shell_bench_bankgen in $build first" >&2; exit 1; }

mkdir -p "$work"
bank=$work/bench.fsb
[[ -f $bank ]] || "$gen" "$bank" 8 64
bytes=$(stat -c %s "$bank")

# A private copy of the program, so that no settings file of the user changes the options.
mkdir -p "$work/bin"
cp "$harvane" "$work/bin/Harvane"
rm -f "$work/bin/Harvane.ini" "$work/bin/config.ini"

now() { date +%s.%N; }
cat "$bank" > /dev/null  # both contenders start from a cached bank

best_cp=""; best_hv=""; peak_kib=0
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/out" "$work/copy.fsb"; sync
  t0=$(now); cp "$bank" "$work/copy.fsb"; t1=$(now)
  cp_s=$(echo "$t1 - $t0" | bc -l)
  rm -f "$work/copy.fsb"; sync

  t0=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/time -f "%M" -o "$work/rss.txt" \
    "$work/bin/Harvane" /C "/O:$work/out" "$bank"
  t1=$(now)
  hv_s=$(echo "$t1 - $t0" | bc -l)
  rss=$(tail -n1 "$work/rss.txt")
  (( rss > peak_kib )) && peak_kib=$rss
  printf 'run %d: cp %.3f s, Harvane /C %.3f s, max RSS %d KiB\n' "$i" "$cp_s" "$hv_s" "$rss"
  [[ -z $best_cp ]] || (( $(echo "$cp_s < $best_cp" | bc -l) )) && best_cp=$cp_s
  [[ -z $best_hv ]] || (( $(echo "$hv_s < $best_hv" | bc -l) )) && best_hv=$hv_s
done

written=$(du -cb "$work/out"/* | tail -n1 | cut -f1)
largest=$((64 * 1024 * 1024))
limit_kib=$(( (largest + 64 * 1024 * 1024) / 1024 ))
printf '\nbank %d bytes, extracted %d bytes in %d files\n' "$bytes" "$written" "$(ls "$work/out" | wc -l)"
printf 'best of %d: cp %.3f s (%.0f MiB/s), Harvane /C %.3f s (%.0f MiB/s), ratio %.2f (target <= 1.5)\n' \
  "$runs" "$best_cp" "$(echo "$bytes / 1048576 / $best_cp" | bc -l)" \
  "$best_hv" "$(echo "$bytes / 1048576 / $best_hv" | bc -l)" "$(echo "$best_hv / $best_cp" | bc -l)"
printf 'peak RSS %d KiB (limit: largest sample + 64 MiB = %d KiB)\n' "$peak_kib" "$limit_kib"
rm -rf "$work/out"
