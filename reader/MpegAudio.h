// MPEG audio frame header (MPEG-1, 2 and 2.5; Layers I to III): fields and frame length.
#pragma once

#include <cstdint>

struct TMpegFrameHeader {
  uint32_t RawHeader = 0;
  uint16_t FrameLength = 0;
  uint16_t Crc = 0;
  uint8_t VersionId = 0;
  uint8_t Layer = 0;
  bool Protected = false;
  uint16_t Bitrate = 0;
  uint16_t SampleRate = 0;
  bool Padding = false;
  bool PrivateBit = false;
  uint8_t ChannelMode = 0;
  uint8_t ModeExtension = 0;
  bool CopyrightBit = false;
  bool OriginalBit = false;
  uint8_t Emphasis = 0;
};

constexpr uint32_t ExtractBits(uint32_t value, uint32_t shift, uint32_t count) {
  return (value >> shift) & ((1u << count) - 1u);
}

// headerWord holds the four header bytes in stream order, the first in bits 31-24.
// Returns true for a usable frame header; info is untouched when the sync bits are missing.
bool DecodeMpegFrameHeader(uint32_t headerWord, TMpegFrameHeader& info);
