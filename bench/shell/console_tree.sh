#!/bin/bash
# Whole game folders: `Harvane /C /R /D` over a tree of corpus bank copies with /J:2 against
# /J:1 (target: at least 1.7 x faster on 2 cores), and `Harvane /C /R` without /D against
# `cp -r` of the same tree (target: at most 1.3 x), with the default options (Vorbis samples
# rebuilt as Ogg streams) and with the stored data copied only ("RebuildOgg=0"). Every
# contender runs in each round, side by side; the best round of each counts. The two /J runs
# must write the same files.
# Usage: bench/shell/console_tree.sh [release build dir] [work dir on the target disk]
# RUNS=n sets the number of rounds (default 5); COPIES=n the copies of the corpus (default 20,
# which makes 220 banks). On a machine shared with other work, REALTIME=1 runs every contender
# under the real-time scheduler (chrt -f; needs root), so that both cores are really there.
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build-bench}
work=${2:-$build/bench-tree}
runs=${RUNS:-5}
copies=${COPIES:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$root/../shared/corpus
harvane=$build/bin/Harvane
[[ -x $harvane ]] || { echo "build Harvane in $build first" >&2; exit 1; }
[[ -d $corpus ]] || { echo "no corpus at $corpus" >&2; exit 1; }

# The tree: the corpus banks in several game folders, the same names in each.
rm -rf "$work"
mkdir -p "$work/bin"
for ((c = 1; c <= copies; c++)); do
  while IFS= read -r -d '' bank; do
    rel=${bank#"$corpus"/}
    mkdir -p "$work/game/copy$c/$(dirname "$rel")"
    cp "$bank" "$work/game/copy$c/$rel"
  done < <(find "$corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) -print0)
done
chmod -R u+w "$work/game"
banks=$(find "$work/game" -type f | wc -l)
bytes=$(du -sb "$work/game" | cut -f1)
# A private copy of the program, so that no settings file of the user changes the options.
cp "$harvane" "$work/bin/Harvane"
mkdir -p "$work/stored"
cp "$harvane" "$work/stored/Harvane"
printf '[General]\nRebuildOgg=0\n' > "$work/stored/Harvane.ini"
cat "$work"/game/*/*/* > /dev/null

rt=()
if [[ ${REALTIME:-0} == 1 ]]; then
  chrt -f 10 true 2> /dev/null && rt=(chrt -f 10) || echo "no real-time scheduling here" >&2
fi
seconds() {
  local start end
  start=$(date +%s.%N)
  "${rt[@]}" "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }
# No display for Harvane, taken away here once: a wrapper such as env would add a program start
# of its own to every Harvane run, and not to cp's.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
hv=("$work/bin/Harvane")
stored=("$work/stored/Harvane")

best_j1=999; best_j2=999; best_cp=999; best_r=999; best_s=999
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/j1" "$work/j2" "$work/cp" "$work/r" "$work/s"; sync
  # Each contender starts with nothing left to write back; the order alternates between rounds.
  if ((i % 2)); then
    j1=$(seconds "${hv[@]}" /C /J:1 /R /D "/O:$work/j1" "$work/game"); sync
    j2=$(seconds "${hv[@]}" /C /J:2 /R /D "/O:$work/j2" "$work/game"); sync
  else
    j2=$(seconds "${hv[@]}" /C /J:2 /R /D "/O:$work/j2" "$work/game"); sync
    j1=$(seconds "${hv[@]}" /C /J:1 /R /D "/O:$work/j1" "$work/game"); sync
  fi
  cpr=$(seconds cp -r "$work/game" "$work/cp"); sync
  r=$(seconds "${hv[@]}" /C /R "/O:$work/r" "$work/game"); sync
  st=$(seconds "${stored[@]}" /C /R "/O:$work/s" "$work/game"); sync
  printf 'run %d: /R /D /J:1 %.3f s | /R /D /J:2 %.3f s | cp -r %.3f s | /R %.3f s | /R stored %.3f s\n' \
    "$i" "$j1" "$j2" "$cpr" "$r" "$st"
  best_j1=$(min "$j1" "$best_j1"); best_j2=$(min "$j2" "$best_j2")
  best_cp=$(min "$cpr" "$best_cp"); best_r=$(min "$r" "$best_r"); best_s=$(min "$st" "$best_s")
done
diff -r "$work/j1" "$work/j2" > /dev/null && same=yes || same=NO

printf '\n%d banks, %d bytes, on %d cores (load average now: %s)\n' "$banks" "$bytes" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '/R /D best of %d: /J:1 %.3f s | /J:2 %.3f s | speed-up %.2f (target >= 1.7); same files: %s\n' \
  "$runs" "$best_j1" "$best_j2" "$(echo "$best_j1 / $best_j2" | bc -l)" "$same"
printf '/R best of %d: cp -r %.3f s | Harvane /C /R %.3f s (ratio %.2f) | stored data only %.3f s (ratio %.2f; target <= 1.3)\n' \
  "$runs" "$best_cp" "$best_r" "$(echo "$best_r / $best_cp" | bc -l)" "$best_s" \
  "$(echo "$best_s / $best_cp" | bc -l)"
rm -rf "$work"
