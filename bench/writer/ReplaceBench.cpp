// Replacing one sample of a 100 MiB PCM bank (walk, encode the replacement, write the new bank),
// against a plain copy of the same file in 1 MiB pieces (what cp does) and the encode of that
// sample alone, all from the same run. The replacement should take at most twice the copy plus
// the encode; in an encrypted copy of the bank (read decrypted, written encrypted again) the
// cipher's cost comes on top. Also the plan of a replacement with five minutes of stereo.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/writer/BenchFiles.h"
#include "decode/Decode.h"
#include "encode/Encode.h"
#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaveFile.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

constexpr size_t kSamples = 25;
constexpr size_t kSampleBytes = size_t{4} << 20;  // 25 samples of 4 MiB: 100 MiB of data
constexpr uint32_t kReplacementFrames = 5 * 44100;

const std::string& Bank() { return PcmBankFile("bank.fsb", kSamples, kSampleBytes); }

constexpr char kKey[] = "Bench-Key-42";

// The bank encrypted from its first byte with kKey, as a game ships it.
const std::string& EncryptedBank() {
  static const std::string path = [] {
    const std::string p = Scratch().File("secret.fsb");
    const std::shared_ptr<TFileByteSource> plain = TFileByteSource::Open(Bank());
    const int to = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TFileSink sink(to);
    TEncryptingByteSink encrypting(sink, TBankKey(kKey, kKey + sizeof kKey - 1), 0);
    std::vector<uint8_t> piece(size_t{1} << 20);
    for (uint64_t at = 0; at < plain->Size();) {
      const size_t n = plain->ReadAt(at, piece.data(), piece.size());
      if (n == 0 || !encrypting.Write(piece.data(), n)) break;
      at += n;
    }
    ::close(to);
    return p;
  }();
  return path;
}

// Five seconds of a tone, a 16-bit mono WAV file at 44100 Hz.
const std::string& Replacement() {
  static const std::string path = [] {
    const std::string p = Scratch().File("tone.wav");
    std::vector<int16_t> tone(kReplacementFrames);
    for (uint32_t f = 0; f < kReplacementFrames; ++f)
      tone[f] = static_cast<int16_t>(8000 * std::sin(0.06 * f));
    WriteBytes(p, Pcm16Wave(tone, 1, 44100));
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
    const bool replaced = RewriteBankFile(in, out, [](TBankModel& model, IByteSource& source) {
      return ReplaceSample(model, source, kSamples / 2, Replacement()).Ok;
    });
    if (!replaced) state.SkipWithError("the sample could not be replaced");
  }
}
BENCHMARK(BM_ReplaceOneSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceOneSampleEncrypted(benchmark::State& state) {
  const std::string& in = EncryptedBank();
  const std::string out = Scratch().File("replaced-secret.fsb");
  const TBankKey key(kKey, kKey + sizeof kKey - 1);
  for (auto _ : state) {
    const std::shared_ptr<TFileByteSource> file = TFileByteSource::Open(in);
    TDecryptingByteSource source(file, key, 0);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TBankModel model;
    TFileSink sink(to);
    TEncryptingByteSink encrypting(sink, key, 0);
    if (!WalkBank(source, file->Size(), 0, model) ||
        !ReplaceSample(model, source, kSamples / 2, Replacement()).Ok ||
        !WriteBank(model, source, encrypting).Written) {
      state.SkipWithError("the sample could not be replaced");
    }
    ::close(to);
  }
}
BENCHMARK(BM_ReplaceOneSampleEncrypted)->Unit(benchmark::kMillisecond)->UseRealTime();

// Planning a replacement of a stereo sample with five minutes of 48 kHz stereo: what the window
// does before it shows what the replacement will change.
void BM_PlanReplacement(benchmark::State& state, int format, const char* name) {
  const std::string path = WriteFiveMinuteStereo(name, format);
  for (auto _ : state) {
    if (!PlanStereoReplacement(path)) state.SkipWithError("no plan");
  }
}
BENCHMARK_CAPTURE(BM_PlanReplacement, Wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "plan.wav")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanReplacement, Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "plan.flac")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
