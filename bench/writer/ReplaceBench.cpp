// Replacing one sample of a 100 MiB PCM bank (walk, encode the replacement, write the new bank),
// against a plain copy of the same file in 1 MiB pieces (what cp does) and the encode of that
// sample alone, all from the same run. The replacement should take at most twice the copy plus
// the encode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/writer/BenchFiles.h"
#include "decode/Decode.h"
#include "encode/Encode.h"
#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

constexpr size_t kSamples = 25;
constexpr size_t kSampleBytes = size_t{4} << 20;  // 25 samples of 4 MiB: 100 MiB of data
constexpr uint32_t kReplacementFrames = 5 * 44100;

ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

const std::string& Bank() {
  static const std::string path = [] {
    const std::string p = Scratch().File("bank.fsb");
    WritePcmBank(p, kSamples, kSampleBytes);
    return p;
  }();
  return path;
}

// Five seconds of a tone, a 16-bit mono WAV file at 44100 Hz.
const std::string& Replacement() {
  static const std::string path = [] {
    const std::string p = Scratch().File("tone.wav");
    ByteWriter w;
    w.Text("RIFF").U32(36 + kReplacementFrames * 2).Text("WAVE");
    w.Text("fmt ").U32(16).U16(1).U16(1).U32(44100).U32(88200).U16(2).U16(16);
    w.Text("data").U32(kReplacementFrames * 2);
    for (uint32_t f = 0; f < kReplacementFrames; ++f)
      w.U16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(0.06 * f))));
    WriteBytes(p, w.Data);
    return p;
  }();
  return path;
}

void BM_CopyFile(benchmark::State& state) {
  const std::string& in = Bank();
  const std::string out = Scratch().File("copy.fsb");
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (auto _ : state) {
    CopyFile(in, out, buffer);
  }
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeReplacement(benchmark::State& state) {
  TEncodeTarget target;
  target.Codec = 2;  // PCM16
  target.Channels = 1;
  target.Rate = 44100;
  for (auto _ : state) {
    if (!EncodeSampleFile(Replacement(), target).Ok) state.SkipWithError("no encode");
  }
}
BENCHMARK(BM_EncodeReplacement)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceOneSample(benchmark::State& state) {
  const std::string& in = Bank();
  const std::string out = Scratch().File("replaced.fsb");
  for (auto _ : state) {
    const std::shared_ptr<TFileByteSource> file = TFileByteSource::Open(in);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TFileByteSource& source = *file;
    const uint64_t size = source.Size();
    TBankModel model;
    TFileSink sink(to);
    if (!WalkBank(source, size, 0, model) ||
        !ReplaceSample(model, source, kSamples / 2, Replacement()).Ok ||
        !WriteBank(model, source, sink).Written) {
      state.SkipWithError("the sample could not be replaced");
    }
    ::close(to);
  }
}
BENCHMARK(BM_ReplaceOneSample)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
