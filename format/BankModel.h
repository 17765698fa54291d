// The one model of a sound bank and the one walker that builds it from FSB3, FSB4 and FSB5 bytes.
//
// The walk is lenient: it reads on past damage the way the browser has always read banks (bytes
// past the end of the file read as zero, sample headers are read one after another whatever the
// section sizes say) and reports every oddity as a diagnostic with a severity and a kind. Each
// user decides what to make of them: the browser turns them into log lines, the decoding library
// refuses a bank with damage, a writer refuses what it could not write back unchanged.
//
// Memory follows the tables: the model keeps the bytes of the bank header, the name table and
// the parameter chunk bodies that lie inside the file, never the sizes the bank claims.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/ByteSource.h"
#include "format/FsbLayout.h"

enum class TBankKind : uint8_t { Fsb3, Fsb4, Fsb5 };

enum class TDiagnosticSeverity : uint8_t {
  Notice,   // worth a look; the bank reads as it stands
  Warning,  // the bank's numbers disagree with the file; reading goes on
  Damage,   // a table reaches outside the file or its section, or contradicts itself: the
            // lenient reading is a guess, and strict readers refuse the bank
  Invalid,  // the header's numbers are out of range: there is no bank to read
};

enum class TDiagnosticKind : uint8_t {
  InvalidHeader,          // Invalid; Values: the header's numbers as the bank kind logs them
  HeaderPastFile,         // Damage; the bank header is not all inside the file
  SizeMismatch,           // Warning; Values: file size, combined section sizes (bank at 0 only)
  NoSamples,              // Warning
  SectionPastFile,        // Damage; the sample headers or the name table reach past the file
  SampleHeaderTooSmall,   // Damage; an FSB3/FSB4 header smaller than its 80 fixed bytes
  SampleHeaderOutside,    // Damage; a sample header or its chunks reach past their section
  ChunkSizeMismatch,      // Damage; a channel, rate or loop chunk of another size than its value
  LongName,               // Notice; Values: the name's length, its start in the name table
  SampleWordLowBits,      // Notice; Values: the high word of the FSB5 sample word
  TableCannotFit,         // Damage; Values: the sample count. The sample headers the count asks
                          // for cannot all lie inside the file: no sample is walked
  TooManyLayers,          // Damage; a Vorbis layer count whose channels a stream cannot carry
};

struct TBankDiagnostic {
  TDiagnosticSeverity Severity = TDiagnosticSeverity::Notice;
  TDiagnosticKind Kind = TDiagnosticKind::NoSamples;
  uint32_t Sample = kNoSample;  // the sample it concerns
  int64_t Values[4] = {};
  static constexpr uint32_t kNoSample = UINT32_MAX;
};

using TDiagnosticSink = std::function<void(const TBankDiagnostic&)>;

// An FSB5 parameter chunk as the walk took it.
struct TBankChunk {
  uint64_t Position = 0;  // absolute position of the chunk word
  uint32_t Size = 0;      // the body size the word states
  uint8_t Type = 0;       // 7 bits in the word
  bool More = false;
  // The bytes the walk took as the body, as far as they lie inside the file: the value's own
  // width for channel, rate and loop chunks, the stated size for every other type. A view into
  // the model's storage.
  std::span<const uint8_t> Body;

  // The chunk word as stored, whose bits are all of More, Size and Type.
  uint32_t Word() const { return fsb5::EncodeChunkWord({More, Size, Type}); }
};

// A sample's fields are grouped by width so that a bank of 65535 samples stays small: the
// browser holds every one of them for as long as the bank is open.
struct TBankSample {
  uint64_t HeaderOffset = 0;  // absolute
  uint64_t HeaderSize = 0;    // FSB3/FSB4: the size the header states; FSB5: the bytes walked
  uint64_t SampleWord = 0;    // FSB5 only
  uint64_t DataOffset = 0;    // absolute
  // The stored size: FSB3/FSB4 as stated, FSB5 by Fsb5DataSize. It may reach past the file.
  uint64_t DataSize = 0;
  uint32_t Codec = 0;         // fsbcodec numbers, FSB3/FSB4 mode flags mapped onto them
  uint32_t Mode = 0;          // FSB3/FSB4 sample mode flags; FSB5 the low 6 bits of the word
  uint32_t Frequency = 0;
  uint32_t Channels = 0;
  uint32_t FrameCount = 0;
  uint32_t LoopStart = 0;     // as stored (FSB3/FSB4 always, FSB5 with a loop chunk)
  uint32_t LoopEnd = 0;       // inclusive
  // The name in the FSB5 name table, or the name field in the FSB3/FSB4 header (see
  // TBankModel::NameOf).
  uint32_t NameStart = 0;
  uint32_t NameLength = 0;
  // FSB3/FSB4 sound parameters as stored.
  uint32_t MinDistance = 0;  // float bits
  uint32_t MaxDistance = 0;  // float bits
  uint32_t VariationFrequency = 0;
  uint32_t ExtraSize = 0;  // FSB3/FSB4: see HeaderExtra
  uint16_t Volume = 0;
  uint16_t Pan = 0;
  uint16_t Priority = 0;
  uint16_t VariationVolume = 0;
  uint16_t VariationPan = 0;
  bool BasicHeader = false;   // FSB3/FSB4 8-byte header: the other fields are the first sample's
  bool HasLoop = false;       // FSB3/FSB4 loop mode bits, FSB5 a loop chunk
  // FSB3/FSB4: the 80 bytes of a full header (8 of a basic one) as far as the file holds them,
  // a view into the model's storage. The header bytes past the 80 (GC DSP coefficients) inside
  // the file follow the view there (see HeaderExtra).
  std::span<const uint8_t> FixedHeader;
  // FSB5: the parameter chunks in order, a view into the model's storage.
  std::span<const TBankChunk> Chunks;
  // Stored bytes a writer writes in place of the DataSize bytes at DataOffset (a replaced
  // sample); the header fields that describe them are the caller's to set. The model keeps them
  // (TBankModel::SetNewData); a sample made apart from a model has them kept by its maker. When
  // the header bytes or chunks were changed too, the views point into the TSampleChange whose
  // Data these are, kept with them. A plain pointer leaves a sample nothing to destroy, so a
  // bank of 65535 samples is freed at once.
  const std::vector<uint8_t>* NewData = nullptr;

  std::span<const uint8_t> HeaderExtra() const {
    return {FixedHeader.data() + FixedHeader.size(), ExtraSize};
  }
};

// A sample changed after the walk: its new data, and what its FixedHeader (with the extra bytes
// after it) and Chunks point into instead of the model's storage.
struct TSampleChange {
  std::vector<uint8_t> Data;
  std::vector<uint8_t> HeaderBytes;  // the fixed header, then the extra bytes
  std::vector<TBankChunk> Chunks;
  std::vector<std::vector<uint8_t>> Bodies;
};

// Bytes as a read filled them, never cleared first.
struct TReadBytes {
  std::unique_ptr<uint8_t[]> Data;
  size_t Size = 0;
};

// Samples hold views into the model's storage, so a model moves but is not copied.
struct TBankModel {
  TBankModel() = default;
  TBankModel(TBankModel&&) = default;
  TBankModel& operator=(TBankModel&&) = default;
  TBankModel(const TBankModel&) = delete;
  TBankModel& operator=(const TBankModel&) = delete;

  TBankKind Kind = TBankKind::Fsb5;
  uint64_t Offset = 0;
  uint64_t FileSize = 0;
  std::vector<uint8_t> Header;  // the bank header's bytes inside the file (60 read for FSB5)
  uint32_t HeaderSize = 0;      // 24 (FSB3), 48 (FSB4), 60 or 64 (FSB5)
  uint32_t Version = 0;         // the format version word
  uint32_t SampleCount = 0;
  uint32_t SampleHeaderSize = 0;
  uint32_t NameTableSize = 0;   // FSB5
  uint32_t DataSize = 0;
  uint32_t Codec = 0;           // FSB5
  uint32_t Flags = 0;           // FSB3/FSB4 global flags, FSB5 header flags (version 1)
  uint64_t SampleHeaderStart = 0;
  uint64_t NameTableStart = 0;  // FSB5
  uint64_t DataStart = 0;
  std::vector<uint8_t> NameTable;  // FSB5: the part inside the file
  // The bytes of the sample header section after the last sample header (banks pad the section
  // so that the data starts 32-byte aligned), as far as the file holds them.
  std::vector<uint8_t> SampleHeaderTail;
  std::vector<TBankSample> Samples;
  std::vector<TBankDiagnostic> Diagnostics;
  // What the samples' views point into, a few allocations for the whole bank: the bytes of the
  // sample header section inside the file (FSB3/FSB4 headers and FSB5 chunk bodies are views of
  // their own bytes there), the bytes of headers and bodies that lie outside it, and the chunks.
  TReadBytes SectionBytes;
  std::vector<uint8_t> ApartBytes;
  std::vector<TBankChunk> ChunkList;
  // What the samples' NewData point at, by sample index (empty until one is set).
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> KeptNewData;

  // The stored name: FSB5 up to its zero byte or the end of the name table; FSB3/FSB4 the name
  // field up to its first zero byte (empty for basic headers).
  std::string_view SampleName(size_t index) const { return NameOf(Samples[index]); }
  // The same for a sample of this bank met outside Samples (a visited one).
  std::string_view NameOf(const TBankSample& sample) const;
  // The bytes of the FSB5 name table at [start, start + length), as far as the table holds them.
  std::string_view NameTableText(uint64_t start, uint64_t length) const;
  // Points sample index's NewData at data (null: none) and keeps data for it.
  void SetNewData(size_t index, std::shared_ptr<const std::vector<uint8_t>> data);
  bool Has(TDiagnosticKind kind) const;
  bool HasAtLeast(TDiagnosticSeverity severity) const;
  // A copy of everything but the storage: its samples' views still point into this model's,
  // so this model must outlive it. For edits that change some samples of a walked bank.
  TBankModel SharingStorage() const;
};

// Walks the bank at offset of a source of fileSize bytes. False when there is no bank to read:
// the id is not "FSB3", "FSB4" or "FSB5", or the header's numbers are out of range (an Invalid
// diagnostic says which). Every diagnostic goes to the model and, in order, to sink when given.
bool WalkBank(IByteSource& source, uint64_t fileSize, uint64_t offset, TBankModel& model,
              const TDiagnosticSink& sink = nullptr);

// What a walk that keeps no samples hands on as it goes (see VisitBank).
class IBankVisitor {
 public:
  virtual ~IBankVisitor() = default;
  // Once, before the first sample: the model holds the bank header, the FSB5 name table and the
  // diagnostics found so far (every one about the bank as a whole). Not called when the walk
  // finds no bank to read.
  virtual void Header(const TBankModel& model) = 0;
  // Each sample in order, whole: its fields as a walk into the model sets them. Its views are
  // valid during the call only. nextDataOffset is where the next sample's data starts (FSB5;
  // 0 for the last sample and for FSB3/FSB4). False ends the walk there.
  virtual bool Sample(uint32_t index, const TBankSample& sample, uint64_t nextDataOffset) = 0;
};

// The same walk as WalkBank, with the same diagnostics in the same order, handing each sample to
// visitor instead of keeping it: model.Samples and the storage of the samples' views stay empty.
// For readers that look at each sample once and keep none of them (a key's test on a bank).
bool VisitBank(IByteSource& source, uint64_t fileSize, uint64_t offset, TBankModel& model,
               IBankVisitor& visitor, const TDiagnosticSink& sink = nullptr);

// Codec of an FSB3/FSB4 sample from its mode flags, first match wins.
uint32_t Fsb4CodecOfMode(uint32_t mode);

// Where the MPEG frames of a sample of channels channels in this bank end: FSB5 pads them to
// 16 bytes (32 past 2 channels); FSB3/FSB4 to what the padding flags give (2 or 4 bytes, 16
// past 2 channels), and without a flag the frames follow each other.
uint32_t MpegAlignment(const TBankModel& model, uint32_t channels);

// The stored bits one frame of one channel takes: data size over channels and frames, 0 for a
// sample without either.
inline float StoredBitsPerSample(uint64_t dataSize, uint32_t channels, uint32_t frames) {
  if (channels == 0 || frames == 0) return 0;
  const long double bits = static_cast<long double>(dataSize) / channels / frames * 8;
  return static_cast<float>(bits);
}

// A sample's loop points as the browser and the listing show them. An FSB3/FSB4 header always
// holds loop points (a sample without a loop spans the whole sample as FMOD writes it): they are
// shown as stored, whatever the mode says. An FSB5 sample without a loop chunk has none (-1).
struct TShownLoop {
  int32_t Start = -1;
  int32_t End = -1;  // inclusive
};
inline TShownLoop ShownLoop(TBankKind kind, const TBankSample& sample) {
  if (kind == TBankKind::Fsb5 && !sample.HasLoop) return {};
  return {static_cast<int32_t>(sample.LoopStart), static_cast<int32_t>(sample.LoopEnd)};
}

// The codec number the browser shows for an FSB3/FSB4 sample: the two ADPCM kinds are ADPCM and
// every PCM kind 16-bit PCM, as extraction names and heads them; VAG, which the browser's mode
// table does not know, is shown as the PCM that table falls back to.
inline uint32_t Fsb4ShownCodec(uint32_t codec) {
  switch (codec) {
    case fsbcodec::ImaAdpcm:
    case fsbcodec::GcAdpcm:
      return fsbcodec::ImaAdpcm;
    case fsbcodec::Pcm8:
    case fsbcodec::Pcm16:
    case fsbcodec::PcmFloat:
    case fsbcodec::Vag:
      return fsbcodec::Pcm16;
    default:
      return codec;
  }
}
