#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them all; figures go to standard output.
# BASELINE=/path/to/another/Harvane adds that program to the console figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARVANE_TESTS=OFF \
  -DHARVANE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
for bench in format_bench reader_bench bench_window bench_codecs bench_mpeg_vorbis bench_skaldrip_memory \
    bench_ogg_rebuild; do
  echo "== $bench"
  "$build/bin/$bench" --benchmark_min_time=0.2 "$@"
done
echo "== console start-up and scan"
"$root/bench/shell/console_start.sh" "$build"
echo "== console extraction"
"$root/bench/shell/console_extract.sh" "$build"
echo "== waveform of a 10-minute sample (synthetic source, then decoded Vorbis)"
"$build/bin/bench_audio_waveform"
"$build/bin/bench_window_waveform"
echo "== decoding the real banks of the corpus"
"$root/bench/shell/corpus_decode.sh" "$build"
echo "== window start to first painted rows"
"$root/bench/window/window_start.py" "$build/bin/Harvane"
