#!/usr/bin/env bash
# Installs what is missing, builds everything with ASan and UBSan, and runs every test.
# HARVANE_FUZZ_SECONDS=N also builds the libFuzzer targets (reader, decoding library, writer) with
# clang and runs each for N seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARVANE_SANITIZE=ON \
  -DHARVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600

if [ -n "${HARVANE_FUZZ_SECONDS:-}" ]; then
  "$root/scripts/deps.sh" clang libclang-rt-14-dev
  fuzz="$root/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHARVANE_FUZZ=ON -DHARVANE_SANITIZE=ON -DHARVANE_BENCH=OFF >/dev/null
  cmake --build "$fuzz" -j"$(nproc)" --target fuzz_bank fuzz_decode fuzz_write
  # fuzz_bank seeds itself with small banks built in code; fuzz_decode starts from the real
  # banks of the corpus that are small enough to mutate quickly.
  mkdir -p "$fuzz/corpus-bank" "$fuzz/corpus-decode"
  if [ -d "$root/../shared/corpus" ]; then
    find "$root/../shared/corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) -size -200k \
      -exec cp -n {} "$fuzz/corpus-decode/" \;
  fi
  "$fuzz/bin/fuzz_bank" -max_total_time="$HARVANE_FUZZ_SECONDS" -rss_limit_mb=2048 \
    "$fuzz/corpus-bank"
  "$fuzz/bin/fuzz_decode" -max_total_time="$HARVANE_FUZZ_SECONDS" -rss_limit_mb=2048 \
    -max_len=262144 -timeout=30 "$fuzz/corpus-decode"
  # fuzz_write mutates the same small banks and writes each through an output tree of its own.
  mkdir -p "$fuzz/corpus-write"
  cp -n "$fuzz/corpus-decode/"* "$fuzz/corpus-write/" 2>/dev/null || true
  "$fuzz/bin/fuzz_write" -max_total_time="$HARVANE_FUZZ_SECONDS" -rss_limit_mb=2048 \
    -max_len=262144 -timeout=30 "$fuzz/corpus-write"
fi
