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
  static const Bytes bank = [] {
    Fsb4BankSpec spec;
    for (int i = 0; i < kSamples; ++i) {
      spec.Samples.push_back(Fsb4Sample("sample_" + std::to_string(i), 8, Bytes(16, 1)));
    }
    return BuildFsb4(spec);
  }();
  return bank;
}

const Bytes& Fsb5Bank() {
  static const Bytes bank = [] {
    Fsb5BankSpec spec;
    for (int i = 0; i < kSamples; ++i) {
      Fsb5SampleSpec s;
      s.Name = "sample_" + std::to_string(i);
      s.SampleCount = 8;
      s.Data = Bytes(16, 1);
      s.Chunks = {FrequencyChunk(32000), LoopChunk(0, 7), {11, Bytes(20, 0), std::nullopt}};
      spec.Samples.push_back(std::move(s));
    }
    return BuildFsb5(spec);
  }();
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
