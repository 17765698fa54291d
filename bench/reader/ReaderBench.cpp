// Reader benchmarks: FindHeader over 256 MiB against a plain 16 KiB read loop, Load of FSB4 and
// FSB5 banks of 65535 samples, the peak memory of extracting a 256 MiB sample, and what opening
// a file that holds no bank costs next to reading its first bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>

#include "reader/BankReader.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr size_t kScanFileSize = size_t{256} << 20;
constexpr size_t kLargeSample = size_t{256} << 20;

ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

// 256 MiB of random bytes without a bank header, so the scan reads the whole file.
const std::string& ScanFile() {
  static const std::string path = [] {
    const std::string p = Scratch().File("noheader.bin");
    std::mt19937_64 random(7);
    Bytes chunk(size_t{1} << 20);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < kScanFileSize; done += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); i += 8) {
        const uint64_t v = random();
        for (int k = 0; k < 8; ++k) chunk[i + k] = static_cast<uint8_t>(v >> (8 * k));
      }
      for (size_t i = 0; i + 3 < chunk.size(); ++i) {
        if (chunk[i] == 'F' && chunk[i + 1] == 'S' && chunk[i + 2] == 'B') chunk[i + 2] = 'b';
      }
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    }
    ::close(fd);
    return p;
  }();
  return path;
}

// Registered first: the peak resident size is a high-water mark of the whole process.
long PeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Extraction of one 256 MiB sample (with and without MP3 frame verification): the peak
// resident size must stay within the sample's size plus 64 MiB; reported as counters.
void BM_ExtractLargeSample(benchmark::State& state) {
  const bool mp3 = state.range(0) != 0;
  const std::string path = Scratch().File(mp3 ? "large-mp3.fsb" : "large-pcm.fsb");
  {
    // The bank's header is built small and the data written into the file directly, so the
    // benchmark itself never holds the sample in memory.
    Fsb5BankSpec spec;
    spec.Codec = mp3 ? 11 : 2;
    spec.DataSectionSize = static_cast<uint32_t>(kLargeSample);
    Fsb5SampleSpec s;
    s.Name = "large";
    s.SampleCount = 1000;
    spec.Samples.push_back(std::move(s));
    const Bytes head = BuildFsb5(spec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Bytes piece(size_t{1} << 20, 0x5A);
    if (mp3) {
      // 417-byte frames with 3 bytes of padding; 1 MiB is not a multiple of 420, so frames
      // straddle the pieces of the copy.
      std::fill(piece.begin(), piece.end(), 0);
    }
    bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    for (size_t done = 0; ok && done < kLargeSample; done += piece.size()) {
      if (mp3) {
        std::fill(piece.begin(), piece.end(), 0);
        for (size_t at = (420 - done % 420) % 420; at + 4 <= piece.size(); at += 420) {
          piece[at] = 0xFF;
          piece[at + 1] = 0xFB;
          piece[at + 2] = 0x90;
          piece[at + 3] = 0x64;
        }
      }
      ok = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
    }
    ::close(fd);
    if (!ok) state.SkipWithError("cannot write the bank");
  }
  TBankReader reader;
  reader.OpenFile(path);
  reader.Load();
  const long before = PeakRssKiB();
  const std::string out = Scratch().File("large.out");
  for (auto _ : state) {
    if (!reader.ExtractSample(0, out, true, true)) state.SkipWithError("extract failed");
  }
  ::unlink(out.c_str());
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024;
  state.counters["peak_rss_before_MiB"] = static_cast<double>(before) / 1024;
  state.counters["limit_MiB"] = static_cast<double>(kLargeSample >> 20) + 64;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSample));
}
BENCHMARK(BM_ExtractLargeSample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainReadLoop(benchmark::State& state) {
  const std::string& path = ScanFile();
  std::unique_ptr<uint8_t[]> block(new uint8_t[16384]);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    ssize_t got;
    while ((got = ::read(fd, block.get(), 16384)) > 0) sum += block[0];
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kScanFileSize));
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond);

void BM_FindHeader(benchmark::State& state) {
  const std::string& path = ScanFile();
  TBankReader reader;
  reader.OpenFile(path);
  for (auto _ : state) {
    const int64_t found = reader.FindHeader(0, -1);
    if (found != -1) state.SkipWithError("unexpected header");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kScanFileSize));
}
BENCHMARK(BM_FindHeader)->Unit(benchmark::kMillisecond);

void BM_LoadFsb4(benchmark::State& state) {
  const std::string path = Scratch().File("fsb4.fsb");
  WriteBytes(path, TinySamplesFsb4(65535));
  TBankReader reader;
  reader.OpenFile(path);
  for (auto _ : state) {
    if (!reader.Load() || reader.Samples().size() != 65535) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadFsb4)->Unit(benchmark::kMillisecond);

void BM_LoadFsb5(benchmark::State& state) {
  const std::string path = Scratch().File("fsb5.fsb");
  WriteBytes(path, TinySamplesFsb5(65535));
  TBankReader reader;
  reader.OpenFile(path);
  for (auto _ : state) {
    if (!reader.Load() || reader.Samples().size() != 65535) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadFsb5)->Unit(benchmark::kMillisecond);

// What a file that holds no bank costs to open and load, against opening it and reading its
// first 64 bytes: a texture (random bytes, no bank name), the same bytes named like a bank, and
// bytes whose first test says they may be an encrypted bank (the bounded key recovery runs).
std::string NoBankFile(const std::string& name, bool opensLikeAnEncryptedBank) {
  const std::string path = Scratch().File(name);
  std::mt19937 random(5);
  Bytes bytes(size_t{1} << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  if (opensLikeAnEncryptedBank) {
    // "FSB5", version 1, under the key "Key-of-9!" (standard: mirror(plain ^ k)).
    const uint8_t plain[8] = {'F', 'S', 'B', '5', 1, 0, 0, 0};
    const char* key = "Key-of-9!";
    for (size_t i = 0; i < 8; ++i) {
      uint8_t v = static_cast<uint8_t>(plain[i] ^ key[i]);
      uint8_t mirrored = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (v & (1u << bit)) mirrored = static_cast<uint8_t>(mirrored | (0x80u >> bit));
      bytes[i] = mirrored;
    }
  }
  WriteBytes(path, bytes);
  return path;
}

void BM_ReadFirstBytes(benchmark::State& state) {
  const std::string path = NoBankFile("first.dds", false);
  uint8_t head[64];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(::pread(fd, head, sizeof head, 0));
    ::close(fd);
  }
}
BENCHMARK(BM_ReadFirstBytes)->Unit(benchmark::kMicrosecond);

void OpenWithoutBank(benchmark::State& state, const char* name, bool encryptedLooking) {
  const std::string path = NoBankFile(name, encryptedLooking);
  TBankReader reader;
  for (auto _ : state) {
    reader.OpenFile(path);
    benchmark::DoNotOptimize(reader.Load());
    reader.CloseFile();
  }
}
void BM_OpenTextureWithoutBank(benchmark::State& state) {
  OpenWithoutBank(state, "stone.dds", false);
}
void BM_OpenBankNamedFileWithoutBank(benchmark::State& state) {
  OpenWithoutBank(state, "noise.fsb", false);
}
void BM_OpenFilePassingTheFirstTest(benchmark::State& state) {
  OpenWithoutBank(state, "looks.bin", true);
}
BENCHMARK(BM_OpenTextureWithoutBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBankNamedFileWithoutBank)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFilePassingTheFirstTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
