// Sound bank containers: FSB3/FSB4 headers with 80-byte (or 8-byte basic) sample headers, and
// FSB5 headers with packed 64-bit sample words and parameter chunks.
#include "Bank.h"

#include "ByteLoad.h"
#include "Fsb5Names.h"
#include "FsbLayout.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The one place bank ranges are read: the whole range must lie inside the file.
bool ReadRange(TByteSource& source, uint64_t fileSize, uint64_t position, size_t count,
               std::vector<uint8_t>& out) {
  if (count > fileSize || position > fileSize - count) return false;
  out.resize(count);
  return count == 0 || source.ReadAt(position, out.data(), count) == count;
}

// True when [position, position + count) lies inside [0, limit).
bool Inside(uint64_t position, uint64_t count, uint64_t limit) {
  return count <= limit && position <= limit - count;
}

std::string NameFrom(const uint8_t* p, size_t maxLength) {
  size_t length = 0;
  while (length < maxLength && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

uint32_t Fsb4Codec(uint32_t mode) {
  if (mode & fsb4::kModeImaAdpcm) return fsbcodec::ImaAdpcm;
  if (mode & fsb4::kModeGcAdpcm) return fsbcodec::GcAdpcm;
  if (mode & fsb4::kModeXma) return fsbcodec::Xma;
  if (mode & fsb4::kModeAnyMpeg) return fsbcodec::Mpeg;
  if (mode & fsb4::kModeOgg) return fsbcodec::Vorbis;
  if (mode & fsb4::kMode32Bits) return fsbcodec::PcmFloat;
  if (mode & fsb4::kMode8Bits) return fsbcodec::Pcm8;
  return fsbcodec::Pcm16;
}

// Where MPEG frames of an FSB3/FSB4 bank end: the padding flags give 2 or 4 bytes, and banks
// of more than 2 channels pad to 16; without a flag the frames follow each other.
uint32_t Fsb4MpegAlignment(uint32_t globalFlags, uint32_t channels) {
  const bool padded = (globalFlags & (fsb4::kGlobalMpegPadded | fsb4::kGlobalMpegPadded4)) != 0;
  if (!padded) return 1;
  if (channels > 2) return fsb5::kMpegMultichannelAlignment;
  return (globalFlags & fsb4::kGlobalMpegPadded4) != 0 ? 4 : 2;
}

TBankStatus ParseFsb4(TByteSource& source, uint64_t fileSize, uint64_t offset, bool fsb3,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> header;
  if (!ReadRange(source, fileSize, offset, fsb4::kCommonHeaderSize, header)) {
    return TBankStatus::NotABank;
  }
  const int32_t count = static_cast<int32_t>(LoadLE32(&header[fsb4::kSampleCount]));
  const int32_t headerSection = static_cast<int32_t>(LoadLE32(&header[fsb4::kSampleHeaderSize]));
  const int32_t dataSection = static_cast<int32_t>(LoadLE32(&header[fsb4::kDataSize]));
  const uint32_t flags = LoadLE32(&header[fsb4::kGlobalFlags]);
  if (count < 0 || count > fsb4::kMaxSamples || headerSection < 0 ||
      headerSection > fsb4::kMaxSampleHeaderSize || dataSection < 0) {
    return TBankStatus::NotABank;
  }
  const uint64_t bankHeaderBytes = fsb3 ? fsb4::kFsb3HeaderSize : fsb4::kFsb4HeaderSize;
  std::vector<uint8_t> table;
  if (!ReadRange(source, fileSize, offset + bankHeaderBytes, static_cast<size_t>(headerSection),
                 table)) {
    return TBankStatus::Damaged;
  }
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
    if (i == 0 || !(flags & fsb4::kGlobalBasicHeaders)) {
      if (!Inside(at, fsb4::kFullSampleHeaderSize, table.size())) return TBankStatus::Damaged;
      const uint8_t* h = &table[at];
      const size_t headerBytes = LoadLE16(h + fsb4::kSampleHeaderBytes);
      if (headerBytes < fsb4::kFullSampleHeaderSize || !Inside(at, headerBytes, table.size())) {
        return TBankStatus::Damaged;
      }
      sound.Name = NameFrom(h + fsb4::kSampleName, fsb4::kSampleNameLength);
      sound.SampleCount = LoadLE32(h + fsb4::kSampleLength);
      storedSize = LoadLE32(h + fsb4::kSampleDataSize);
      mode = LoadLE32(h + fsb4::kSampleMode);
      sound.Frequency = LoadLE32(h + fsb4::kSampleFrequency);
      sound.Channels = LoadLE16(h + fsb4::kSampleChannels);
      if (mode & (fsb4::kModeLoopNormal | fsb4::kModeLoopBidi)) {
        sound.HasLoop = true;
        sound.LoopStart = LoadLE32(h + fsb4::kSampleLoopStart);
        sound.LoopEnd = LoadLE32(h + fsb4::kSampleLoopEnd);
      }
      if (mode & fsb4::kModeGcAdpcm) {
        // The coefficients of every channel follow the 80 bytes the header always has.
        const size_t extra = headerBytes - fsb4::kFullSampleHeaderSize;
        const size_t wanted = std::min(extra, fsb4::kDspCoefficientBytes * sound.Channels);
        sound.DspCoefficients.assign(h + fsb4::kFullSampleHeaderSize,
                                     h + fsb4::kFullSampleHeaderSize + wanted);
      }
      at += headerBytes;
      if (i == 0) {
        first = sound;
        firstMode = mode;
      }
    } else {
      // Basic header: only the length and stored size; everything else is the first sample's.
      if (!Inside(at, fsb4::kBasicSampleHeaderSize, table.size())) return TBankStatus::Damaged;
      sound = first;
      sound.Name.clear();
      mode = firstMode;
      sound.SampleCount = LoadLE32(&table[at + fsb4::kBasicSampleLength]);
      storedSize = LoadLE32(&table[at + fsb4::kBasicSampleDataSize]);
      at += fsb4::kBasicSampleHeaderSize;
    }
    sound.Codec = Fsb4Codec(mode);
    sound.BigEndianPcm = (flags & fsb4::kGlobalBigEndianPcm) != 0;
    sound.Pcm8Signed = !(mode & fsb4::kModeUnsigned);
    sound.MpegAlignment = Fsb4MpegAlignment(flags, sound.Channels);
    sound.DataOffset = dataPosition;
    sound.DataSize = dataPosition < fileSize ? std::min(storedSize, fileSize - dataPosition) : 0;
    dataPosition += storedSize;
    if (flags & fsb4::kGlobalMpegPadded4) {
      const uint64_t unit = fsb4::kDataAlignment;
      dataPosition = offset + (dataPosition - offset + unit - 1) / unit * unit;
    }
    sounds.push_back(std::move(sound));
  }
  return TBankStatus::Ok;
}

// Reads the parameter chunks that follow a sample word into sound; false when one reaches past
// the sample header section.
bool ReadFsb5Chunks(const std::vector<uint8_t>& table, size_t& at, TSubSound& sound) {
  bool more = true;
  while (more) {
    if (!Inside(at, fsb5::kChunkWordSize, table.size())) return false;
    const fsb5::TChunkWord chunk = fsb5::DecodeChunkWord(LoadLE32(&table[at]));
    at += fsb5::kChunkWordSize;
    more = chunk.More;
    const size_t size = chunk.Size;
    if (!Inside(at, size, table.size())) return false;
    const uint8_t* body = table.data() + at;
    if (chunk.Type == fsb5::kChunkChannels && size >= 1) {
      sound.Channels = body[0];
    } else if (chunk.Type == fsb5::kChunkFrequency && size >= 4) {
      sound.Frequency = LoadLE32(body);
    } else if (chunk.Type == fsb5::kChunkLoop && size >= 8) {
      sound.HasLoop = true;
      sound.LoopStart = LoadLE32(body);
      sound.LoopEnd = LoadLE32(body + 4);
    } else if (chunk.Type == fsb5::kChunkDspCoefficients) {
      sound.DspCoefficients.assign(body, body + size);
    } else if (chunk.Type == fsb5::kChunkVorbis && size >= 4) {
      sound.HasVorbisCrc = true;
      sound.VorbisCrc = LoadLE32(body);
      for (size_t e = 4; e + 8 <= size; e += 8) {
        sound.VorbisSeekTable.emplace_back(LoadLE32(body + e), LoadLE32(body + e + 4));
      }
    }
    at += size;
  }
  return true;
}

TBankStatus ParseFsb5(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> header;
  if (!ReadRange(source, fileSize, offset, fsb5::kHeaderReadSize, header)) {
    return TBankStatus::NotABank;
  }
  const uint32_t version = LoadLE32(&header[fsb5::kVersion]);
  const uint32_t count = LoadLE32(&header[fsb5::kSampleCount]);
  const uint32_t headerSection = LoadLE32(&header[fsb5::kSampleHeaderSize]);
  const uint32_t nameSection = LoadLE32(&header[fsb5::kNameTableSize]);
  const uint32_t dataSection = LoadLE32(&header[fsb5::kDataSize]);
  const uint32_t codec = LoadLE32(&header[fsb5::kCodec]);
  const uint32_t flags = version != 0 ? LoadLE32(&header[fsb5::kFlags]) : 0;
  if (count > fsb5::kMaxSamples || headerSection > fsb5::kMaxSectionSize ||
      nameSection > fsb5::kMaxSectionSize || codec > fsb5::kMaxCodec) {
    return TBankStatus::NotABank;
  }
  const uint64_t headerStart = offset + fsb5::HeaderSize(version);
  const uint64_t nameStart = headerStart + headerSection;
  const uint64_t dataStart = nameStart + nameSection;
  std::vector<uint8_t> table;
  std::vector<uint8_t> names;
  if (!ReadRange(source, fileSize, headerStart, headerSection, table) ||
      !ReadRange(source, fileSize, nameStart, nameSection, names)) {
    return TBankStatus::Damaged;
  }

  sounds.clear();
  sounds.reserve(count);
  // Names by the one rule of the name table (the reader's too), cut to the names' capacity.
  const std::vector<fsb5::TNameSpan> nameSpans = fsb5::NameSpans(names, nameSection, count);
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TSubSound sound;
    sound.Codec = codec;
    sound.BigEndianPcm = (flags & fsb5::kFlagBigEndianPcm) != 0;
    sound.ChannelsSequential = (flags & fsb5::kFlagChannelsSequential) != 0;
    sound.Name = fsb5::NameText(names, nameSpans[i]);
    if (!Inside(at, fsb5::kSampleWordSize, table.size())) return TBankStatus::Damaged;
    const fsb5::TSampleWord word = fsb5::DecodeSampleWord(LoadLE64(&table[at]));
    at += fsb5::kSampleWordSize;
    sound.Frequency = fsb5::RateOfIndex(word.RateIndex);
    sound.Channels = fsb5::ChannelsOfCode(word.ChannelCode);
    sound.DataOffset = dataStart + word.DataOffset;
    sound.SampleCount = word.FrameCount;
    if (word.MoreChunks && !ReadFsb5Chunks(table, at, sound)) return TBankStatus::Damaged;
    sound.MpegAlignment =
        sound.Channels > 2 ? fsb5::kMpegMultichannelAlignment : fsb5::kMpegAlignment;
    sounds.push_back(std::move(sound));
  }

  // Stored sizes are not in the bank: they follow the one rule of Fsb5DataSize; what lies past
  // the end of the file is not offered to the decoders, which report the missing rest.
  const uint64_t dataEnd = dataStart + dataSection;
  for (size_t i = 0; i < sounds.size(); ++i) {
    TSubSound& sound = sounds[i];
    const bool last = i + 1 == sounds.size();
    const uint64_t next = last ? 0 : sounds[i + 1].DataOffset;
    const uint64_t size = Fsb5DataSize(sound.DataOffset, next, last, dataEnd);
    const uint64_t inFile = sound.DataOffset < fileSize ? fileSize - sound.DataOffset : 0;
    sound.DataSize = std::min(size, inFile);
  }
  return TBankStatus::Ok;
}

}  // namespace

std::optional<uint64_t> FindBank(TByteSource& source, uint64_t fileSize) {
  constexpr size_t kBlock = 65536;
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
        return position - carried + i;
      }
    }
    carried = std::min<size_t>(3, length);
    std::memmove(block.data(), block.data() + length - carried, carried);
    position += got;
  }
  return std::nullopt;
}

TBankStatus ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds) {
  std::vector<uint8_t> id;
  if (!ReadRange(source, fileSize, offset, 4, id)) return TBankStatus::NotABank;
  if (std::memcmp(id.data(), "FSB5", 4) == 0) return ParseFsb5(source, fileSize, offset, sounds);
  if (std::memcmp(id.data(), "FSB4", 4) == 0) {
    return ParseFsb4(source, fileSize, offset, false, sounds);
  }
  if (std::memcmp(id.data(), "FSB3", 4) == 0) {
    return ParseFsb4(source, fileSize, offset, true, sounds);
  }
  return TBankStatus::NotABank;
}
