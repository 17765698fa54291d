// Decode throughput of the decoding library's own codecs, in decoded bytes per second,
// over one minute of stereo 48 kHz audio read in 64 KiB pieces as the console tools read it.
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>
#include <fmod.hpp>

#include <random>

namespace {

constexpr uint32_t kFrames = 48000 * 60;

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// A one-sample stereo 48 kHz bank of the given codec with random stored data of the right size.
Bytes BankFor(uint32_t codec) {
  Fsb5BankSpec spec;
  spec.Codec = codec;
  Fsb5SampleSpec s;
  s.Name = "bench";
  s.SampleCount = kFrames;
  s.RateIndex = 9;
  s.ChannelCode = 1;
  size_t bytes = 0;
  switch (codec) {
    case 2: bytes = size_t{kFrames} * 4; break;
    case 3: bytes = size_t{kFrames} * 6; break;
    case 5: bytes = size_t{kFrames} * 8; break;
    case 6: {
      bytes = (kFrames + 13) / 14 * 8 * 2;
      Bytes coefficients = RandomBytes(0x2E * 2, 7);
      for (size_t i = 0; i < coefficients.size(); i += 2) coefficients[i] &= 0x0F;  // tame pairs
      s.Chunks = {{7, coefficients, std::nullopt}};
      break;
    }
    case 7: bytes = (kFrames + 63) / 64 * 72; break;
    case 8: bytes = (kFrames + 27) / 28 * 16 * 2; break;
    case 16: bytes = (kFrames + 255) / 256 * 0x8C * 2; break;
  }
  s.Data = RandomBytes(bytes, codec);
  if (codec == 5) {
    // Floats in the audio range rather than random bit patterns.
    ByteWriter w;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (size_t i = 0; i < size_t{kFrames} * 2; ++i) w.F32(value(random));
    s.Data = w.Data;
  }
  spec.Samples = {s};
  return BuildFsb5(spec);
}

void Decode(benchmark::State& state) {
  const uint32_t codec = static_cast<uint32_t>(state.range(0));
  ScratchDir dir;
  const std::string path = dir.File("bench.fsb");
  WriteBytes(path, BankFor(codec));
  FMOD::System* system = nullptr;
  FMOD_System_Create(&system);
  system->init(16, FMOD_INIT_NORMAL, nullptr);
  FMOD::Sound* bank = nullptr;
  if (system->createSound(path.c_str(), 0x40C0, nullptr, &bank) != FMOD_OK) {
    state.SkipWithError("bank did not open");
    return;
  }
  FMOD::Sound* sub = nullptr;
  bank->getSubSound(0, &sub);
  std::vector<uint8_t> buffer(65536);
  int64_t total = 0;
  for (auto _ : state) {
    sub->seekData(0);
    unsigned int got = 0;
    while (sub->readData(buffer.data(), static_cast<unsigned int>(buffer.size()), &got) ==
               FMOD_OK &&
           got > 0) {
      total += got;
    }
    total += got;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(total);
  bank->release();
  system->close();
  system->release();
}

}  // namespace

BENCHMARK(Decode)
    ->ArgName("codec")
    ->Arg(2)    // PCM16
    ->Arg(3)    // PCM24
    ->Arg(5)    // PCM float to 16-bit
    ->Arg(6)    // GC DSP ADPCM, interleaved stereo
    ->Arg(7)    // IMA ADPCM stereo
    ->Arg(8)    // VAG stereo
    ->Arg(16)   // FADPCM stereo
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
