// The Vorbis identification header that FMOD's banks leave out: made again from the sample's
// channels, rate and block sizes, for the decoder (which hands it to libvorbis) and the Ogg
// rebuild (which writes it as the stream's first packet).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

inline void PutVorbisU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// blockSizes are the short and long block sizes in samples (powers of two); a nominal bitrate
// of 0 says it is unknown, as are the maximum and the minimum.
inline std::vector<uint8_t> VorbisIdentificationHeader(uint32_t channels, uint32_t rate,
                                                       const uint32_t blockSizes[2],
                                                       uint32_t nominalBitrate = 0) {
  const auto exponent = [](uint32_t v) {
    return static_cast<uint8_t>(v > 1 ? std::bit_width(v) - 1 : 0);
  };
  std::vector<uint8_t> h = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  PutVorbisU32(h, 0);  // Vorbis version
  h.push_back(static_cast<uint8_t>(channels));
  PutVorbisU32(h, rate);
  PutVorbisU32(h, 0);  // maximum bitrate: unknown
  PutVorbisU32(h, nominalBitrate);
  PutVorbisU32(h, 0);  // minimum bitrate: unknown
  h.push_back(static_cast<uint8_t>(exponent(blockSizes[0]) | (exponent(blockSizes[1]) << 4)));
  h.push_back(1);  // framing bit
  return h;
}
