// The on-disk layouts of FSB3, FSB4 and FSB5 sound banks: header and sample header fields, flag
// bits, chunk types, limits, the rate and channel tables and the codec numbers. Everything that
// reads or writes a bank takes its offsets and bit fields from here.
#pragma once

#include <cstddef>
#include <cstdint>

// Codec numbers as FSB5 banks store them (bank header word at 0x18). FSB3/FSB4 banks keep the
// codec in sample mode flags instead; readers map those onto these numbers.
namespace fsbcodec {
enum : uint32_t {
  None = 0,
  Pcm8 = 1,  // unsigned in FSB5
  Pcm16 = 2,
  Pcm24 = 3,
  Pcm32 = 4,
  PcmFloat = 5,
  GcAdpcm = 6,
  ImaAdpcm = 7,
  Vag = 8,
  HeVag = 9,
  Xma = 10,
  Mpeg = 11,
  Celt = 12,
  Atrac9 = 13,
  Xwma = 14,
  Vorbis = 15,
  Fadpcm = 16,
  Opus = 17,
};
}  // namespace fsbcodec

// Most channels a sub-sound may declare (the FSB5 channel chunk holds one byte).
inline constexpr uint32_t kFsbMaxChannels = 255;

// ---- FSB3 / FSB4 ----------------------------------------------------------------------------
namespace fsb4 {

// Bank header: "FSB3" or "FSB4", then these little-endian fields. FSB3 headers end after the
// global flags; FSB4 headers carry 24 more bytes (a hash) that nothing here uses.
inline constexpr size_t kId = 0;                 // 4 bytes
inline constexpr size_t kSampleCount = 4;        // s32
inline constexpr size_t kSampleHeaderSize = 8;   // s32, the sample header section
inline constexpr size_t kDataSize = 12;          // s32, the data section
inline constexpr size_t kFormatVersion = 16;     // u32: major << 16 | minor
inline constexpr size_t kGlobalFlags = 20;       // u32
inline constexpr size_t kCommonHeaderSize = 24;  // the part both versions share
inline constexpr uint32_t kFsb3HeaderSize = 24;
inline constexpr uint32_t kFsb4HeaderSize = 48;

// Limits of the bank header fields.
inline constexpr int32_t kMaxSamples = 65535;
inline constexpr int32_t kMaxSampleHeaderSize = 0xFFFFFF;

// Global flags.
inline constexpr uint32_t kGlobalSourceFormat = 0x01;
inline constexpr uint32_t kGlobalBasicHeaders = 0x02;  // samples after the first: 8-byte headers
inline constexpr uint32_t kGlobalEncrypted = 0x04;
inline constexpr uint32_t kGlobalBigEndianPcm = 0x08;
inline constexpr uint32_t kGlobalNotInterleaved = 0x10;  // VAG: channel after channel
inline constexpr uint32_t kGlobalMpegPadded = 0x20;   // MPEG frames end on a 2-byte boundary
// MPEG frames end on a 4-byte boundary; each sample's data also starts 32-byte aligned.
inline constexpr uint32_t kGlobalMpegPadded4 = 0x40;
inline constexpr uint32_t kDataAlignment = 32;        // with kGlobalMpegPadded4

// Full sample header: 80 bytes (more when GC DSP coefficients follow), little-endian.
inline constexpr size_t kSampleHeaderBytes = 0;  // u16, size of this header
inline constexpr size_t kSampleName = 2;         // 30 bytes, zero-padded
inline constexpr size_t kSampleNameLength = 30;
inline constexpr size_t kSampleLength = 32;      // u32, frames
inline constexpr size_t kSampleDataSize = 36;    // u32, stored bytes
inline constexpr size_t kSampleLoopStart = 40;   // u32
inline constexpr size_t kSampleLoopEnd = 44;     // u32
inline constexpr size_t kSampleMode = 48;        // u32, sample mode flags
inline constexpr size_t kSampleFrequency = 52;   // u32, Hz
inline constexpr size_t kSampleVolume = 56;      // u16
inline constexpr size_t kSamplePan = 58;         // s16
inline constexpr size_t kSamplePriority = 60;    // u16
inline constexpr size_t kSampleChannels = 62;    // u16
inline constexpr size_t kSampleMinDistance = 64;          // f32
inline constexpr size_t kSampleMaxDistance = 68;          // f32
inline constexpr size_t kSampleVariationFrequency = 72;   // s32
inline constexpr size_t kSampleVariationVolume = 76;      // u16
inline constexpr size_t kSampleVariationPan = 78;         // s16
inline constexpr size_t kFullSampleHeaderSize = 80;
static_assert(kSampleName + kSampleNameLength == kSampleLength);
static_assert(kSampleVariationPan + 2 == kFullSampleHeaderSize);

// Basic sample header (global flag 0x02, every sample but the first): length and data size only.
inline constexpr size_t kBasicSampleLength = 0;    // u32
inline constexpr size_t kBasicSampleDataSize = 4;  // u32
inline constexpr size_t kBasicSampleHeaderSize = 8;

// Sample mode flags.
inline constexpr uint32_t kModeLoopOff = 0x00000001;
inline constexpr uint32_t kModeLoopNormal = 0x00000002;
inline constexpr uint32_t kModeLoopBidi = 0x00000004;
inline constexpr uint32_t kMode8Bits = 0x00000008;
inline constexpr uint32_t kMode16Bits = 0x00000010;
inline constexpr uint32_t kModeMono = 0x00000020;
inline constexpr uint32_t kModeStereo = 0x00000040;
inline constexpr uint32_t kModeUnsigned = 0x00000080;
inline constexpr uint32_t kModeMpeg = 0x00000200;
inline constexpr uint32_t kModeMpegLayer2 = 0x00040000;
inline constexpr uint32_t kMode32Bits = 0x00200000;  // IEEE float
inline constexpr uint32_t kModeImaAdpcm = 0x00400000;
inline constexpr uint32_t kModeVag = 0x00800000;
inline constexpr uint32_t kModeXma = 0x01000000;
inline constexpr uint32_t kModeGcAdpcm = 0x02000000;
inline constexpr uint32_t kModeOgg = 0x08000000;
inline constexpr uint32_t kModeMpegLayer3 = 0x10000000;
inline constexpr uint32_t kModeAnyMpeg = kModeMpeg | kModeMpegLayer2 | kModeMpegLayer3;

// GC DSP coefficients of one channel, after the 80 bytes of the full sample header.
inline constexpr size_t kDspCoefficientBytes = 0x2E;

}  // namespace fsb4

// VAG (PS-ADPCM): 16-byte frames of 28 samples per channel. Byte 0 holds the filter (high
// nibble) and the shift (low nibble), byte 1 the flags, bytes 2-15 the 28 signed nibbles, low
// nibble first. Channels take turns frame by frame unless the bank stores them one after the
// other.
namespace vag {
inline constexpr uint32_t kFrameBytes = 16;
inline constexpr uint32_t kFramesPerFrame = 28;
inline constexpr uint32_t kFilterCount = 5;
inline constexpr uint32_t kMaxShift = 12;
// Filter pairs in 64ths: s = nibble + (c1 * hist1 + c2 * hist2) / 64.
inline constexpr int32_t kFilters[kFilterCount][2] = {
    {0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
// Frame flags: the end of the sound, a frame inside a loop, the loop's first frame; a frame
// flagged kFlagSilent decodes to zeros.
inline constexpr uint8_t kFlagEnd = 0x01;
inline constexpr uint8_t kFlagRepeat = 0x02;
inline constexpr uint8_t kFlagLoopStart = 0x04;
inline constexpr uint8_t kFlagSilent = 0x07;
}  // namespace vag

// ---- FSB5 -----------------------------------------------------------------------------------
namespace fsb5 {

// Bank header: "FSB5", then these little-endian u32 fields. Version 0 headers are 64 bytes long,
// version 1 headers 60.
inline constexpr size_t kId = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kSampleCount = 8;
inline constexpr size_t kSampleHeaderSize = 12;  // the sample header section
inline constexpr size_t kNameTableSize = 16;
inline constexpr size_t kDataSize = 20;          // the data section
inline constexpr size_t kCodec = 24;             // fsbcodec numbers
inline constexpr size_t kStructureWords = 28;    // 8 words: zero[2], hash[4], dummy[2]
inline constexpr size_t kStructureWordCount = 8;
inline constexpr size_t kFlags = 32;             // version 1 only (zero[1] of the words above)
inline constexpr size_t kHeaderReadSize = 60;
inline constexpr uint32_t kHeaderSizeVersion0 = 64;
inline constexpr uint32_t kHeaderSizeVersion1 = 60;
static_assert(kStructureWords + 4 * kStructureWordCount == kHeaderReadSize);

constexpr uint32_t HeaderSize(uint32_t version) {
  return version == 0 ? kHeaderSizeVersion0 : kHeaderSizeVersion1;
}

// Limits of the bank header fields.
inline constexpr uint32_t kMaxSamples = 65535;
inline constexpr uint32_t kMaxSectionSize = 0xFFFFFF;
inline constexpr uint32_t kMaxCodec = 255;

// Bank header flags (version 1).
inline constexpr uint32_t kFlagBigEndianPcm = 0x01;
inline constexpr uint32_t kFlagChannelsSequential = 0x02;  // GC DSP / VAG: channel after channel

// The 64-bit little-endian word that starts each sample header.
struct TSampleWord {
  bool MoreChunks = false;   // bit 0: a parameter chunk follows
  uint32_t RateIndex = 0;    // bits 1-4, see RateOfIndex
  uint32_t ChannelCode = 0;  // bits 5-6, see ChannelsOfCode
  uint64_t DataOffset = 0;   // bits 7-33 times kDataOffsetUnit, relative to the data section
  uint32_t FrameCount = 0;   // bits 34-63
};
inline constexpr uint64_t kDataOffsetUnit = 32;
inline constexpr size_t kSampleWordSize = 8;
// The low 6 bits of the word, shown as the sample's flags.
inline constexpr uint32_t kSampleWordFlagBits = 0x3F;

constexpr TSampleWord DecodeSampleWord(uint64_t word) {
  TSampleWord w;
  w.MoreChunks = (word & 1) != 0;
  w.RateIndex = static_cast<uint32_t>((word >> 1) & 0xF);
  w.ChannelCode = static_cast<uint32_t>((word >> 5) & 3);
  w.DataOffset = ((word >> 7) & ((uint64_t{1} << 27) - 1)) * kDataOffsetUnit;
  w.FrameCount = static_cast<uint32_t>(word >> 34);
  return w;
}
// The word for w; DataOffset is taken in whole units (rounded down).
constexpr uint64_t EncodeSampleWord(const TSampleWord& w) {
  return (w.MoreChunks ? 1u : 0u) | (uint64_t{w.RateIndex & 0xF} << 1) |
         (uint64_t{w.ChannelCode & 3} << 5) |
         (((w.DataOffset / kDataOffsetUnit) & ((uint64_t{1} << 27) - 1)) << 7) |
         (uint64_t{w.FrameCount} << 34);
}

// Sample rates by rate index; index 0 (used with a rate chunk) and unknown indexes give 44100.
inline constexpr uint32_t kRates[11] = {44100, 8000,  11000, 11025, 16000, 22050,
                                        24000, 32000, 44100, 48000, 96000};
inline constexpr uint32_t kDefaultRate = 44100;
constexpr uint32_t RateOfIndex(uint32_t index) {
  return index < sizeof kRates / sizeof kRates[0] ? kRates[index] : kDefaultRate;
}
inline constexpr uint32_t kChannelsByCode[4] = {1, 2, 6, 8};
constexpr uint32_t ChannelsOfCode(uint32_t code) { return kChannelsByCode[code & 3]; }

// Parameter chunk word (u32 LE) after the sample word while MoreChunks says so.
struct TChunkWord {
  bool More = false;   // bit 0: another chunk follows
  uint32_t Size = 0;   // bits 1-24: bytes of the body after this word
  uint32_t Type = 0;   // bits 25-31
};
inline constexpr size_t kChunkWordSize = 4;
inline constexpr uint32_t kMaxChunkSize = 0xFFFFFF;

constexpr TChunkWord DecodeChunkWord(uint32_t word) {
  return TChunkWord{(word & 1) != 0, (word >> 1) & kMaxChunkSize, word >> 25};
}
constexpr uint32_t EncodeChunkWord(const TChunkWord& c) {
  return (c.More ? 1u : 0u) | ((c.Size & kMaxChunkSize) << 1) | (c.Type << 25);
}

// Parameter chunk types; unknown ones are skipped by their size.
enum : uint32_t {
  kChunkChannels = 1,         // u8
  kChunkFrequency = 2,        // u32 Hz
  kChunkLoop = 3,             // u32 start, u32 end (inclusive)
  kChunkComment = 4,
  kChunkXmaSeek = 6,
  kChunkDspCoefficients = 7,  // fsb4::kDspCoefficientBytes per channel, big-endian
  kChunkAtrac9 = 9,
  kChunkXwma = 10,
  kChunkVorbis = 11,          // u32 setup CRC32, then (u32 frame, u32 byte offset) pairs
  kChunkPeakVolume = 13,
  kChunkVorbisLayers = 14,
  kChunkOpusDataSize = 15,
};

// Opus decoder output dropped at the start of a sample, at 48000 Hz (the encoder's lookahead);
// at other rates in proportion.
inline constexpr uint32_t kOpusPreSkip48k = 312;
constexpr uint32_t OpusPreSkip(uint32_t rate) {
  return static_cast<uint32_t>(uint64_t{kOpusPreSkip48k} * rate / 48000);
}
// The rates libopus decodes and encodes.
constexpr bool OpusRateSupported(uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// MPEG frames in FSB5 end on a 4-byte boundary, 16 bytes in sub-sounds of more than 2 channels.
inline constexpr uint32_t kMpegAlignment = 4;
inline constexpr uint32_t kMpegMultichannelAlignment = 16;

}  // namespace fsb5

// How sample data sizes follow when the bank does not store them (FSB5), the one rule of every
// walker: a sample's data runs from its offset to the next sample's offset in table order, and
// when that next offset is not above its own (offsets out of order), the sample has no data.
// Offsets are not sorted: a bank that lists them out of order is damaged, and guessing the owner
// of the bytes would hand one sample's data to another. The last sample's data runs to the end
// of the data section. All positions are absolute. What lies past the end of the file is each
// walker's own business: the reader gives no data when the next offset is past it, the decoder
// cuts the size to the file and reports the missing rest as damage.
constexpr uint64_t Fsb5DataSize(uint64_t offset, uint64_t nextOffset, bool isLast,
                                uint64_t dataEnd) {
  const uint64_t end = isLast ? dataEnd : nextOffset;
  return offset < end ? end - offset : 0;
}
