#!/bin/bash
# A game's install: a tree of at least 1,000 files that hold no bank (70 % random bytes, 15 %
# zeros, 15 % text; 1 KiB to 1 MiB each, log-uniform; 200 MiB or more in all) with the banks of
# the corpus spread through it. Times, each side by side with its baseline in the same rounds:
#   `Harvane /C /R` over the tree against `cp -r` of it (target: at most 1.3 x);
#   `Harvane /C /S` over a 256 MiB file without a bank against `cat` of it (target: 1.25 x);
#   "Extract Folder..." in the window against `Harvane /C /R /S` over the same tree with the
#   same options (target: at most 1.2 x), when bench_window_folder is built.
# Usage: bench/shell/console_install.sh [release build dir] [work dir on the target disk]
# RUNS=n sets the number of rounds (default 3); FILES=n the files that hold no bank (1400).
# BASELINE=/path/to/another/Harvane times that program's /R and /S too, in the same rounds.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-install 3 "$@"
files=${FILES:-1400}
need_built Harvane
need_corpus

rm -rf "$work"
mkdir -p "$work/game"
private_program "$harvane" "$work/bin"
if [[ -n ${BASELINE:-} ]]; then private_program "$BASELINE" "$work/baseline"; fi

# The files that hold no bank, in folders of 50 as an install has them.
line='{"name": "texture_atlas_03", "width": 2048, "height": 2048, "mips": 11, "format": "BC7"}'
total=0
for ((i = 0; i < files; i++)); do
  dir=$work/game/data$((i / 50))
  mkdir -p "$dir"
  # Log-uniform from 1 KiB to 1 MiB: 2^(10 * u) KiB.
  size=$(awk -v u="$(( (i * 7919) % 1000 ))" 'BEGIN { printf "%d", 1024 * 2 ^ (10 * u / 1000) }')
  case $(( i % 20 )) in
    0|1|2) head -c "$size" /dev/zero > "$dir/blank$i.bin" ;;
    3|4|5) { yes "$line" || true; } | head -c "$size" > "$dir/meta$i.json" ;;
    *) head -c "$size" /dev/urandom > "$dir/tex$i.dds" ;;
  esac
  total=$((total + size))
done
# The corpus banks between them.
n=0
while IFS= read -r -d '' bank; do
  dir=$work/game/data$((n % (files / 50)))/sound
  mkdir -p "$dir"
  cp "$bank" "$dir/"
  n=$((n + 1))
done < <(find "$corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) -print0)
chmod -R u+w "$work/game"
bytes=$(du -sb "$work/game" | cut -f1)
head -c $((256 << 20)) /dev/urandom > "$work/nobank.dat"
cat "$work/game"/*/* "$work/game"/*/sound/* "$work/nobank.dat" > /dev/null 2>&1 || true

# No display for Harvane, taken away here once.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
hv=$work/bin/Harvane

best_cp=999; best_r=999; best_cat=999; best_s=999; base_r=999; base_s=999
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/cp" "$work/r" "$work/s" "$work/br" "$work/bs"; sync
  cpr=$(seconds cp -r "$work/game" "$work/cp"); sync
  r=$(seconds "$hv" /C /R "/O:$work/r" "$work/game"); sync
  ct=$(seconds cat "$work/nobank.dat")
  st=$(seconds "$hv" /C /S "/O:$work/s" "$work/nobank.dat") || true
  printf 'run %d: cp -r %.3f s | /R %.3f s | cat %.3f s | /S %.3f s' "$i" "$cpr" "$r" "$ct" "$st"
  if [[ -n ${BASELINE:-} ]]; then
    br=$(seconds "$work/baseline/Harvane" /C /R "/O:$work/br" "$work/game") || true; sync
    bs=$(seconds "$work/baseline/Harvane" /C /S "/O:$work/bs" "$work/nobank.dat") || true
    printf ' | baseline /R %.3f s, /S %.3f s' "$br" "$bs"
    base_r=$(min "$br" "$base_r"); base_s=$(min "$bs" "$base_s")
  fi
  printf '\n'
  best_cp=$(min "$cpr" "$best_cp"); best_r=$(min "$r" "$best_r")
  best_cat=$(min "$ct" "$best_cat"); best_s=$(min "$st" "$best_s")
done
printf '\n%d files that hold no bank (%d bytes) and %d banks, %d bytes in all, on %d cores (load average: %s)\n' \
  "$files" "$total" "$n" "$bytes" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '/R best of %d: cp -r %.3f s | Harvane /C /R %.3f s (ratio %.2f; target <= 1.3)\n' \
  "$runs" "$best_cp" "$best_r" "$(echo "$best_r / $best_cp" | bc -l)"
printf '/S over 256 MiB without a bank, best of %d: cat %.3f s | Harvane /C /S %.3f s (ratio %.2f; target <= 1.25)\n' \
  "$runs" "$best_cat" "$best_s" "$(echo "$best_s / $best_cat" | bc -l)"
if [[ -n ${BASELINE:-} ]]; then
  printf 'baseline best of %d: /R %.3f s (ratio %.2f to cp -r) | /S %.3f s (ratio %.2f to cat)\n' \
    "$runs" "$base_r" "$(echo "$base_r / $best_cp" | bc -l)" "$base_s" \
    "$(echo "$base_s / $best_cat" | bc -l)"
fi
if [[ -x $build/bin/bench_window_folder ]]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/bench_window_folder" "$work/game" "$hv" "$work" "$runs"
fi
rm -rf "$work"
