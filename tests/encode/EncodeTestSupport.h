// What the encoder tests share: test signals (harmonics under an envelope, plus noise), decoding
// stored bytes with the decoding library's own decoders, and error measures.
#pragma once

#include "decode/Codecs.h"
#include "encode/Encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace encodetest {

// Music-like: a tone of five harmonics whose pitch steps every half second, under an attack and
// decay envelope with a slow tremolo, plus a little white noise. Channels differ in pitch.
inline TPcmAudio MusicLike(uint32_t channels, uint32_t rate, uint64_t frames, double level = 0.5) {
  TPcmAudio pcm;
  pcm.Channels = channels;
  pcm.Rate = rate;
  pcm.Samples.resize(frames * channels);
  std::mt19937 noise(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (uint64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double note = std::fmod(t, 0.5);
    const double envelope = std::min(note / 0.02, 1.0) * std::exp(-3.0 * note) *
                            (0.8 + 0.2 * std::sin(2 * std::numbers::pi * 5 * t));
    for (uint32_t c = 0; c < channels; ++c) {
      const double base = (c % 2 ? 330.0 : 220.0) * (1 + std::floor(t / 0.5) * 0.125) * (1 + 0.01 * c);
      double v = 0;
      for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * base * h * t + h) / h;
      pcm.Samples[f * channels + c] =
          static_cast<float>(level * (0.45 * envelope * v + 0.01 * uniform(noise)));
    }
  }
  return pcm;
}

// The stored bytes decoded by the decoding library's decoder for sound (whose DataOffset and
// DataSize are set here): 16-bit samples, interleaved. Fails the test when it cannot.
inline std::vector<int16_t> Decode(TSubSound sound, const TBytes& data) {
  sound.DataOffset = 0;
  sound.DataSize = data.size();
  TMemoryByteSource source(data);
  TDecodeStatus status = TDecodeStatus::Ok;
  auto decoder = CreateDecoder(sound, source, status);
  EXPECT_EQ(status, TDecodeStatus::Ok);
  if (!decoder) return {};
  EXPECT_EQ(decoder->Bits(), 16u);
  std::vector<int16_t> pcm(size_t{sound.FrameCount} * sound.Channels);
  std::vector<uint8_t> bytes(pcm.size() * 2 + 8);
  size_t total = 0;
  for (;;) {
    size_t produced = 0;
    const TDecodeStatus s = decoder->Read(bytes.data() + total, bytes.size() - total, produced);
    EXPECT_EQ(s, TDecodeStatus::Ok);
    if (s != TDecodeStatus::Ok || produced == 0) break;
    total += produced;
  }
  EXPECT_EQ(total, pcm.size() * 2);
  for (size_t i = 0; i < pcm.size() && 2 * i + 1 < total; ++i)
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return pcm;
}

inline TSubSound Sound(uint32_t codec, uint32_t channels, uint32_t rate, uint32_t frames) {
  TSubSound s;
  s.Codec = codec;
  s.Channels = channels;
  s.Frequency = rate;
  s.FrameCount = frames;
  return s;
}

// Frames [first, first + count) of one channel of interleaved samples, as far as they reach.
inline std::vector<int16_t> ChannelOf(const std::vector<int16_t>& pcm, uint32_t channels,
                                      uint32_t channel, uint64_t first, uint64_t count) {
  std::vector<int16_t> out;
  for (uint64_t f = first; f < first + count && (f + 1) * channels <= pcm.size(); ++f)
    out.push_back(pcm[f * channels + channel]);
  return out;
}

// Signal-to-noise ratio in dB of got against want (same length).
inline double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    const double d = static_cast<double>(want[i]) - got[i];
    noise += d * d;
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

}  // namespace encodetest
