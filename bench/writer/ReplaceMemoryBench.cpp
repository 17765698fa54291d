// Peak memory of replacing one sample with a 424 KB FLAC file of silence that decodes to 256 MiB
// of 16-bit audio (2^27 mono frames at 48 kHz), each way run in a process of its own: the
// replacement as it is done now (the audio read and converted piece by piece and held once, no
// copy for playing it), and the earlier way side by side (the float audio whole, copied for the
// rate and for the channel step, then encoded, and a copy of the sample's bank kept for playing
// it). Target: now at most 3 times the decoded 16-bit size + 64 MiB above an idle process. Also
// the peak of planning a replacement with five minutes of stereo.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/writer/BenchFiles.h"
#include "encode/AudioFile.h"
#include "encode/Encoders.h"
#include "format/BankModel.h"
#include "shell/BankEdits.h"
#include "tests/support/BankWriter.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

constexpr uint32_t kChannels = 1;
constexpr uint32_t kRate = 48000;
constexpr uint64_t kFrames = uint64_t{1} << 27;
constexpr double kPcm16MiB = kFrames * kChannels * 2 / 1048576.0;

// The FLAC file of silence, written in pieces.
const std::string& SilenceFlac() {
  static const std::string path = [] {
    const std::string p = Scratch().File("silence.flac");
    SF_INFO info{};
    info.channels = kChannels;
    info.samplerate = kRate;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(p.c_str(), SFM_WRITE, &info);
    std::vector<short> zeros(size_t{1} << 20);
    for (uint64_t done = 0; file != nullptr && done < kFrames;) {
      const uint64_t n = std::min<uint64_t>(zeros.size() / kChannels, kFrames - done);
      sf_writef_short(file, zeros.data(), static_cast<sf_count_t>(n));
      done += n;
    }
    if (file != nullptr) sf_close(file);
    return p;
  }();
  return path;
}

// A bank of one short mono 48 kHz PCM16 sample.
const std::string& SmallBank() {
  static const std::string path = [] {
    const std::string p = Scratch().File("small.fsb");
    Fsb5BankSpec spec;
    spec.Samples = {Fsb5Sample("voice", 1000, PatternBytes(4000, 1))};
    spec.Samples[0].RateIndex = 9;    // 48000 Hz
    spec.Samples[0].ChannelCode = 0;  // 1 channel
    WriteBytes(p, BuildFsb5(spec));
    return p;
  }();
  return path;
}

// The peak resident size in MiB of a child process that runs work; negative when work failed.
double ChildPeakMiB(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(benchmark::State& state, const std::function<bool()>& work) {
  SilenceFlac();
  SmallBank();
  double peak = 0;
  double idle = 0;
  for (auto _ : state) {
    idle = ChildPeakMiB([] { return true; });
    peak = ChildPeakMiB(work);
  }
  if (peak < 0) {
    state.SkipWithError("the replacement failed");
    return;
  }
  state.counters["peak_MiB"] = peak - idle;
  state.counters["pcm16_MiB"] = kPcm16MiB;
  state.counters["target_MiB"] = 3 * kPcm16MiB + 64;
  struct stat info {};
  if (stat(SilenceFlac().c_str(), &info) == 0)
    state.counters["flac_KiB"] = static_cast<double>(info.st_size) / 1024.0;
}

void BM_ReplaceWithLargeFlac(benchmark::State& state) {
  Report(state, [] {
    TBankEdits edits;
    if (!edits.Open(TOpenedBank::Open(SmallBank()), 0).empty()) return false;
    TReplaceOptions force;
    force.Force = true;
    if (!edits.Replace(0, SilenceFlac(), force).Ok) return false;
    return edits.SaveAs(Scratch().File("now.fsb")).Written;
  });
}
BENCHMARK(BM_ReplaceWithLargeFlac)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The earlier way: the whole file as float, a copy for the rate step and one for the channel
// step (both kept until the encode was done), the encoded bytes, and the sample's bank copied
// whole into memory for playing it.
void BM_ReplaceWithLargeFlacTheEarlierWay(benchmark::State& state) {
  Report(state, [] {
    TAudioFile file;
    std::string error;
    if (!ReadAudioFile(SilenceFlac(), file, error)) return false;
    const TPcmAudio resampled = file.Pcm;
    const TPcmAudio converted = resampled;
    TBytes data;
    if (!EncodePcm(converted, TPcmLayout{}, data, error)) return false;
    const std::shared_ptr<TFileByteSource> source = TFileByteSource::Open(SmallBank());
    TBankModel model;
    if (source == nullptr || !WalkBank(*source, source->Size(), 0, model)) return false;
    model.Samples[0].FrameCount = static_cast<uint32_t>(converted.Frames());
    model.SetNewData(0, std::make_shared<const std::vector<uint8_t>>(std::move(data)));
    struct TVectorSink final : IByteSink {
      bool Write(const uint8_t* bytes, size_t count) override {
        Out.insert(Out.end(), bytes, bytes + count);
        return true;
      }
      std::vector<uint8_t> Out;
    } playback;
    if (!WriteSampleAlone(model, model.Samples[0], *source, playback).Written) return false;
    const int to = ::open(Scratch().File("earlier.fsb").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TFileSink sink(to);
    const bool written = WriteBank(model, *source, sink).Written;
    ::close(to);
    benchmark::DoNotOptimize(playback.Out.data());
    return written;
  });
}
BENCHMARK(BM_ReplaceWithLargeFlacTheEarlierWay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Peak memory of planning a replacement of a stereo sample with five minutes of 48 kHz stereo
// (55 MiB as 16-bit audio), above an idle process.
void BM_PlanReplacementPeak(benchmark::State& state, int format, const char* name) {
  const std::string path = WriteFiveMinuteStereo(name, format);
  StereoBankFile();
  double peak = 0;
  double idle = 0;
  for (auto _ : state) {
    idle = ChildPeakMiB([] { return true; });
    peak = ChildPeakMiB([&path] { return PlanStereoReplacement(path); });
  }
  if (peak < 0) {
    state.SkipWithError("no plan");
    return;
  }
  state.counters["peak_MiB"] = peak - idle;
}
BENCHMARK_CAPTURE(BM_PlanReplacementPeak, Wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "plan.wav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanReplacementPeak, Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "plan.flac")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
