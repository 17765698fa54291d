// Encoders for building compressed test audio: MPEG frames through LAME and bare Vorbis packets
// (no Ogg framing, as banks hold them) through libvorbisenc. A library shared by the decoder
// tests and the benchmarks; a failure gives an empty result.
#pragma once

#include <cstdint>
#include <vector>

namespace testencoders {

using Bytes = std::vector<uint8_t>;

// Raw MPEG frames without a LAME/Info frame; mono at 64, stereo at 128 kbit/s (at 44100 Hz
// frames of 417 and 418 bytes).
Bytes EncodeMp3(uint32_t channels, uint32_t rate, const std::vector<int16_t>& pcm);

// A LAME "Info" frame made by hand for the stream whose first frame header is firstHeader (no
// CRC): a frame of silence (zero side information) holding "Info" with the frame and byte counts,
// then the LAME extension with the encoder delay and padding (12 bits each) and its CRC-16 over
// the first 190 bytes. Empty for a header that is no frame header.
Bytes LameInfoFrame(const uint8_t* firstHeader, uint32_t frames, uint32_t bytes, uint32_t delay,
                    uint32_t padding);

struct VorbisEncoded {
  uint32_t SetupCrc = 0;       // CRC32 of the setup header packet
  std::vector<Bytes> Packets;  // audio packets only
  Bytes Identification, Comment, Setup;  // the encoder's own three headers
  uint32_t BlockSizes[2] = {0, 0};       // short, long
  uint64_t Frames = 0;                   // the encoder's final granule position
};

// pcm is interleaved, in -1..1; quality in hundredths (40 = 0.40).
VorbisEncoded EncodeVorbis(uint32_t channels, uint32_t rate, int quality,
                           const std::vector<float>& pcm);

// Packets as a bank stores them: each behind its size as u16 LE.
Bytes PackVorbisPackets(const std::vector<Bytes>& packets);

}  // namespace testencoders
