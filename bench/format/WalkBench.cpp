// The bank walker on its own: FSB4 and FSB5 banks of 65535 samples walked into a model from
// memory (the reader benchmarks add the file and the browser's sample list on top).
#include <benchmark/benchmark.h>

#include <string>

#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/BytesSource.h"

namespace {

constexpr int kSamples = 65535;

const Bytes& Fsb4Bank() {
  static const Bytes bank = TinySamplesFsb4(kSamples);
  return bank;
}

const Bytes& Fsb5Bank() {
  static const Bytes bank = TinySamplesFsb5(kSamples);
  return bank;
}

void Walk(benchmark::State& state, const Bytes& bank) {
  TBytesSource source(bank);
  for (auto _ : state) {
    TBankModel model;
    if (!WalkBank(source, bank.size(), 0, model) || model.Samples.size() != kSamples) {
      state.SkipWithError("walk failed");
    }
    benchmark::DoNotOptimize(model.Samples.data());
  }
}
void BM_WalkFsb4(benchmark::State& state) { Walk(state, Fsb4Bank()); }
void BM_WalkFsb5(benchmark::State& state) { Walk(state, Fsb5Bank()); }
BENCHMARK(BM_WalkFsb4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFsb5)->Unit(benchmark::kMillisecond);

}  // namespace
