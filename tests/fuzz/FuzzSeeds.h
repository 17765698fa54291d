// Small Opus and VAG banks built in code for the fuzz targets to start from, and the writing of
// seeds into an empty corpus folder named on the command line.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/FsbLayout.h"
#include "tests/support/BankWriter.h"
#include "tests/support/CodecReferences.h"

namespace fuzzseed {

// A short rising tone, so the coded frames are not all silence.
inline std::vector<int16_t> Tone(uint32_t channels, size_t frames) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(12000 * std::sin(0.05 * static_cast<double>(i / channels) *
                                                   (1 + i % channels)));
  return pcm;
}

// VAG frames: every filter and several shifts, one silent frame, the last one ending the sound.
inline Bytes VagData(uint32_t channels, uint32_t frames) {
  Bytes data(size_t{frames} * 16 * channels);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t f = 0; f < data.size() / 16; ++f) {
    data[f * 16] = static_cast<uint8_t>((f % 5) << 4 | (f % 13));
    data[f * 16 + 1] = f == 3 ? vag::kFlagSilent : 0;
  }
  data[data.size() - 15] = vag::kFlagEnd;
  return data;
}

inline Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

inline std::vector<Bytes> OpusVagBanks() {
  std::vector<Bytes> seeds;
  // FSB5 Opus: mono at 48 kHz and stereo at 24 kHz, 100 ms each, then a cut packet.
  Fsb5BankSpec opus;
  opus.Codec = fsbcodec::Opus;
  for (uint32_t channels : {1u, 2u}) {
    const uint32_t rate = channels == 1 ? 48000 : 24000;
    uint64_t packetBytes = 0;
    Fsb5SampleSpec s;
    s.Name = "opus" + std::to_string(channels);
    s.SampleCount = rate / 10;
    s.Data = codecref::EncodeOpus(Tone(channels, rate / 10), static_cast<int>(channels),
                                  static_cast<int>(rate), 32000, &packetBytes);
    s.RateIndex = channels == 1 ? 9 : 6;
    s.ChannelCode = channels == 2 ? 1 : 0;
    s.Chunks = {{fsb5::kChunkOpusDataSize, Le32(static_cast<uint32_t>(packetBytes)), {}}};
    opus.Samples.push_back(s);
  }
  Fsb5SampleSpec cut = opus.Samples[0];
  cut.Name = "cut";
  cut.Data.resize(cut.Data.size() / 2);
  opus.Samples.push_back(cut);
  seeds.push_back(BuildFsb5(opus));

  // FSB5 VAG: mono, stereo interleaved; then the same stereo with channels one after the other.
  Fsb5BankSpec vag5;
  vag5.Codec = fsbcodec::Vag;
  Fsb5SampleSpec mono;
  mono.Name = "vag1";
  mono.SampleCount = 8 * 28 - 5;
  mono.Data = VagData(1, 8);
  Fsb5SampleSpec stereo;
  stereo.Name = "vag2";
  stereo.SampleCount = 6 * 28;
  stereo.Data = VagData(2, 6);
  stereo.ChannelCode = 1;
  stereo.Chunks = {LoopChunk(28, 100)};
  vag5.Samples = {mono, stereo};
  seeds.push_back(BuildFsb5(vag5));
  vag5.HeaderFlags = fsb5::kFlagChannelsSequential;
  seeds.push_back(BuildFsb5(vag5));

  // FSB4 VAG, interleaved and not.
  Fsb4BankSpec vag4;
  Fsb4SampleSpec s4;
  s4.Name = "vag";
  s4.SampleCount = 6 * 28;
  s4.Data = VagData(2, 6);
  s4.Mode = fsb4::kModeVag | fsb4::kMode16Bits | fsb4::kModeStereo;
  s4.Channels = 2;
  vag4.Samples = {s4};
  seeds.push_back(BuildFsb4(vag4));
  vag4.GlobalFlags = fsb4::kGlobalNotInterleaved;
  seeds.push_back(BuildFsb4(vag4));
  return seeds;
}

// Writes seeds into each folder named in argv that is empty.
inline void WriteSeeds(int argc, char** argv, const std::vector<Bytes>& seeds) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::error_code error;
    if (arg.empty() || arg[0] == '-' || !std::filesystem::is_directory(arg, error)) continue;
    if (!std::filesystem::is_empty(arg, error) || error) continue;
    for (size_t k = 0; k < seeds.size(); ++k) {
      try {
        WriteBytes(arg + "/seed-" + std::to_string(k), seeds[k]);
      } catch (...) {
      }
    }
  }
}

}  // namespace fuzzseed
