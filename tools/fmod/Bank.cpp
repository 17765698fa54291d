// Sound bank containers: FSB3/FSB4 headers with 80-byte (or 8-byte basic) sample headers, and
// FSB5 headers with packed 64-bit sample words and parameter chunks.
#include "Bank.h"

#include "Codecs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// FSB3/FSB4 global flags.
constexpr uint32_t kFsb4BasicHeaders = 0x02;
constexpr uint32_t kFsb4BigEndianPcm = 0x08;
// When set, each sample's data start is rounded up to a multiple of 32 bytes counted from the
// bank's start, not from the file's.
constexpr uint32_t kFsb4AlignData = 0x40;

// FSB3/FSB4 sample mode flags.
constexpr uint32_t kMode8Bits = 0x00000008;
constexpr uint32_t kModeUnsigned = 0x00000080;
constexpr uint32_t kModeMpeg = 0x00000200;
constexpr uint32_t kModeMpegLayer2 = 0x00040000;
constexpr uint32_t kMode32Bits = 0x00200000;
constexpr uint32_t kModeImaAdpcm = 0x00400000;
constexpr uint32_t kModeXma = 0x01000000;
constexpr uint32_t kModeGcAdpcm = 0x02000000;
constexpr uint32_t kModeOgg = 0x08000000;
constexpr uint32_t kModeMpegLayer3 = 0x10000000;

constexpr size_t kFsb4FullHeaderBytes = 80;
constexpr size_t kFsb4BasicHeaderBytes = 8;
constexpr size_t kFsb4NameBytes = 30;
// Bytes of coefficients per channel, so a stereo sample takes at most 92 of them from its header.
constexpr size_t kDspCoefficientBytes = 0x2E;

// FSB5 bank header flags (word at 0x20).
constexpr uint32_t kFsb5BigEndianPcm = 0x01;
constexpr uint32_t kFsb5ChannelsSequential = 0x02;

// FSB5 parameter chunk types.
constexpr uint32_t kChunkChannels = 1;
constexpr uint32_t kChunkFrequency = 2;
constexpr uint32_t kChunkDspCoefficients = 7;
constexpr uint32_t kChunkVorbis = 11;

// These limits are checked before tables are read or entries reserved, so a damaged header cannot
// ask for huge allocations.
constexpr uint32_t kMaxSamples = 65535;
constexpr uint32_t kMaxSectionSize = 0xFFFFFF;
constexpr uint32_t kMaxCodec = 255;

// Indexed by the 4-bit rate field of a sample word. A zero entry has no rate of its own, and
// ParseFsb5 puts 44100 in its place.
constexpr uint32_t kFsb5Rates[16] = {0,     8000,  11000, 11025, 16000, 22050, 24000, 32000,
                                     44100, 48000, 96000, 0,     0,     0,     0,     0};
constexpr uint32_t kFsb5Channels[4] = {1, 2, 6, 8};

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32At(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t U64At(const uint8_t* p) { return U32At(p) | (uint64_t{U32At(p + 4)} << 32); }

// The one place bank ranges are read: the whole range must lie inside the file.
bool ReadRange(TByteSource& source, uint64_t fileSize, uint64_t position, size_t count,
               std::vector<uint8_t>& out) {
  // Comparing by subtraction avoids the wrap that position + count could have. The first test must
  // come first, because it keeps fileSize - count from going below zero.
  if (count > fileSize || position > fileSize - count) return false;
  out.resize(count);
  return count == 0 || source.ReadAt(position, out.data(), count) == count;
}

// True when [position, position + count) lies inside [0, limit).
bool Inside(uint64_t position, uint64_t count, uint64_t limit) {
  return count <= limit && position <= limit - count;
}

// Stops at the first zero byte or at maxLength, so a name that fills its field without a
// terminator is still read within bounds.
std::string NameFrom(const uint8_t* p, size_t maxLength) {
  size_t length = 0;
  while (length < maxLength && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

// The first matching flag wins, so the order matters: a mode with both the IMA ADPCM and the 8-bit
// flag is IMA ADPCM. The sample-width flags come last, and a mode with none of these flags is
// 16-bit PCM.
uint32_t Fsb4Codec(uint32_t mode) {
  if (mode & kModeImaAdpcm) return kCodecImaAdpcm;
  if (mode & kModeGcAdpcm) return kCodecGcDsp;
  if (mode & kModeXma) return 10;
  if (mode & (kModeMpeg | kModeMpegLayer3 | kModeMpegLayer2)) return kCodecMpeg;
  if (mode & kModeOgg) return kCodecVorbis;
  if (mode & kMode32Bits) return kCodecPcmFloat;
  if (mode & kMode8Bits) return kCodecPcm8;
  return kCodecPcm16;
}

FMOD_RESULT ParseFsb4(TByteSource& source, uint64_t fileSize, uint64_t offset, bool fsb3,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> header;
  // 24 bytes hold every bank field used here, for both versions. The longer FSB4 header only moves
  // the start of the sample table.
  if (!ReadRange(source, fileSize, offset, 24, header)) return FMOD_ERR_FORMAT;
  const int32_t count = static_cast<int32_t>(U32At(&header[4]));
  const int32_t headerSection = static_cast<int32_t>(U32At(&header[8]));
  const int32_t dataSection = static_cast<int32_t>(U32At(&header[12]));
  const uint32_t flags = U32At(&header[20]);
  // The fields are read as signed, so values from 0x80000000 up turn negative and are refused
  // here, before the casts to size_t below.
  if (count < 0 || count > static_cast<int32_t>(kMaxSamples) || headerSection < 0 ||
      headerSection > static_cast<int32_t>(kMaxSectionSize) || dataSection < 0) {
    return FMOD_ERR_FORMAT;
  }
  const uint64_t bankHeaderBytes = fsb3 ? 24 : 48;
  std::vector<uint8_t> table;
  if (!ReadRange(source, fileSize, offset + bankHeaderBytes, static_cast<size_t>(headerSection),
                 table)) {
    return FMOD_ERR_FILE_BAD;
  }
  // Sample data begins right after the header table. No offsets are stored, so each sample's
  // position is the running sum of the stored sizes before it.
  uint64_t dataPosition = offset + bankHeaderBytes + static_cast<uint64_t>(headerSection);
  size_t at = 0;
  TSubSound first;
  uint32_t firstMode = 0;
  sounds.clear();
  sounds.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TSubSound sound;
    uint32_t mode = 0;
    uint64_t storedSize = 0;
    // The first sample takes this branch whatever the flags say, so first and firstMode are filled
    // before a basic header needs them.
    if (i == 0 || !(flags & kFsb4BasicHeaders)) {
      if (!Inside(at, kFsb4FullHeaderBytes, table.size())) return FMOD_ERR_FILE_BAD;
      const uint8_t* h = &table[at];
      const size_t headerBytes = U16At(h);
      // The stated size includes the 80 fixed bytes and is the step to the next header. A smaller
      // value would let headers overlap or, at zero, keep the loop on the same one.
      if (headerBytes < kFsb4FullHeaderBytes || !Inside(at, headerBytes, table.size())) {
        return FMOD_ERR_FILE_BAD;
      }
      sound.Name = NameFrom(h + 2, kFsb4NameBytes);
      sound.SampleCount = U32At(h + 32);
      storedSize = U32At(h + 36);
      mode = U32At(h + 48);
      sound.Frequency = U32At(h + 52);
      sound.Channels = U16At(h + 62);
      if (mode & kModeGcAdpcm) {
        // The coefficients of every channel follow the 80 bytes the header always has.
        const size_t extra = headerBytes - kFsb4FullHeaderBytes;
        // Capped by what the header really holds, so a short header yields fewer coefficients
        // instead of reading into the next sample's header.
        const size_t wanted = std::min(extra, kDspCoefficientBytes * sound.Channels);
        sound.DspCoefficients.assign(h + kFsb4FullHeaderBytes, h + kFsb4FullHeaderBytes + wanted);
      }
      at += headerBytes;
      if (i == 0) {
        first = sound;
        firstMode = mode;
      }
    } else {
      // Basic header: only the length and stored size; everything else is the first sample's.
      if (!Inside(at, kFsb4BasicHeaderBytes, table.size())) return FMOD_ERR_FILE_BAD;
      // Copies the format fields and any coefficients of the first sample; the name is cleared
      // because it belongs to that sample alone.
      sound = first;
      sound.Name.clear();
      mode = firstMode;
      sound.SampleCount = U32At(&table[at]);
      storedSize = U32At(&table[at + 4]);
      at += kFsb4BasicHeaderBytes;
    }
    sound.Codec = Fsb4Codec(mode);
    sound.BigEndianPcm = (flags & kFsb4BigEndianPcm) != 0;
    sound.Pcm8Signed = !(mode & kModeUnsigned);
    sound.DataOffset = dataPosition;
    // Data running past the end of the file is cut there, and a sample starting beyond it gets
    // size 0 but keeps its entry, so indexes still match the bank.
    sound.DataSize = dataPosition < fileSize ? std::min(storedSize, fileSize - dataPosition) : 0;
    // Advances by the stored size, not the cut one, so that the following positions stay as the
    // bank lays them out.
    dataPosition += storedSize;
    if (flags & kFsb4AlignData) {
      // Rounds up relative to the bank: a relative position of 100 becomes 131 / 32 * 32 = 128,
      // while 128 stays 128.
      dataPosition = offset + (dataPosition - offset + 31) / 32 * 32;
    }
    sounds.push_back(std::move(sound));
  }
  return FMOD_OK;
}

FMOD_RESULT ParseFsb5(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> header;
  if (!ReadRange(source, fileSize, offset, 60, header)) return FMOD_ERR_FORMAT;
  const uint32_t version = U32At(&header[4]);
  const uint32_t count = U32At(&header[8]);
  const uint32_t headerSection = U32At(&header[12]);
  const uint32_t nameSection = U32At(&header[16]);
  const uint32_t dataSection = U32At(&header[20]);
  const uint32_t codec = U32At(&header[24]);
  // Version 0 banks get no flags, so their PCM is treated as little-endian with the channels not
  // sequential.
  const uint32_t flags = version != 0 ? U32At(&header[32]) : 0;
  if (count > kMaxSamples || headerSection > kMaxSectionSize || nameSection > kMaxSectionSize ||
      codec > kMaxCodec) {
    return FMOD_ERR_FORMAT;
  }
  // The sections follow one another: sample headers, names, data. The sums are 64-bit, so large
  // section sizes do not wrap.
  const uint64_t headerStart = offset + (version == 0 ? 64 : 60);
  const uint64_t nameStart = headerStart + headerSection;
  const uint64_t dataStart = nameStart + nameSection;
  // The data section may claim more than the file has; it is cut here instead of refusing the
  // bank.
  const uint64_t dataEnd = std::min<uint64_t>(dataStart + dataSection, fileSize);
  std::vector<uint8_t> table;
  std::vector<uint8_t> names;
  if (!ReadRange(source, fileSize, headerStart, headerSection, table) ||
      !ReadRange(source, fileSize, nameStart, nameSection, names)) {
    return FMOD_ERR_FILE_BAD;
  }

  sounds.clear();
  sounds.reserve(count);
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TSubSound sound;
    sound.Codec = codec;
    sound.BigEndianPcm = (flags & kFsb5BigEndianPcm) != 0;
    sound.ChannelsSequential = (flags & kFsb5ChannelsSequential) != 0;
    // The name section starts with one 32-bit offset per sample, counted from the section's own
    // start. A missing or outside offset leaves the name empty and is not an error.
    if (Inside(4 * uint64_t{i}, 4, names.size())) {
      const uint32_t nameAt = U32At(&names[4 * size_t{i}]);
      if (nameAt < names.size()) sound.Name = NameFrom(&names[nameAt], names.size() - nameAt);
    }
    if (!Inside(at, 8, table.size())) return FMOD_ERR_FILE_BAD;
    // From the low end: 1 bit for "chunks follow", 4 for the rate index, 2 for the channel index,
    // 27 for the data offset in units of 32 bytes and 30 for the sample count.
    const uint64_t word = U64At(&table[at]);
    at += 8;
    sound.Frequency = kFsb5Rates[(word >> 1) & 0xF];
    // This and the channel count are first values only; the chunks read below can replace both.
    if (sound.Frequency == 0) sound.Frequency = 44100;
    sound.Channels = kFsb5Channels[(word >> 5) & 3];
    sound.DataOffset = dataStart + ((word >> 7) & ((uint64_t{1} << 27) - 1)) * 32;
    sound.SampleCount = word >> 34;
    bool more = (word & 1) != 0;
    // Each pass consumes at least the 4-byte chunk word, and the bounds checks end the loop even
    // if every chunk claims a successor.
    while (more) {
      if (!Inside(at, 4, table.size())) return FMOD_ERR_FILE_BAD;
      const uint32_t x = U32At(&table[at]);
      at += 4;
      more = (x & 1) != 0;
      // The chunk word has the "more" flag in bit 0, the body size in bits 1 to 24 and the type in
      // the top 7 bits.
      const size_t size = (x >> 1) & 0xFFFFFF;
      const uint32_t type = x >> 25;
      if (!Inside(at, size, table.size())) return FMOD_ERR_FILE_BAD;
      const uint8_t* body = table.data() + at;
      if (type == kChunkChannels && size >= 1) {
        sound.Channels = body[0];
      } else if (type == kChunkFrequency && size >= 4) {
        sound.Frequency = U32At(body);
      } else if (type == kChunkDspCoefficients) {
        sound.DspCoefficients.assign(body, body + size);
      } else if (type == kChunkVorbis && size >= 4) {
        sound.HasVorbisCrc = true;
        sound.VorbisCrc = U32At(body);
        // After the 4-byte CRC come pairs of 32-bit values. A 20-byte body gives two pairs, at 4
        // and 12; a remainder shorter than 8 bytes is ignored.
        for (size_t e = 4; e + 8 <= size; e += 8) {
          sound.VorbisSeekTable.emplace_back(U32At(body + e), U32At(body + e + 4));
        }
      }
      // Steps by the stated size whether or not the body was used, so unknown or too short chunks
      // are skipped.
      at += size;
    }
    sounds.push_back(std::move(sound));
  }

  // Stored sizes are not in the bank: each sample's data runs up to the next higher data
  // offset of any sample, the last one to the end of the data section (or of the file).
  std::vector<uint64_t> starts;
  starts.reserve(sounds.size());
  for (const TSubSound& sound : sounds) starts.push_back(sound.DataOffset);
  std::sort(starts.begin(), starts.end());
  for (TSubSound& sound : sounds) {
    // Looks for a strictly higher start, so samples sharing an offset share the same data. With
    // relative starts 0, 0 and 640 and an end of 1000, the sizes are 640, 640 and 360.
    const auto next = std::upper_bound(starts.begin(), starts.end(), sound.DataOffset);
    const uint64_t end = next == starts.end() ? dataEnd : std::min(*next, dataEnd);
    sound.DataSize = sound.DataOffset < end ? end - sound.DataOffset : 0;
  }
  return FMOD_OK;
}

}  // namespace

std::optional<uint64_t> FindBank(TByteSource& source, uint64_t fileSize) {
  constexpr size_t kBlock = 65536;
  // The 3 extra bytes make room for the tail of the previous block, since a four-byte mark can be
  // split across two blocks.
  std::vector<uint8_t> block(kBlock + 3);
  size_t carried = 0;  // bytes kept from the end of the previous block
  for (uint64_t position = 0; position < fileSize;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, fileSize - position));
    const size_t got = source.ReadAt(position, block.data() + carried, want);
    if (got == 0) break;
    const size_t length = carried + got;
    for (size_t i = 0; i + 4 <= length; ++i) {
      if (block[i] == 'F' && block[i + 1] == 'S' && block[i + 2] == 'B' && block[i + 3] >= '3' &&
          block[i + 3] <= '5') {
        // block[0] corresponds to position - carried in the file. A mark at 65534 is found in the
        // second block at i = 1: 65536 - 3 + 1 = 65534.
        return position - carried + i;
      }
    }
    carried = std::min<size_t>(3, length);
    std::memmove(block.data(), block.data() + length - carried, carried);
    // Moves by what was really read, so a short read loses no bytes.
    position += got;
  }
  return std::nullopt;
}

// On failure sounds may hold a partial list, because entries are added as they are parsed; use it
// only after FMOD_OK.
FMOD_RESULT ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> id;
  if (!ReadRange(source, fileSize, offset, 4, id)) return FMOD_ERR_FORMAT;
  if (std::memcmp(id.data(), "FSB5", 4) == 0) return ParseFsb5(source, fileSize, offset, sounds);
  if (std::memcmp(id.data(), "FSB4", 4) == 0) {
    return ParseFsb4(source, fileSize, offset, false, sounds);
  }
  if (std::memcmp(id.data(), "FSB3", 4) == 0) {
    return ParseFsb4(source, fileSize, offset, true, sounds);
  }
  return FMOD_ERR_FORMAT;
}
