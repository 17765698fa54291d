#!/bin/bash
# Times `Harvane /C` extracting an encrypted 256 MiB bank (8 x 32 MiB PCM samples) with its key
# given (/K), and with the key recovered, side by side with the same bank plain, in the same
# rounds. Usage: bench/shell/console_encrypted.sh [release build dir] [work dir]
# RUNS=n sets the number of rounds (default 5); the best round of each contender counts.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-encrypted 5 "$@"
need_built Harvane shell_bench_bankgen shell_bench_encrypt
gen=$build/bin/shell_bench_bankgen
encrypt=$build/bin/shell_bench_encrypt

key="Tarnholm2 bank key"
mkdir -p "$work/plain" "$work/secret"
[[ -f $work/plain/bench.fsb ]] || "$gen" "$work/plain/bench.fsb" 8 32
[[ -f $work/secret/bench.fsb ]] || "$encrypt" "$work/plain/bench.fsb" "$work/secret/bench.fsb" "$key"
private_program "$harvane" "$work/bin"
cat "$work/plain/bench.fsb" "$work/secret/bench.fsb" > /dev/null
# No display for Harvane, taken away here once.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

best_plain=999; best_key=999; best_recovered=999
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/out"; sync
  p=$(seconds "$work/bin/Harvane" /C "/O:$work/out" "$work/plain/bench.fsb")
  rm -rf "$work/out"; sync
  k=$(seconds "$work/bin/Harvane" /C "/K:$key" "/O:$work/out" "$work/secret/bench.fsb")
  rm -rf "$work/out"; sync
  r=$(seconds "$work/bin/Harvane" /C "/O:$work/out" "$work/secret/bench.fsb")
  printf 'run %d: plain %.2f s | encrypted, key given %.2f s | encrypted, key recovered %.2f s\n' \
    "$i" "$p" "$k" "$r"
  best_plain=$(min "$p" "$best_plain"); best_key=$(min "$k" "$best_key")
  best_recovered=$(min "$r" "$best_recovered")
done
rm -rf "$work/out"
printf 'best: plain %.2f s, encrypted %.2f s (%.2f x), key recovered %.2f s (%.2f x); target <= 1.3 x\n' \
  "$best_plain" "$best_key" "$(echo "$best_key / $best_plain" | bc -l)" \
  "$best_recovered" "$(echo "$best_recovered / $best_plain" | bc -l)"
