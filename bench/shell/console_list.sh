#!/bin/bash
# Times `Harvane --list --json` over the shared corpus (every bank file, rows on standard output,
# no file written) against `Harvane /C /S` extracting the same files, in the same rounds.
# Usage: bench/shell/console_list.sh [release build dir] [work dir]
# RUNS=n sets the number of rounds (default 15); the best round of each contender counts.
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build-bench}
work=${2:-$build/bench-list}
runs=${RUNS:-15}
corpus=$(cd "$(dirname "$0")/../../.." && pwd)/shared/corpus
harvane=$build/bin/Harvane
[[ -x $harvane ]] || { echo "build Harvane in $build first" >&2; exit 1; }
mapfile -t files < <(find "$corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) | sort)
(( ${#files[@]} > 0 )) || { echo "no corpus at $corpus" >&2; exit 1; }

# A private copy of the program, so that no settings file of the user changes the options.
mkdir -p "$work/bin"
cp "$harvane" "$work/bin/Harvane"
rm -f "$work/bin/Harvane.ini"
cat "${files[@]}" > /dev/null

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }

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
