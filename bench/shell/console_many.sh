#!/bin/bash
# Console runs over many files, each contender side by side with its baseline in every round
# (best of RUNS rounds counts; peak memory is the largest of the rounds):
#  1. keys: `/C /R` over 3,000 small files with 1,000 [Keys] entries in the settings, /J:1 and
#     /J:2, against the same run without keys (target: peak <= 64 MiB);
#  2. small files: `/C /R` over 100,000 files of 100 bytes against `cp -r` of the same tree
#     (target: <= 3 x, peak <= 64 MiB);
#  3. balance: `/C /R /D` with /J:2 against /J:1 over a tree in which one large bank takes at
#     least a quarter of the one-thread work (target: >= 1.7 x); both must write the same files.
# BASELINE=<another Harvane> runs that program too in every round, for a figure before a change.
# Usage: bench/shell/console_many.sh [release build dir] [work dir on the target disk]
# RUNS=n rounds (default 3); SMALL=n files for 2 (default 100000); COPIES=n copies of the
# corpus banks for 3 (default 4), BIG=n MiB for each of the 8 PCM samples of its large bank
# (default 16). PARTS="keys small balance" picks the parts to run.
source "$(dirname "$0")/bench-common.bash"
bench_args bench-many 3 "$@"
small=${SMALL:-100000}
copies=${COPIES:-4}
big=${BIG:-16}
parts=${PARTS:-keys small balance}
has() { [[ " $parts " == *" $1 "* ]]; }
need_built Harvane shell_bench_bankgen
need_corpus
gen=$build/bin/shell_bench_bankgen
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

rm -rf "$work"
mkdir -p "$work"
keys=$'[General]\nVerboseMode=0\n[Keys]\n'
for ((k = 1; k <= 1000; k++)); do keys+="Key$k=key-number-$k-of-the-settings"$'\n'; done
quiet=$'[General]\nVerboseMode=0\n'
private_program "$harvane" "$work/now-keys" "$keys"
private_program "$harvane" "$work/now" "$quiet"
contenders=(now)
if [[ -n ${BASELINE:-} ]]; then
  private_program "$BASELINE" "$work/base-keys" "$keys"
  private_program "$BASELINE" "$work/base" "$quiet"
  contenders+=(base)
fi

# /usr/bin/time writes to a file of its own, so the program's output never mixes in.
run() {  # <result var prefix> <command...>
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -o "$work/time.txt" -f '%M' "${@:2}" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  eval "$1_s=$(echo "$end - $start" | bc -l)"
  eval "$1_k=$(tail -1 "$work/time.txt")"
}
mib() { echo "$1 / 1024" | bc -l; }

for c in "${contenders[@]}"; do
  for j in 1 2; do declare "k_${c}_$j=0" "n_${c}_$j=0"; done
done
best_cp=999; declare -A best_r peak_r best_j1 best_j2
for c in "${contenders[@]}"; do best_r[$c]=999; peak_r[$c]=0; best_j1[$c]=999; best_j2[$c]=999; done
best_big=999; same=-

# 1. keys over 3,000 small files (a tiny bank in every hundredth).
if has keys; then
mkdir -p "$work/keys-tree"
"$gen" "$work/tiny.fsb" 2 0 4096 > /dev/null
for ((f = 0; f < 3000; f++)); do
  d=$work/keys-tree/f$((f % 30))
  mkdir -p "$d"
  if ((f % 100 == 0)); then cp "$work/tiny.fsb" "$d/bank$f.fsb"; else head -c 100 /dev/urandom > "$d/file$f.dat"; fi
done
for ((i = 1; i <= runs; i++)); do
  line="keys run $i:"
  for c in "${contenders[@]}"; do
    for j in 1 2; do
      rm -rf "$work/out"
      run r "$work/$c-keys/Harvane" /C /J:$j /R "/O:$work/out" "$work/keys-tree"
      declare "k_${c}_$j=$(max "$r_k" "$(eval echo "\$k_${c}_$j")")"
      rm -rf "$work/out"
      run r "$work/$c/Harvane" /C /J:$j /R "/O:$work/out" "$work/keys-tree"
      declare "n_${c}_$j=$(max "$r_k" "$(eval echo "\$n_${c}_$j")")"
      line+=" $c /J:$j $(printf '%.1f' "$(mib "$(eval echo "\$k_${c}_$j")")") MiB (no keys $(printf '%.1f' "$(mib "$(eval echo "\$n_${c}_$j")")") MiB) |"
    done
  done
  echo "$line"
done
rm -rf "$work/keys-tree" "$work/out"
fi

# 2. many small files against cp -r.
if has small; then
mkdir -p "$work/small"
for ((d = 0; d < small / 1000; d++)); do
  mkdir -p "$work/small/d$d"
  for ((f = 0; f < 1000; f++)); do printf '%0100d' "$f" > "$work/small/d$d/f$f.txt"; done
done
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/cp"; sync
  run r cp -r "$work/small" "$work/cp"
  best_cp=$(min "$r_s" "$best_cp")
  line=$(printf 'small run %d: cp -r %.2f s' "$i" "$r_s")
  for c in "${contenders[@]}"; do
    rm -rf "$work/out"; sync
    run r "$work/$c/Harvane" /C /R "/O:$work/out" "$work/small"
    best_r[$c]=$(min "$r_s" "${best_r[$c]}"); peak_r[$c]=$(max "$r_k" "${peak_r[$c]}")
    line+=$(printf ' | %s /R %.2f s, %.1f MiB' "$c" "$r_s" "$(mib "$r_k")")
  done
  echo "$line"
done
rm -rf "$work/small" "$work/cp" "$work/out"
fi

# 3. balance: one large bank and copies of the small corpus banks.
if has balance; then
mkdir -p "$work/balance"
large=$work/large.fsb
"$gen" "$large" 8 "$big" > /dev/null
for ((c = 1; c <= copies; c++)); do copy_corpus "$work/balance/copy$c"; done
mkdir -p "$work/balance/copy2/big"
cp "$large" "$work/balance/copy2/big/"
chmod -R u+w "$work/balance"
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/big"
  run r "$work/now/Harvane" /C /J:1 /D "/O:$work/big" "$large"
  best_big=$(min "$r_s" "$best_big")
  line=$(printf 'balance run %d: the large bank alone %.2f s' "$i" "$r_s")
  for c in "${contenders[@]}"; do
    rm -rf "$work/j1-$c" "$work/j2-$c"; sync
    run r "$work/$c/Harvane" /C /J:1 /R /D "/O:$work/j1-$c" "$work/balance"
    best_j1[$c]=$(min "$r_s" "${best_j1[$c]}")
    run r2 "$work/$c/Harvane" /C /J:2 /R /D "/O:$work/j2-$c" "$work/balance"
    best_j2[$c]=$(min "$r2_s" "${best_j2[$c]}")
    line+=$(printf ' | %s /J:1 %.2f s, /J:2 %.2f s' "$c" "$r_s" "$r2_s")
  done
  echo "$line"
done
diff -r "$work/j1-now" "$work/j2-now" > /dev/null && same=yes || same=NO
fi

printf '\non %d cores (load average now: %s)\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${contenders[@]}"; do
  has keys && printf '%s: keys peak /J:1 %.1f MiB, /J:2 %.1f MiB (target <= 64); without keys %.1f / %.1f MiB\n' "$c" \
    "$(mib "$(eval echo "\$k_${c}_1")")" "$(mib "$(eval echo "\$k_${c}_2")")" \
    "$(mib "$(eval echo "\$n_${c}_1")")" "$(mib "$(eval echo "\$n_${c}_2")")"
  has small && printf '%s: %d small files: cp -r %.2f s | /R %.2f s (ratio %.2f, target <= 3), peak %.1f MiB (target <= 64)\n' "$c" \
    "$small" "$best_cp" "${best_r[$c]}" "$(echo "${best_r[$c]} / $best_cp" | bc -l)" "$(mib "${peak_r[$c]}")"
  has balance && printf '%s: /R /D balance: /J:1 %.2f s, /J:2 %.2f s, speed-up %.2f (target >= 1.7); the large bank is %.0f %% of /J:1\n' "$c" \
    "${best_j1[$c]}" "${best_j2[$c]}" "$(echo "${best_j1[$c]} / ${best_j2[$c]}" | bc -l)" \
    "$(echo "100 * $best_big / ${best_j1[$c]}" | bc -l)"
done
has balance && echo "/J:1 and /J:2 wrote the same files: $same"
rm -rf "$work"
