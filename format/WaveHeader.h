// The one RIFF/WAVE writer: the chunks in front of a sample's data and what follows it, for
// extracted samples (their stored data behind a 46-byte or longer header) and decoded PCM (the
// 44-byte header, or WAVE_FORMAT_EXTENSIBLE). The RIFF size always counts the pad byte that
// follows data of odd size and the chunks after the data (a "smpl" chunk with a loop).
#pragma once

#include <cstdint>
#include <optional>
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

// The "fmt " chunk's fields, and the frame count of a "fact" chunk when one is wanted.
struct TWaveFormatChunk {
  uint16_t Tag = 1;
  uint16_t Channels = 0;
  uint32_t Rate = 0;
  uint32_t AverageBytes = 0;
  uint16_t BlockAlign = 0;
  uint16_t Bits = 0;
  bool HasExtraSize = false;   // the cbSize field: an 18-byte or longer format chunk
  std::vector<uint8_t> Extra;  // the bytes after cbSize
  std::optional<uint32_t> FactFrames;
};

// A loop in frames, the end inclusive, as a "smpl" chunk after the data carries it.
struct TWaveLoop {
  uint32_t Start = 0;
  uint32_t End = 0;
};

// RIFF, "fmt ", ("fact") and the "data" chunk header for dataSize bytes of data.
std::vector<uint8_t> WaveHeader(const TWaveFormatChunk& format, uint32_t dataSize,
                                const std::optional<TWaveLoop>& loop = std::nullopt);
// What follows the data: the pad byte after odd data, and the "smpl" chunk of a loop.
std::vector<uint8_t> WaveTrailer(uint32_t dataSize, uint32_t rate = 0,
                                 const std::optional<TWaveLoop>& loop = std::nullopt);

// The format chunk of PCM: plain, or WAVE_FORMAT_EXTENSIBLE where the kind asks for it.
TWaveFormatChunk PcmWaveFormat(const TWaveFormat& format, TWaveHeaderKind kind);
// WaveHeader of PcmWaveFormat.
std::vector<uint8_t> PcmWaveHeader(const TWaveFormat& format, uint32_t dataSize,
                                   TWaveHeaderKind kind);
