#!/bin/bash
# Times `Harvane /C` extracting a 512 MiB bank (8 x 64 MiB PCM samples) against `cp` of the same
# bytes to the same disk, and reports the peak memory of the extraction.
# Usage: bench/shell/console_extract.sh [release build dir] [work dir on the target disk]
# RUNS=n sets the number of rounds (default 5); the best round of each contender counts.
# BASELINE=/path/to/another/Harvane times that program too, in the same rounds.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-shell 5 "$@"
need_built Harvane shell_bench_bankgen
gen=$build/bin/shell_bench_bankgen

mkdir -p "$work"
bank=$work/bench.fsb
[[ -f $bank ]] || "$gen" "$bank" 8 64
bytes=$(stat -c %s "$bank")

private_program "$harvane" "$work/bin"
if [[ -n ${BASELINE:-} ]]; then private_program "$BASELINE" "$work/baseline"; fi
cat "$bank" > /dev/null  # both contenders start from a cached bank

# Runs a command under /usr/bin/time; prints "wall user sys maxrss_kib".
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@"
  tail -n1 "$work/time.txt"
}

best_cp=999; best_hv=999; best_base=999; cpu_cp=999; cpu_hv=999; peak_kib=0
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/out" "$work/copy.fsb"; sync
  read -r cw cu cs cm < <(measure cp "$bank" "$work/copy.fsb")
  rm -f "$work/copy.fsb"; sync
  read -r hw hu hs hm < <(measure env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/bin/Harvane" /C "/O:$work/out" "$bank")
  printf 'run %d: cp %.2f s (cpu %.2f s) | Harvane /C %.2f s (cpu %.2f s, max RSS %d KiB)\n' \
    "$i" "$cw" "$(echo "$cu + $cs" | bc -l)" "$hw" "$(echo "$hu + $hs" | bc -l)" "$hm"
  best_cp=$(min "$cw" "$best_cp"); best_hv=$(min "$hw" "$best_hv")
  cpu_cp=$(min "$(echo "$cu + $cs" | bc -l)" "$cpu_cp")
  cpu_hv=$(min "$(echo "$hu + $hs" | bc -l)" "$cpu_hv")
  (( hm > peak_kib )) && peak_kib=$hm
  if [[ -n ${BASELINE:-} ]]; then
    rm -rf "$work/out"; sync
    read -r bw bu bs bm < <(measure env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      "$work/baseline/Harvane" /C "/O:$work/out" "$bank")
    printf '       baseline Harvane /C %.2f s\n' "$bw"
    best_base=$(min "$bw" "$best_base")
  fi
done

written=$(du -cb "$work/out"/* | tail -n1 | cut -f1)
limit_kib=$(( (64 * 1024 * 1024 + 64 * 1024 * 1024) / 1024 ))
printf '\nbank %d bytes; extracted %d bytes in %d files\n' "$bytes" "$written" "$(ls "$work/out" | wc -l)"
printf 'best wall of %d: cp %.2f s (%.0f MiB/s) | Harvane /C %.2f s (%.0f MiB/s) | ratio %.2f (target <= 1.2)\n' \
  "$runs" "$best_cp" "$(echo "$bytes / 1048576 / $best_cp" | bc -l)" \
  "$best_hv" "$(echo "$bytes / 1048576 / $best_hv" | bc -l)" "$(echo "$best_hv / $best_cp" | bc -l)"
[[ -n ${BASELINE:-} ]] && printf 'baseline Harvane /C best %.2f s | ratio %.2f\n' "$best_base" \
  "$(echo "$best_base / $best_cp" | bc -l)"
printf 'best cpu (user+sys): cp %.2f s | Harvane /C %.2f s\n' "$cpu_cp" "$cpu_hv"
printf 'peak RSS %d KiB (limit: largest sample + 64 MiB = %d KiB)\n' "$peak_kib" "$limit_kib"
rm -rf "$work/out"
