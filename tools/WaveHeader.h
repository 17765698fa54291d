// The WAV header and file-name helpers both console decoders write their files with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TWaveFormat {
  uint32_t Rate = 0;      // Hz
  uint32_t Channels = 0;
  uint32_t Bits = 0;      // 8 (unsigned), 16, 24 or 32
};

enum class TWaveHeaderKind {
  Plain,                 // always the 16-byte PCM format chunk (44-byte header)
  ExtensibleWhenNeeded,  // WAVE_FORMAT_EXTENSIBLE above 44100 Hz, 2 channels or 16 bits
};

// RIFF, fmt and data chunk headers for dataSize bytes of PCM.
std::vector<uint8_t> PcmWaveHeader(const TWaveFormat& format, uint32_t dataSize,
                                   TWaveHeaderKind kind);

// A frequency as whole Hz, toward zero; out-of-range values end at the limits.
uint32_t TruncatedRate(float frequency);

// Backslashes, slashes and colons become "_", so the name cannot move the file elsewhere.
std::string SafeFileName(std::string name);
