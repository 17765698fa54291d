// Ogg Vorbis rebuild of a 60 s stereo 44.1 kHz sample against decoding the same packets to PCM
// with libvorbis: the rebuild copies packets and must stay far below the decode. Noise in the
// signal gives the packet sizes of real music (about 900 kB for the minute at quality 0.4).
#include "decode/ogg/OggVorbisRebuild.h"
#include "tests/ogg/OggTestVorbis.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = 60 * kRate;

const oggtest::TEncoded& Sample() {
  static const oggtest::TEncoded e =
      oggtest::Encode(kChannels, kRate, 40, oggtest::NoisyTones(kChannels, kRate, kFrames));
  return e;
}

// Counts the bytes and keeps none, as a file sink would hand them on.
class TCountingSink final : public TOggPageSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    Bytes += size;
    return true;
  }
  uint64_t Bytes = 0;
};

void BM_RebuildOgg(benchmark::State& state) {
  const oggtest::TEncoded& e = Sample();
  const oggtest::Bytes data = oggtest::Pack(e.Packets);
  const TOggVorbisInput in = oggtest::InputFor(e, kChannels, kRate, e.Frames);
  for (auto _ : state) {
    TMemoryPacketSource source(data.data(), data.size());
    TCountingSink sink;
    const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
    if (r.Status != TOggRebuildStatus::Ok) state.SkipWithError(r.Reason.c_str());
    benchmark::DoNotOptimize(sink.Bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_RebuildOgg)->Unit(benchmark::kMillisecond);

void BM_DecodeVorbis(benchmark::State& state) {
  const oggtest::TEncoded& e = Sample();
  const size_t packedSize = oggtest::Pack(e.Packets).size();
  for (auto _ : state) {
    const std::vector<float> pcm = oggtest::DecodePackets(e, e.Frames);
    if (pcm.size() != e.Frames * kChannels) state.SkipWithError("decode came out short");
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packedSize));
}
BENCHMARK(BM_DecodeVorbis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
