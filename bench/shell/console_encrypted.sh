#!/bin/bash
# Times `Harvane /C` extracting an encrypted 256 MiB bank (8 x 32 MiB PCM samples) with its key
# given (/K), and with the key recovered, side by side with the same bank plain, in the same
# rounds. Usage: bench/shell/console_encrypted.sh [release build dir] [work dir]
# RUNS=n sets the number of rounds (default 5); the best round of each contender counts.
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build-bench}
work=${2:-$build/bench-encrypted}
runs=${RUNS:-5}
harvane=$build/bin/Harvane
gen=$build/bin/shell_bench_bankgen
encrypt=$build/bin/shell_bench_encrypt
for tool in "$harvane" "$gen" "$encrypt"; do
  [[ -x $tool ]] || { echo "build Harvane, shell_bench_bankgen and shell_bench_encrypt in $build first" >&2; exit 1; }
done

key="Tarnholm2 bank key"
mkdir -p "$work/plain" "$work/secret" "$work/bin"
[[ -f $work/plain/bench.fsb ]] || "$gen" "$work/plain/bench.fsb" 8 32
[[ -f $work/secret/bench.fsb ]] || "$encrypt" "$work/plain/bench.fsb" "$work/secret/bench.fsb" "$key"
cp "$harvane" "$work/bin/Harvane"
rm -f "$work/bin/Harvane.ini" "$work/bin/config.ini"
cat "$work/plain/bench.fsb" "$work/secret/bench.fsb" > /dev/null

seconds() {
  /usr/bin/time -f "%e" -o "$work/time.txt" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
  tail -n1 "$work/time.txt"
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }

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
