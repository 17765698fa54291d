// Writes a large FSB4 bank of 16-bit mono PCM samples for the console extraction benchmark:
// shell_bench_bankgen <file> [sample count] [MiB per sample]. The data is streamed, so the
// generator itself stays small.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BankWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [samples=8] [MiB per sample=64]\n", argv[0]);
    return 1;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 8;
  const long mebibytes = argc > 3 ? std::atol(argv[3]) : 64;
  if (samples < 1 || samples > 1000 || mebibytes < 1 || mebibytes * samples > 4000) {
    std::fprintf(stderr, "sizes out of range\n");
    return 1;
  }
  const uint32_t sampleSize = static_cast<uint32_t>(mebibytes) << 20;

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
