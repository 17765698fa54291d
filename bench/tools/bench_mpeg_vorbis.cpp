// Speed of the MPEG and Vorbis decoders (decoded bytes per second) and of finding a Vorbis setup
// header by its CRC32 through the setup index, as the first lookup of a process makes it.
#include "bench/tools/BenchMusic.h"
#include "decode/Crc32.h"
#include "decode/Decoder.h"
#include "decode/VorbisSetups.h"
#include "decode/setups/StockVorbisSetup.h"
#include "format/MpegFrame.h"
#include "tests/support/BytesSource.h"
#include "tests/support/TestEncoders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = kRate * 20;  // 20 seconds of stereo

std::vector<int16_t> Music(size_t frames) { return StereoMusic(kRate, frames); }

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
  s.FrameCount = kFrames;
  s.DataSize = dataSize;
  return s;
}

void DecodeLoop(benchmark::State& state, const TSubSound& sound, const Bytes& data,
                decltype(&CreateMpegDecoder) create) {
  TBytesSource source(data);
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
  TSubSound sound = Sound(15, data.Packed.size());
  sound.HasVorbisCrc = true;
  sound.VorbisCrc = data.Crc;
  DecodeLoop(state, sound, data.Packed, CreateVorbisDecoder);
}
BENCHMARK(BM_VorbisDecode)->Unit(benchmark::kMillisecond);

// First lookups: every iteration forgets what earlier ones joined, so each is as in a new
// process. Stock setups (the 96000 Hz one is among the largest), the two kinds of assembled
// setups, and a CRC the index does not have; each found packet is joined from the index.
uint32_t StockCrc(uint32_t channels, uint32_t rate, int32_t quality) {
  const auto stock = StockVorbisSetup(channels, rate, quality);
  return Crc32(stock->Packet.data(), stock->Packet.size());
}

void BM_VorbisSetupFirstLookup(benchmark::State& state, uint32_t crc, bool expectFound) {
  for (auto _ : state) {
    state.PauseTiming();
    ForgetMadeVorbisSetups();
    state.ResumeTiming();
    const TVorbisSetupLookupResult result = LookupVorbisSetup(crc);
    if ((result.Status == TVorbisSetupLookup::Found) != expectFound) {
      state.SkipWithError("unexpected lookup result");
      return;
    }
    benchmark::DoNotOptimize(result.Setup);
  }
}
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, stock_2ch_44100, StockCrc(2, 44100, 40), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, stock_1ch_96000, StockCrc(1, 96000, 100), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, assembled_8000, 0x39e4f39au, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, assembled_22050, 0x8d00698du, true)
    ->Unit(benchmark::kMillisecond);
// Stereo at 48000 Hz below quality 0 with the smaller blocks, as banks of games hold it.
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, assembled_48000_low_quality, 0x4d3abd9eu, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VorbisSetupFirstLookup, not_in_index, 0x5A5A5A5Au, false)
    ->Unit(benchmark::kMillisecond);

// Later lookups of the same setup in one process.
void BM_VorbisSetupLookupAgain(benchmark::State& state) {
  LookupVorbisSetup(0x8d00698du);
  for (auto _ : state) benchmark::DoNotOptimize(LookupVorbisSetup(0x8d00698du));
}
BENCHMARK(BM_VorbisSetupLookupAgain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
