// MPEG audio frame headers (MPEG-1, 2 and 2.5; layers I to III): the one decoder of the four
// header bytes and the one table of rates and bitrates, used by the reader's frame-verified copy,
// the MPEG decoder and the MPEG encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Bytes of a frame header.
inline constexpr size_t kMpegHeaderSize = 4;

struct TMpegFrameHeader {
  uint32_t Word = 0;             // the four header bytes, the first in bits 31-24
  uint8_t VersionId = 0;         // the 2-bit field: 0 = MPEG-2.5, 2 = MPEG-2, 3 = MPEG-1
  uint32_t Version = 0;          // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
  uint32_t Layer = 0;            // 1, 2 or 3
  bool Protected = false;        // a 16-bit CRC follows the header
  uint32_t Bitrate = 0;          // bits per second
  uint32_t SampleRate = 0;       // Hz
  bool Padding = false;
  bool PrivateBit = false;
  uint8_t ChannelMode = 0;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  uint8_t ModeExtension = 0;
  bool CopyrightBit = false;
  bool OriginalBit = false;
  uint8_t Emphasis = 0;
  uint32_t Channels = 0;         // 1 or 2
  uint32_t SamplesPerFrame = 0;
  uint32_t FrameSize = 0;        // bytes, header included
};

// The header word of four bytes in stream order.
constexpr uint32_t MpegHeaderWord(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Decodes a header word. Nothing for words that are no usable frame header: no sync, a reserved
// version, layer or rate, or a bitrate index of 0 (free format, whose length is unknown) or 15.
std::optional<TMpegFrameHeader> DecodeMpegFrameHeader(uint32_t word);
inline std::optional<TMpegFrameHeader> DecodeMpegFrameHeader(const uint8_t* p) {
  return DecodeMpegFrameHeader(MpegHeaderWord(p));
}

// True when two headers belong to one stream: same version, layer and sample rate.
bool SameMpegStream(const TMpegFrameHeader& a, const TMpegFrameHeader& b);

// The MPEG version whose sample rates include rate: 1, 2 or 25; nothing for a rate no MPEG audio
// frame can state.
std::optional<uint32_t> MpegVersionOfRate(uint32_t rate);

// True when frames of the version (1, 2 or 25) and layer (1 to 3) of channels channels (1 or 2)
// can carry kbps kbit/s (free format aside). MPEG-1 layer II has rates of its table it does not
// allow: 224 kbit/s and more for one channel, 32, 48, 56 and 80 for two.
bool MpegBitrateAllowed(uint32_t version, uint32_t layer, uint32_t channels, uint32_t kbps);
