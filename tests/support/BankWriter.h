// Builds FSB3, FSB4 and FSB5 banks as byte arrays for tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Little-endian byte appender with patching.
class ByteWriter {
 public:
  ByteWriter& U8(uint32_t v);
  ByteWriter& U16(uint32_t v);
  ByteWriter& U32(uint32_t v);
  ByteWriter& U64(uint64_t v);
  ByteWriter& F32(float v);
  ByteWriter& Text(const std::string& s);                  // bytes of s, no terminator
  ByteWriter& Fixed(const std::string& s, size_t width);   // s cut or zero-padded to width
  ByteWriter& Append(const Bytes& b);
  ByteWriter& Zeros(size_t count);
  ByteWriter& AlignTo(size_t multiple);                    // zero bytes up to a multiple
  void PatchU32(size_t at, uint32_t v);
  size_t Size() const { return Data.size(); }
  Bytes Data;
};

// ---- FSB3 / FSB4 ------------------------------------------------------------------------

struct Fsb4SampleSpec {
  std::string Name;              // up to 30 bytes are stored
  uint32_t SampleCount = 0;
  Bytes Data;                    // stored data; DataSize defaults to its length
  std::optional<uint32_t> DataSize;
  int32_t LoopStart = 0;
  int32_t LoopEnd = 0;
  uint32_t Mode = 0x10 | 0x20;   // FSOUND_16BITS | FSOUND_MONO
  uint32_t Frequency = 44100;
  uint16_t Volume = 255;
  int16_t Pan = 128;
  uint16_t DefaultPriority = 128;
  uint16_t Channels = 1;
  float MinDistance = 1.0f;
  float MaxDistance = 10000.0f;
  int32_t VariationFrequency = 0;
  uint16_t VariationVolume = 0;
  int16_t VariationPan = 0;
  uint16_t HeaderSize = 80;      // bytes after the 80 come from Extra, then zeros
  Bytes Extra;                   // e.g. GC DSP coefficients after the 80 bytes
};

struct Fsb4BankSpec {
  int Version = 4;                      // 3 or 4
  uint32_t FormatVersion = 0x00040000;
  uint32_t GlobalFlags = 0;             // 0x02 basic headers, 0x40 32-byte aligned data
  std::vector<Fsb4SampleSpec> Samples;
  // Header numbers, when a test wants them to lie.
  std::optional<int32_t> SampleCount;
  std::optional<int32_t> SampleHeaderSize;
  std::optional<int32_t> DataSectionSize;
};

Bytes BuildFsb4(const Fsb4BankSpec& spec);

// A default (16-bit mono PCM) sample with the given name, length and data.
Fsb4SampleSpec Fsb4Sample(const std::string& name, uint32_t sampleCount, Bytes data);
// 16-bit samples as the little-endian bytes of 16-bit PCM data.
Bytes Pcm16Bytes(const std::vector<int16_t>& pcm);
// size bytes of a pattern that differs with seed, so samples are told apart by their bytes.
Bytes PatternBytes(size_t size, uint8_t seed);

// ---- FSB5 -------------------------------------------------------------------------------

struct Fsb5Chunk {
  uint32_t Type = 0;
  Bytes Body;
  std::optional<uint32_t> Size;  // the size field, when it should differ from the body
};

struct Fsb5SampleSpec {
  std::string Name;
  uint32_t SampleCount = 0;
  Bytes Data;
  uint32_t RateIndex = 8;        // bits 1-4 of the header word: 8 = 44100 Hz, 9 = 48000 Hz
  uint32_t ChannelCode = 0;      // bits 5-6: 0 = 1, 1 = 2, 2 = 6, 3 = 8 channels
  std::vector<Fsb5Chunk> Chunks;
  // The whole 64-bit header word, replacing the computed one (chunk bit included as given).
  std::optional<uint64_t> RawWord;
};

struct Fsb5BankSpec {
  uint32_t FormatVersion = 1;    // 0 makes the bank header 64 bytes long
  uint32_t Codec = 2;            // PCM16
  uint32_t HeaderFlags = 0;      // word at 0x20
  std::vector<Fsb5SampleSpec> Samples;
  bool WriteNames = true;
  uint32_t DataAlign = 32;       // each sample's data starts on this multiple of the data start
  std::optional<uint32_t> SampleCount;
  std::optional<uint32_t> SampleHeaderSize;
  std::optional<uint32_t> NameTableSize;
  std::optional<uint32_t> DataSectionSize;
};

Bytes BuildFsb5(const Fsb5BankSpec& spec);

// A sample of the bank's codec with the given name, length and data, and no chunks.
Fsb5SampleSpec Fsb5Sample(const std::string& name, uint32_t sampleCount, Bytes data);

// A hostile FSB5 bank of count PCM16 samples (no data) whose name entries all point into one
// run of runBytes bytes without a zero byte: read naively, each name would take the whole run.
Bytes Fsb5NameBomb(uint32_t count, uint32_t runBytes);

// A hostile FSB5 bank: one mono MPEG sample named "bomb" whose data is three silent MPEG-1
// Layer III frames (3,456 frames of audio) while it declares the largest length a bank can
// state (2^30 - 1 frames). Decoded naively, a 1.3 KB bank gives 2 GiB of silence.
Bytes Fsb5LengthBomb();
inline constexpr uint32_t kLengthBombDecodedFrames = 3 * 1152;

// Chunk bodies.
Fsb5Chunk ChannelsChunk(uint8_t channels);
Fsb5Chunk FrequencyChunk(uint32_t hz);
Fsb5Chunk LoopChunk(uint32_t start, uint32_t end);

// Large banks of count tiny samples ("sample_0", "sample_1", ...: 8 frames, 16 bytes each) for
// the load benchmarks; the FSB5 samples carry a frequency, a loop and a 20-byte chunk 11 each.
Bytes TinySamplesFsb4(int count);
Bytes TinySamplesFsb5(int count);

// Writes bytes to a file; throws std::runtime_error when it cannot.
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
