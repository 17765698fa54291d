// Encoding 10 s of music-like stereo audio at 44.1 kHz in each codec, with plain 16-bit PCM as the
// baseline of the same run (a copy of the audio), and the rate conversion a replacement at
// 48 kHz goes through. Items are sample frames, so the rate reads as frames encoded per second.
#include "decode/setups/VorbisSetupIndex.h"
#include "encode/Encode.h"
#include "format/FsbLayout.h"
#include "tests/encode/EncodeTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kRate = 44100;
constexpr uint64_t kFrames = 10 * kRate;

const TPcmAudio& Audio() {
  static const TPcmAudio pcm = encodetest::MusicLike(kChannels, kRate, kFrames);
  return pcm;
}

uint32_t StereoSetupCrc() {
  for (const auto& e : VorbisSetupIndex())
    if (e.Channels == kChannels && e.Rate == kRate && e.Quality >= 40 &&
        e.Recipe == TVorbisSetupRecipe::Stock)
      return e.Crc;
  return 0;
}

void BM_Encode(benchmark::State& state) {
  TEncodeTarget target;
  target.Codec = static_cast<uint32_t>(state.range(0));
  target.Channels = kChannels;
  target.Rate = kRate;
  target.VorbisSetupCrc = StereoSetupCrc();
  target.Mpeg = {3, 128, TMpegChannelMode::JointStereo, 4};
  uint64_t bytes = 0;
  for (auto _ : state) {
    const TEncodeResult r = EncodeSamplePcm(Audio(), std::nullopt, target);
    if (!r.Ok) {
      state.SkipWithError(r.Reason.c_str());
      break;
    }
    bytes = r.Sample.Data.size();
    benchmark::DoNotOptimize(r.Sample.Data.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
  state.counters["stored_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode)
    ->ArgName("codec")
    ->Arg(fsbcodec::Pcm16)  // baseline
    ->Arg(fsbcodec::ImaAdpcm)
    ->Arg(fsbcodec::GcAdpcm)
    ->Arg(fsbcodec::Fadpcm)
    ->Arg(fsbcodec::Vorbis)
    ->Arg(fsbcodec::Mpeg)
    ->Unit(benchmark::kMillisecond);

void BM_ConvertRate48To44(benchmark::State& state) {
  const TPcmAudio pcm = encodetest::MusicLike(kChannels, 48000, 10 * 48000);
  for (auto _ : state) {
    TPcmAudio out;
    std::string error;
    if (!ConvertRate(pcm, kRate, out, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.Samples.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10 * 48000));
}
BENCHMARK(BM_ConvertRate48To44)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
