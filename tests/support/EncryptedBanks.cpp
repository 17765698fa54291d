/*
 * Makes small, repeatable FSB3, FSB4 and FSB5 banks of synthetic sound effects, and encrypts bank
 * bytes with a repeating key. Each bank function fills a spec with four samples from
 * SoundEffectPcm and hands it to BuildFsb4 or BuildFsb5. The result is plain; encrypting it is a
 * separate call to Encrypted.
 */
#include "tests/support/EncryptedBanks.h"

#include <cmath>

namespace {

// Reverses the bit order, so 0x06 becomes 0x60; applying it twice gives the byte back.
uint8_t Mirror(uint8_t b) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & (1u << bit)) out = static_cast<uint8_t>(out | (0x80u >> bit));
  }
  return out;
}

}  // namespace

Bytes Encrypted(const Bytes& plain, const std::string& key, CipherVariant variant,
                size_t start) {
  Bytes out = plain;
  for (size_t i = start; i < out.size(); ++i) {
    // The key must not be empty when there are bytes to encrypt, because of the modulo. With plain
    // 0x46 and k 0x01, Standard gives 0xE2 and Alternative 0x63.
    const uint8_t k = static_cast<uint8_t>(key[(i - start) % key.size()]);
    out[i] = variant == CipherVariant::Standard ? Mirror(static_cast<uint8_t>(plain[i] ^ k))
                                                : static_cast<uint8_t>(Mirror(plain[i]) ^ k);
  }
  return out;
}

Bytes SoundEffectPcm(size_t frames, uint32_t seed) {
  Bytes data(frames * 2, 0);
  // The other two thirds keep the zeros data was filled with. Below 3 frames nothing sounds and
  // the division by sounding is never reached.
  const size_t sounding = frames / 3;
  for (size_t i = 0; i < sounding; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(sounding);
    // seed picks one of five pitches, so seeds 0 to 3 differ while 0 and 5 sound alike.
    const double v = 600.0 * fade * std::sin(0.05 * static_cast<double>(i) * (1 + seed % 5));
    const auto s = static_cast<int16_t>(std::lround(v));
    data[2 * i] = static_cast<uint8_t>(s & 0xFF);
    data[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
  }
  return data;
}

Bytes EffectsFsb3() {
  Fsb4BankSpec spec;
  spec.Version = 3;
  spec.FormatVersion = 0x00030001;
  for (uint32_t i = 0; i < 4; ++i) {
    spec.Samples.push_back(Fsb4Sample("hit_" + std::to_string(i), 900 + 100 * i,
                                      SoundEffectPcm(900 + 100 * i, i)));
  }
  return BuildFsb4(spec);
}

Bytes EffectsFsb4() {
  Fsb4BankSpec spec;
  for (uint32_t i = 0; i < 4; ++i) {
    spec.Samples.push_back(Fsb4Sample("footstep_gravel_" + std::to_string(i), 1000 + 50 * i,
                                      SoundEffectPcm(1000 + 50 * i, i)));
  }
  return BuildFsb4(spec);
}

Bytes EffectsFsb5(uint32_t version) {
  Fsb5BankSpec spec;
  spec.FormatVersion = version;
  for (uint32_t i = 0; i < 4; ++i) {
    Fsb5SampleSpec sample = Fsb5Sample("door_" + std::to_string(i), 1100 + 30 * i,
                                       SoundEffectPcm(1100 + 30 * i, i));
    // The loop end is the last frame itself, not one past it: 1129 for this sample's 1130 frames.
    if (i == 1) sample.Chunks.push_back(LoopChunk(0, 1100 + 30 * i - 1));
    spec.Samples.push_back(std::move(sample));
  }
  return BuildFsb5(spec);
}
