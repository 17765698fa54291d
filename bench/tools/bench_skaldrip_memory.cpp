// Peak memory of "skaldrip x" on a bank with one ten-minute sub-sound (stereo 48 kHz), for
// PCM16 and FADPCM: the tool's maximum resident set size is reported as a counter in KiB.
#include "bench/tools/PeakMemory.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr uint32_t kFrames = 48000 * 600;

Bytes TenMinuteBank(uint32_t codec) {
  Fsb5BankSpec spec;
  spec.Codec = codec;
  Fsb5SampleSpec s;
  s.Name = "long";
  s.SampleCount = kFrames;
  s.RateIndex = 9;
  s.ChannelCode = 1;
  const size_t bytes =
      codec == 16 ? (kFrames + 255) / 256 * 0x8C * 2 : static_cast<size_t>(kFrames) * 4;
  std::mt19937 random(codec);
  s.Data.resize(bytes);
  for (uint8_t& b : s.Data) b = static_cast<uint8_t>(random());
  spec.Samples = {s};
  return BuildFsb5(spec);
}

void SkaldripExtract(benchmark::State& state) {
  ScratchDir dir;
  const std::string bank = dir.File("long.fsb");
  WriteBytes(bank, TenMinuteBank(static_cast<uint32_t>(state.range(0))));
  MeasurePeakMemory(state, SKALDRIP_BINARY, {"x", bank}, dir.File("time.txt"));
}

}  // namespace

BENCHMARK(SkaldripExtract)->ArgName("codec")->Arg(2)->Arg(16)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
