#!/bin/bash
# Times `Harvane --list --json` over the shared corpus (every bank file, rows on standard output,
# no file written) against `Harvane /C /S` extracting the same files, in the same rounds.
# Usage: bench/shell/console_list.sh [release build dir] [work dir]
# RUNS=n sets the number of rounds (default 15); the best round of each contender counts.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-list 15 "$@"
need_built Harvane
mapfile -t files < <(find "$corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) | sort)
(( ${#files[@]} > 0 )) || { echo "no corpus at $corpus" >&2; exit 1; }

private_program "$harvane" "$work/bin"
cat "${files[@]}" > /dev/null

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/bin/Harvane" "$@"; }

best_list=999; best_extract=999
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/out"
  e=$(seconds run /C /S "/O:$work/out" "${files[@]}")
  l=$(seconds run --list --json "${files[@]}")
  best_extract=$(min "$e" "$best_extract"); best_list=$(min "$l" "$best_list")
done
rows=$(run --list --json "${files[@]}" | wc -l)
printf '%d files, %d rows\n' "${#files[@]}" "$rows"
printf 'best wall of %d: Harvane /C /S %.3f s | Harvane --list --json %.3f s | ratio %.2f (target <= 1.5)\n' \
  "$runs" "$best_extract" "$best_list" "$(echo "$best_list / $best_extract" | bc -l)"
rm -rf "$work/out"
