// What the writer benchmarks share: a scratch folder, a large PCM bank in it, the plain copy they
// are measured against, and a file as the bank writer's sink (its source is the decoding
// library's file source).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/Decode.h"
#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

// Writes an FSB5 PCM16 bank of count samples of sampleBytes each (a pattern per sample) to path.
inline void WritePcmBank(const std::string& path, size_t count, size_t sampleBytes) {
  Fsb5BankSpec spec;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    spec.Samples.push_back(Fsb5Sample(name,
                                      static_cast<uint32_t>(sampleBytes / 2),
                                      PatternBytes(sampleBytes, static_cast<uint8_t>(i))));
  }
  WriteBytes(path, BuildFsb5(spec));
}

// The benchmark program's scratch folder, made on first use and removed at its end.
inline ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

// The program's one PCM bank, written into the scratch folder as name on the first call (count
// samples of sampleBytes each); later calls return the same file.
inline const std::string& PcmBankFile(const std::string& name, size_t count, size_t sampleBytes) {
  static const std::string path = [&] {
    const std::string p = Scratch().File(name);
    WritePcmBank(p, count, sampleBytes);
    return p;
  }();
  return path;
}

// A plain copy of a file in 1 MiB pieces, what cp does: the baseline of the writer's figures.
inline void CopyFile(const std::string& in, const std::string& out, std::vector<uint8_t>& buffer) {
  const int from = ::open(in.c_str(), O_RDONLY);
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ssize_t got;
  while ((got = ::read(from, buffer.data(), buffer.size())) > 0) {
    if (::write(to, buffer.data(), static_cast<size_t>(got)) != got) break;
  }
  ::close(from);
  ::close(to);
}

class TFileSink final : public IByteSink {
 public:
  explicit TFileSink(int fd) : Fd_(fd) {}
  bool Write(const uint8_t* data, size_t count) override {
    return ::write(Fd_, data, count) == static_cast<ssize_t>(count);
  }

 private:
  int Fd_;
};

// Walks the bank file in, lets change edit the model (read from the same source), and writes the
// bank to out; false when a step fails.
inline bool RewriteBankFile(const std::string& in, const std::string& out,
                            const std::function<bool(TBankModel&, IByteSource&)>& change) {
  const std::shared_ptr<TFileByteSource> file = TFileByteSource::Open(in);
  if (!file) return false;
  const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  TBankModel model;
  TFileSink sink(to);
  const bool written = WalkBank(*file, file->Size(), 0, model) && change(model, *file) &&
                       WriteBank(model, *file, sink).Written;
  ::close(to);
  return written;
}

// Five minutes of a stereo tone at 48 kHz in libsndfile's format (16-bit WAV or FLAC), written
// into the scratch folder as name in pieces; the long replacement a plan is made for.
inline std::string WriteFiveMinuteStereo(const std::string& name, int format) {
  constexpr uint64_t kFrames = uint64_t{5} * 60 * 48000;
  const std::string p = Scratch().File(name);
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = format;
  SNDFILE* file = sf_open(p.c_str(), SFM_WRITE, &info);
  std::vector<short> piece(size_t{1} << 16);
  for (uint64_t done = 0; file != nullptr && done < kFrames;) {
    const uint64_t n = std::min<uint64_t>(piece.size() / 2, kFrames - done);
    for (uint64_t f = 0; f < n; ++f)
      piece[2 * f] = piece[2 * f + 1] =
          static_cast<short>(8000 * std::sin(0.06 * static_cast<double>(done + f)));
    sf_writef_short(file, piece.data(), static_cast<sf_count_t>(n));
    done += n;
  }
  if (file != nullptr) sf_close(file);
  return p;
}

// A bank of one second of stereo 48 kHz PCM16, the sample a five-minute replacement is planned
// for.
inline const std::string& StereoBankFile() {
  static const std::string path = [] {
    const std::string p = Scratch().File("stereo.fsb");
    Fsb5BankSpec spec;
    spec.Samples = {Fsb5Sample("music", 48000, PatternBytes(48000 * 4, 1))};
    spec.Samples[0].RateIndex = 9;    // 48000 Hz
    spec.Samples[0].ChannelCode = 1;  // 2 channels
    WriteBytes(p, BuildFsb5(spec));
    return p;
  }();
  return path;
}

// Plans replacing the stereo bank's sample with the audio file at path; false when the plan
// cannot be made.
inline bool PlanStereoReplacement(const std::string& path) {
  const std::shared_ptr<TFileByteSource> file = TFileByteSource::Open(StereoBankFile());
  TBankModel model;
  if (!file || !WalkBank(*file, file->Size(), 0, model)) return false;
  const TReplacementPlan plan = PlanReplacement(model, *file, 0, path);
  benchmark::DoNotOptimize(plan.Frames);
  return plan.Ok && plan.SourceFrames == uint64_t{5} * 60 * 48000;
}
