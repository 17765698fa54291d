// MPEG audio frame headers: recognising a frame and computing its length, so the decoder can
// step over the zero padding that banks put between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct TMpegFrameInfo {
  uint32_t Version = 0;         // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
  uint32_t Layer = 0;           // 1, 2 or 3
  uint32_t SampleRate = 0;      // Hz
  uint32_t Bitrate = 0;         // bits per second
  uint32_t Channels = 0;        // 1 or 2
  uint32_t FrameSize = 0;       // bytes, header included
  uint32_t SamplesPerFrame = 0;
};

// Bytes of a frame header.
inline constexpr size_t MpegHeaderSize = 4;

// Decodes the 4 header bytes at p. Returns nothing for bytes that are no usable frame header:
// no sync, a reserved version, layer, bitrate or rate, or free format (its length is unknown).
std::optional<TMpegFrameInfo> ParseMpegFrameHeader(const uint8_t* p);

// True when two headers belong to one stream: same version, layer and sample rate.
bool SameMpegStream(const TMpegFrameInfo& a, const TMpegFrameInfo& b);
