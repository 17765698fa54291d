#!/usr/bin/env bash
# Whole-process time of decoding the real banks of ../shared/corpus: Harvane /C /S /D against
# skaldrip x and brimwave on the same banks, best of several rounds each, one line per bank.
# Usage: bench/shell/corpus_decode.sh BUILD_DIR [ROUNDS]
# BASELINE_SKALDRIP=/path/to/an/older/skaldrip adds that program as a fourth column.
source "$(dirname "$0")/bench-common.bash"
build="$(cd "$1" && pwd)"
rounds="${2:-5}"
need_corpus
need_built Harvane skaldrip brimwave
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
private_program "$build/bin/Harvane" "$work"   # reads no settings file of the build

# Best wall time in milliseconds of running "$@" in a fresh folder, over the rounds.
best() {
  local best_ms=""
  for _ in $(seq "$rounds"); do
    rm -rf "$work/run" && mkdir "$work/run"
    local start end ms
    start=$(date +%s%N)
    (cd "$work/run" && "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}

printf '%-45s %12s %12s %12s' bank "Harvane /D" "skaldrip x" brimwave
[ -n "${BASELINE_SKALDRIP:-}" ] && printf ' %12s' "old skaldrip"
printf '\n'
total_h=0 total_s=0 total_b=0 total_o=0
for bank in "$corpus"/*/*.fsb "$corpus"/*/*.bank; do
  name="${bank#"$corpus"/}"
  cp "$bank" "$work/bank"
  h=$(best "$work/Harvane" /C /S /D "/O:$work/run/out" "$work/bank")
  s=$(best "$build/bin/skaldrip" x "$work/bank")
  b=$(best "$build/bin/brimwave" "$work/bank")
  total_h=$((total_h + h)) total_s=$((total_s + s)) total_b=$((total_b + b))
  printf '%-45s %10s ms %10s ms %10s ms' "$name" "$h" "$s" "$b"
  if [ -n "${BASELINE_SKALDRIP:-}" ]; then
    o=$(best "$BASELINE_SKALDRIP" x "$work/bank")
    total_o=$((total_o + o))
    printf ' %10s ms' "$o"
  fi
  printf '\n'
done
printf '%-45s %10s ms %10s ms %10s ms' total "$total_h" "$total_s" "$total_b"
[ -n "${BASELINE_SKALDRIP:-}" ] && printf ' %10s ms' "$total_o"
printf '\n'
echo "(skaldrip skips sub-sounds without a name, which every fmod5sharp bank has: compare Harvane"
echo " with brimwave there, and with skaldrip on pyfmodex/test.fsb and the .bank file)"
