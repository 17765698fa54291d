// A hostile bank whose 65,535 name entries all point into one run of almost 16 MiB without a
// zero byte (a 17 MB file): opening it in the decoding library, and the peak memory of "skaldrip l" on
// it (a counter in KiB, measured by /usr/bin/time). Both must stay small: well under a second,
// at most 64 MiB.
#include "bench/tools/PeakMemory.h"
#include "decode/Decode.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr uint32_t kNames = 65535;
// The name table fills the largest section a bank may declare.
constexpr uint32_t kRunBytes = 0xFFFFFF - 4 * kNames;

void NameBombOpen(benchmark::State& state) {
  const Bytes bomb = Fsb5NameBomb(kNames, kRunBytes);
  auto source = std::make_shared<TMemoryByteSource>(bomb);
  for (auto _ : state) {
    TDecodeError error = TDecodeError::None;
    auto bank = TSoundBank::Open(source, bomb.size(), 0, error);
    if (!bank || bank->SubSounds().size() != kNames) state.SkipWithError("the bank did not open");
    benchmark::DoNotOptimize(bank);
  }
}

void NameBombSkaldripList(benchmark::State& state) {
  ScratchDir dir;
  const std::string bank = dir.File("bomb.fsb");
  WriteBytes(bank, Fsb5NameBomb(kNames, kRunBytes));
  MeasurePeakMemory(state, SKALDRIP_BINARY, {"l", bank}, dir.File("time.txt"));
}

}  // namespace

BENCHMARK(NameBombOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(NameBombSkaldripList)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
