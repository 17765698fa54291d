// Speed of the MPEG and Vorbis decoders (decoded bytes per second) and of finding a Vorbis setup
// header by its CRC32: the first search, and lookups answered from memory and from the cache file.
#include "Decoder.h"
#include "MpegFrame.h"
#include "ScratchDir.h"
#include "TestEncoders.h"
#include "VorbisSetups.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class MemorySource : public TByteSource {
 public:
  explicit MemorySource(const Bytes& data) : data_(data) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= data_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, data_.size() - position);
    std::memcpy(buffer, data_.data() + position, n);
    return n;
  }

 private:
  const Bytes& data_;
};

constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = kRate * 20;  // 20 seconds of stereo

std::vector<int16_t> Music(size_t frames) {
  std::vector<int16_t> pcm(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    for (int c = 0; c < 2; ++c)
      pcm[2 * f + c] = static_cast<int16_t>(
          6000 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) +
          3000 * std::sin(2 * M_PI * 1760.0 * t * (1 + 0.1 * std::sin(t))) +
          1000 * std::sin(2 * M_PI * 5000.0 * t));
  }
  return pcm;
}

// Frames padded to multiples of 4 bytes, as banks store them.
Bytes PadFrames(const Bytes& stream) {
  Bytes out;
  size_t pos = 0;
  while (pos + kMpegHeaderSize <= stream.size()) {
    const auto info = DecodeMpegFrameHeader(stream.data() + pos);
    if (!info || pos + info->FrameSize > stream.size()) break;
    out.insert(out.end(), stream.begin() + pos, stream.begin() + pos + info->FrameSize);
    while (out.size() % 4) out.push_back(0);
    pos += info->FrameSize;
  }
  return out;
}

struct VorbisData {
  uint32_t Crc = 0;
  Bytes Packed;  // u16 size + packet
};

VorbisData EncodeVorbis(const std::vector<int16_t>& pcm, int quality) {
  std::vector<float> samples(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) samples[i] = pcm[i] / 32768.0f;
  const testencoders::VorbisEncoded e = testencoders::EncodeVorbis(2, kRate, quality, samples);
  return {e.SetupCrc, testencoders::PackVorbisPackets(e.Packets)};
}

TSubSound Sound(uint32_t codec, size_t dataSize) {
  TSubSound s;
  s.Codec = codec;
  s.Channels = 2;
  s.Frequency = kRate;
  s.SampleCount = kFrames;
  s.DataSize = dataSize;
  return s;
}

void DecodeLoop(benchmark::State& state, const TSubSound& sound, const Bytes& data,
                decltype(&CreateMpegDecoder) create) {
  MemorySource source(data);
  std::vector<uint8_t> piece(65536);
  size_t total = 0;
  for (auto _ : state) {
    TDecodeStatus status;
    auto decoder = create(sound, source, status);
    if (!decoder) {
      state.SkipWithError("decoder not created");
      return;
    }
    size_t produced = 0;
    while (decoder->Read(piece.data(), piece.size(), produced) == TDecodeStatus::Ok &&
           produced > 0)
      total += produced;
    benchmark::DoNotOptimize(piece.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_MpegDecode(benchmark::State& state) {
  static const Bytes data = PadFrames(testencoders::EncodeMp3(2, kRate, Music(kFrames)));
  DecodeLoop(state, Sound(11, data.size()), data, CreateMpegDecoder);
}
BENCHMARK(BM_MpegDecode)->Unit(benchmark::kMillisecond);

void BM_VorbisDecode(benchmark::State& state) {
  static const VorbisData data = EncodeVorbis(Music(kFrames), 40);
  SharedVorbisSetupFinder().SetCacheFile({});
  TSubSound sound = Sound(15, data.Packed.size());
  sound.HasVorbisCrc = true;
  sound.VorbisCrc = data.Crc;
  DecodeLoop(state, sound, data.Packed, CreateVorbisDecoder);
}
BENCHMARK(BM_VorbisDecode)->Unit(benchmark::kMillisecond);

// The setup of a stereo 44100 Hz sub-sound at quality 0.4, found among its own format's
// candidates; then one of mono 96000 Hz, near the end of the search order; then a miss.
const TVorbisSetupParams kOwnFormat{2, 44100, 40};
const TVorbisSetupParams kFarFormat{1, 96000, 100};

void BM_VorbisSetupFirstLookup(benchmark::State& state, TVorbisSetupParams params, bool miss) {
  const uint32_t crc = GenerateVorbisSetup(params)->Crc ^ (miss ? 0xFFFFFFFFu : 0u);
  size_t generated = 0;
  for (auto _ : state) {
    TVorbisSetupFinder finder("");
    benchmark::DoNotOptimize(finder.Find(crc, 2, 44100));
    generated = finder.GeneratedCount();
  }
  state.counters["candidates"] = static_cast<double>(generated);
}
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, own_format, kOwnFormat, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, far_format, kFarFormat, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, not_found, kOwnFormat, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_VorbisSetupMemoryCached(benchmark::State& state) {
  const uint32_t crc = GenerateVorbisSetup(kFarFormat)->Crc;
  TVorbisSetupFinder finder("");
  finder.Find(crc, 2, 44100);
  for (auto _ : state) benchmark::DoNotOptimize(finder.Find(crc, 2, 44100));
}
BENCHMARK(BM_VorbisSetupMemoryCached)->Unit(benchmark::kMicrosecond);

// A new process: the cache file names the setup, which is generated once to confirm it.
void BM_VorbisSetupDiskCached(benchmark::State& state) {
  ScratchDir dir;
  const std::string file = dir.File("vorbis-setups");
  const uint32_t crc = GenerateVorbisSetup(kFarFormat)->Crc;
  TVorbisSetupFinder(file).Find(crc, 2, 44100);
  for (auto _ : state) {
    TVorbisSetupFinder finder(file);
    benchmark::DoNotOptimize(finder.Find(crc, 2, 44100));
  }
}
BENCHMARK(BM_VorbisSetupDiskCached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
