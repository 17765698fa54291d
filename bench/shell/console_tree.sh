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
source "$(dirname "$0")/bench-common.bash"
bench_args bench-tree 5 "$@"
copies=${COPIES:-20}
need_built Harvane
need_corpus

# The tree: the corpus banks in several game folders, the same names in each.
rm -rf "$work"
for ((c = 1; c <= copies; c++)); do copy_corpus "$work/game/copy$c"; done
chmod -R u+w "$work/game"
banks=$(find "$work/game" -type f | wc -l)
bytes=$(du -sb "$work/game" | cut -f1)
private_program "$harvane" "$work/bin"
private_program "$harvane" "$work/stored" $'[General]\nRebuildOgg=0\n'
cat "$work"/game/*/*/* > /dev/null

if [[ ${REALTIME:-0} == 1 ]]; then
  chrt -f 10 true 2> /dev/null && bench_runner=(chrt -f 10) || echo "no real-time scheduling here" >&2
fi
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
