// Writes an FSB4 bank of 16-bit mono PCM samples for the console benchmarks:
// shell_bench_bankgen <file> [sample count] [MiB per sample] [total file bytes]. With MiB 0 the
// samples share what is left of the total file size (a small bank for the start-up figure). The
// data is streamed, so the generator itself stays small.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/BankWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [samples=8] [MiB per sample=64] [total bytes]\n",
                 argv[0]);
    return 1;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 8;
  const long mebibytes = argc > 3 ? std::atol(argv[3]) : 64;
  const long totalBytes = argc > 4 ? std::atol(argv[4]) : 0;
  if (samples < 1 || samples > 65535 || mebibytes < 0 || mebibytes * samples > 4000 ||
      (mebibytes == 0 && (totalBytes < 1 || totalBytes > (1L << 30)))) {
    std::fprintf(stderr, "sizes out of range\n");
    return 1;
  }
  uint32_t sampleSize = static_cast<uint32_t>(mebibytes) << 20;
  if (mebibytes == 0) {
    // The headers' size does not depend on the data size: measure it with empty samples.
    Fsb4BankSpec probe;
    for (int i = 0; i < samples; ++i) {
      Fsb4SampleSpec sample;
      sample.Name = "Sample" + std::to_string(i);
      probe.Samples.push_back(sample);
    }
    const long headerBytes = static_cast<long>(BuildFsb4(probe).size());
    if (totalBytes <= headerBytes) {
      std::fprintf(stderr, "total size below the header size %ld\n", headerBytes);
      return 1;
    }
    sampleSize = static_cast<uint32_t>((totalBytes - headerBytes) / samples) & ~1u;
  }

  Fsb4BankSpec spec;
  for (int i = 0; i < samples; ++i) {
    Fsb4SampleSpec sample;
    sample.Name = "Sample" + std::to_string(i);
    sample.SampleCount = sampleSize / 2;
    sample.DataSize = sampleSize;  // the data follows the headers, written below
    spec.Samples.push_back(sample);
  }
  spec.DataSectionSize = static_cast<int32_t>(static_cast<uint64_t>(sampleSize) * samples);
  const Bytes header = BuildFsb4(spec);

  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fwrite(header.data(), 1, header.size(), file);
  std::vector<uint8_t> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  for (uint64_t left = static_cast<uint64_t>(sampleSize) * samples; left > 0;) {
    const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    std::fwrite(block.data(), 1, n, file);
    left -= n;
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
