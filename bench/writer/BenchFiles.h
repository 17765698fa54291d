// What the writer benchmarks share: a scratch folder, a large PCM bank in it, the plain copy they
// are measured against, and a file as the bank writer's sink (its source is the decoding
// library's file source).
#pragma once

#include <fcntl.h>
#include <unistd.h>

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
