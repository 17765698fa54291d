#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them all; figures go to standard output.
# The benchmark programs are the ones the build lists in build-bench/benchmarks.list; the timed
# scripts are every bench/<layer>/*.sh and *.py, each given the build folder.
# Arguments are passed to the Google Benchmark programs (for example --benchmark_filter=Scan).
# BASELINE=/path/to/another/Harvane adds that program to the console figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARVANE_TESTS=OFF \
  -DHARVANE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
while read -r kind program; do
  [ -n "$kind" ] || continue
  echo "== $(basename "$program")"
  case "$kind" in
    google) "$program" --benchmark_min_time=0.2 "$@" ;;
    timed) "$program" ;;
  esac
done < "$build/benchmarks.list"

for script in "$root"/bench/*/*.sh "$root"/bench/*/*.py; do
  echo "== ${script#"$root"/}"
  "$script" "$build"
done
