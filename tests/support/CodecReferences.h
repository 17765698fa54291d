// Outside references for the tests of the VAG and Opus code: VAG decoded by the PS-ADPCM formula,
// written out plainly here (floating-point filters, as the formula states them), and
// Opus packets made and decoded with libopus directly, in the bank's layout (each packet behind
// its size as u16 LE, a size of 0 ending them).
#pragma once

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace codecref {

// The frames of VAG data in channels channels: 16-byte frames of 28 samples, channels taking
// turns every frame, or one channel's frames after the other's when sequential.
inline std::vector<int16_t> DecodeVag(const std::vector<uint8_t>& data, uint32_t channels,
                                      uint64_t frames, bool sequential) {
  static const double kC1[5] = {0.0, 60.0 / 64, 115.0 / 64, 98.0 / 64, 122.0 / 64};
  static const double kC2[5] = {0.0, 0.0, -52.0 / 64, -55.0 / 64, -60.0 / 64};
  const uint64_t perChannel = (frames + 27) / 28;
  std::vector<int16_t> out(frames * channels);
  for (uint32_t c = 0; c < channels; ++c) {
    double hist1 = 0, hist2 = 0;
    for (uint64_t f = 0; f < perChannel; ++f) {
      const uint64_t at = sequential ? (c * perChannel + f) * 16 : (f * channels + c) * 16;
      if (at + 16 > data.size()) break;
      const uint8_t* frame = data.data() + at;
      int filter = frame[0] >> 4;
      int shift = frame[0] & 0xF;
      if (filter > 4) filter = 0;
      if (shift > 12) shift = 9;
      for (int n = 0; n < 28; ++n) {
        const uint64_t index = f * 28 + static_cast<uint64_t>(n);
        int nibble = (n % 2 == 0) ? (frame[2 + n / 2] & 0xF) : (frame[2 + n / 2] >> 4);
        if (nibble > 7) nibble -= 16;
        double s = 0;
        if (frame[1] != 7) {
          s = nibble * std::pow(2.0, 20 - shift) +
              std::trunc((kC1[filter] * hist1 + kC2[filter] * hist2) * 256);
          s = std::floor(s / 256);
          hist2 = hist1;
          hist1 = s;
        }
        if (index < frames)
          out[index * channels + c] = static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
      }
    }
  }
  return out;
}

// pcm (interleaved, channels channels at rate) as 20 ms Opus packets, each behind its u16 size;
// packetBytes gets the bytes without the size words.
inline std::vector<uint8_t> EncodeOpus(const std::vector<int16_t>& pcm, int channels, int rate,
                                       int bitrate, uint64_t* packetBytes = nullptr) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bitrate));
  const size_t step = static_cast<size_t>(rate / 50);
  std::vector<int16_t> frame(step * static_cast<size_t>(channels));
  std::vector<uint8_t> out;
  uint64_t bytes = 0;
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  for (size_t at = 0; at < frames; at += step) {
    std::fill(frame.begin(), frame.end(), int16_t{0});
    const size_t n = std::min(step, frames - at) * static_cast<size_t>(channels);
    std::copy_n(pcm.begin() + static_cast<ptrdiff_t>(at * static_cast<size_t>(channels)), n,
                frame.begin());
    uint8_t packet[1275];
    const int size = opus_encode(encoder, frame.data(), static_cast<int>(step), packet, 1275);
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.insert(out.end(), packet, packet + size);
    bytes += static_cast<uint64_t>(size);
  }
  opus_encoder_destroy(encoder);
  if (packetBytes != nullptr) *packetBytes = bytes;
  return out;
}

// Every frame libopus decodes from the packets at data, up to a size of 0 or the end; ok is
// false when a packet is cut short or libopus rejects one.
inline std::vector<int16_t> DecodeOpus(const uint8_t* data, size_t size, int channels, int rate,
                                       bool* ok = nullptr) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(rate, channels, &error);
  std::vector<int16_t> out;
  std::vector<int16_t> pcm(static_cast<size_t>(rate / 1000 * 120 * channels));
  bool whole = decoder != nullptr;
  size_t at = 0;
  while (whole && at + 2 <= size) {
    const size_t n = data[at] | (size_t{data[at + 1]} << 8);
    if (n == 0) break;
    if (at + 2 + n > size) {
      whole = false;
      break;
    }
    const int got = opus_decode(decoder, data + at + 2, static_cast<opus_int32>(n), pcm.data(),
                                rate / 1000 * 120, 0);
    if (got < 0) {
      whole = false;
      break;
    }
    out.insert(out.end(), pcm.begin(), pcm.begin() + got * channels);
    at += 2 + n;
  }
  if (decoder != nullptr) opus_decoder_destroy(decoder);
  if (ok != nullptr) *ok = whole;
  return out;
}

}  // namespace codecref
