// Writer benchmark: a 512 MiB PCM bank walked and written back unchanged, against a plain copy
// of the same file in 1 MiB pieces (what cp does) from the same run. The round trip should take
// at most twice the copy.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/writer/BenchFiles.h"
#include "decode/Decode.h"
#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "writer/BankWrite.h"

namespace {

constexpr size_t kSamples = 64;
constexpr size_t kSampleBytes = size_t{8} << 20;  // 64 samples of 8 MiB: 512 MiB of data

const std::string& LargeBank() { return PcmBankFile("large.fsb", kSamples, kSampleBytes); }

void BM_CopyFile(benchmark::State& state) {
  const std::string& in = LargeBank();
  const std::string out = Scratch().File("copy.fsb");
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (auto _ : state) {
    CopyFile(in, out, buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSamples * kSampleBytes);
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoundTripUnchanged(benchmark::State& state) {
  const std::string& in = LargeBank();
  const std::string out = Scratch().File("written.fsb");
  for (auto _ : state) {
    if (!RewriteBankFile(in, out, [](TBankModel&, IByteSource&) { return true; }))
      state.SkipWithError("the bank could not be written back");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSamples * kSampleBytes);
}
BENCHMARK(BM_RoundTripUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
