// The RIFF/WAVE header in front of decoded PCM, as the console decoders and decoded extraction
// write it.
#pragma once

#include <cstdint>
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

// The "smpl" chunk (header included) that carries one sample loop after the data chunk, as audio
// editors and samplers read it: loop type 0 (forward), start and end in frames, end inclusive.
inline constexpr uint32_t kSampleLoopChunkSize = 8 + 36 + 24;
std::vector<uint8_t> SampleLoopChunk(uint32_t rate, uint32_t loopStart, uint32_t loopEnd);
