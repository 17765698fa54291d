// The bank walker: bank header, sample table and FSB5 name table and parameter chunks.
#include "format/BankModel.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "format/ByteLoad.h"
#include "format/Fsb5Names.h"
#include "format/FsbLayout.h"

namespace {

// Reads of the walk. A stretch of the file (the sample header section) is held in memory so that
// the many small reads of sample headers and chunks cost no call into the source; other reads
// go to the source. Bytes past the end of the file are not delivered.
class TWalkInput {
 public:
  TWalkInput(IByteSource& source, uint64_t fileSize) : Source_(source), FileSize_(fileSize) {}

  // Copies the bytes of [position, position + count) that lie inside the file to out; returns
  // how many (the rest of out is left as it was).
  size_t Read(uint64_t position, uint8_t* out, size_t count) {
    if (const uint8_t* held = HeldAt(position, count)) {
      if (count > 0) std::memcpy(out, held, count);
      return count;
    }
    if (position >= FileSize_) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, FileSize_ - position));
    return count == 0 ? 0 : Source_.ReadAt(position, out, count);
  }
  // A little-endian number of width bytes; bytes past the end of the file read as zero.
  uint32_t Number(uint64_t position, size_t width) {
    if (width == 4) {
      if (const uint8_t* held = HeldAt(position, 4)) return LoadLE32(held);
    }
    uint8_t bytes[4] = {};
    Read(position, bytes, width);
    return LoadLE32(bytes);
  }
  // The bytes of [position, position + count) inside the file.
  std::vector<uint8_t> Bytes(uint64_t position, uint64_t count) {
    const uint64_t inFile = position < FileSize_ ? std::min(count, FileSize_ - position) : 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(inFile));
    bytes.resize(Read(position, bytes.data(), bytes.size()));
    return bytes;
  }
  // Keeps the bytes of [position, position + count) inside the file in memory. The buffer is
  // filled by the read alone, without being cleared first.
  void Hold(uint64_t position, uint64_t count) {
    Owned_.reset();
    Held_ = nullptr;
    HeldSize_ = 0;
    const uint64_t inFile = position < FileSize_ ? std::min(count, FileSize_ - position) : 0;
    if (inFile == 0) return;
    auto held = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(inFile));
    const size_t got = Read(position, held.get(), static_cast<size_t>(inFile));
    Owned_ = std::move(held);
    Held_ = Owned_.get();
    HeldStart_ = position;
    HeldSize_ = got;
  }
  void Release() {
    Owned_.reset();
    Held_ = nullptr;
    HeldSize_ = 0;
  }
  // Hands the held bytes to the caller, who keeps them while they are still held.
  TReadBytes HandOver() {
    TReadBytes bytes;
    bytes.Data = std::move(Owned_);
    bytes.Size = bytes.Data != nullptr ? HeldSize_ : 0;
    return bytes;
  }
  // The held bytes of [position, position + count) when all of them are held, else null.
  const uint8_t* HeldAt(uint64_t position, size_t count) const {
    if (position < HeldStart_) return nullptr;
    const uint64_t at = position - HeldStart_;
    if (Held_ == nullptr || at > HeldSize_ || count > HeldSize_ - at) return nullptr;
    return Held_ + at;
  }
  bool Inside(uint64_t position, uint64_t count) const {
    return count <= FileSize_ && position <= FileSize_ - count;
  }

 private:
  IByteSource& Source_;
  uint64_t FileSize_;
  std::unique_ptr<uint8_t[]> Owned_;
  const uint8_t* Held_ = nullptr;
  uint64_t HeldStart_ = 0;
  size_t HeldSize_ = 0;
};

class TWalker {
 public:
  TWalker(IByteSource& source, uint64_t fileSize, uint64_t offset, TBankModel& model,
          const TDiagnosticSink& sink, IBankVisitor* visitor)
      : In_(source, fileSize), Model_(model), Sink_(sink), Visitor_(visitor) {
    Model_ = TBankModel{};
    Model_.Offset = offset;
    Model_.FileSize = fileSize;
  }

  bool Walk() {
    uint8_t id[4] = {};
    if (In_.Read(Model_.Offset, id, 4) != 4 || id[0] != 'F' || id[1] != 'S' || id[2] != 'B') {
      return false;
    }
    switch (id[3]) {
      case '3':
        return WalkFsb4(TBankKind::Fsb3);
      case '4':
        return WalkFsb4(TBankKind::Fsb4);
      case '5':
        return WalkFsb5();
      default:
        return false;
    }
  }

 private:
  void Report(TDiagnosticSeverity severity, TDiagnosticKind kind, uint32_t sample,
              std::initializer_list<int64_t> values = {}) {
    TBankDiagnostic d;
    d.Severity = severity;
    d.Kind = kind;
    d.Sample = sample;
    std::copy_n(values.begin(), std::min<size_t>(values.size(), 4), d.Values);
    Model_.Diagnostics.push_back(d);
    if (Sink_) Sink_(d);
  }
  // Damage of one kind is reported for the first place it shows; a bank of 65535 broken
  // headers gives one diagnostic, not 65535.
  void ReportDamage(TDiagnosticKind kind, uint32_t sample) {
    const uint32_t bit = 1u << static_cast<uint32_t>(kind);
    if ((DamageReported_ & bit) != 0) return;
    DamageReported_ |= bit;
    Report(TDiagnosticSeverity::Damage, kind, sample);
  }
  void ReportSizeMismatch(uint64_t combined) {
    // An embedded bank is not compared with the file that holds it.
    if (Model_.Offset == 0 && combined != Model_.FileSize) {
      Report(TDiagnosticSeverity::Warning, TDiagnosticKind::SizeMismatch,
             TBankDiagnostic::kNoSample,
             {static_cast<int64_t>(Model_.FileSize), static_cast<int64_t>(combined)});
    }
  }

  // The bank as a whole is walked: a visitor hears of it before the first sample.
  void HeaderWalked() {
    if (Visitor_ != nullptr) Visitor_->Header(Model_);
  }
  // Where the next sample is built: at the end of the model's list, or for a visitor in the one
  // sample it is handed each time.
  TBankSample& NextSample() {
    return Visitor_ != nullptr ? Scratch_ : Model_.Samples.emplace_back();
  }

  bool WalkFsb4(TBankKind kind);
  bool WalkFsb5();
  std::vector<fsb5::TNameSpan> WalkFsb5Names();
  void WalkFsb5Sample(uint32_t index, TBankSample& s, uint64_t& position);
  // Where the data of the FSB5 sample whose header starts at position starts.
  uint64_t NextDataOffset(uint64_t position) {
    const uint64_t word =
        uint64_t{In_.Number(position, 4)} | (uint64_t{In_.Number(position + 4, 4)} << 32);
    return Model_.DataStart + fsb5::DecodeSampleWord(word).DataOffset;
  }

  // Bytes of headers and chunk bodies that lie outside the held section go to the model's
  // ApartBytes, which grows as they come: their views are set when it has stopped growing, for a
  // visitor after each sample.
  struct TApart {
    bool Body;     // a chunk's body, else a sample's fixed header
    size_t Index;  // the chunk's, or the sample's (the scratch sample's for a visitor)
    size_t Start;  // in ApartBytes
    size_t Size;   // of the view
  };
  // An FSB3/FSB4 header: the count fixed bytes, of which the view takes the first viewSize, then
  // the extra bytes.
  void KeepApart(size_t sample, const uint8_t* fixed, size_t count, size_t viewSize,
                 std::span<const uint8_t> extra) {
    std::vector<uint8_t>& store = Model_.ApartBytes;
    Apart_.push_back({false, sample, store.size(), viewSize});
    store.insert(store.end(), fixed, fixed + count);
    store.insert(store.end(), extra.begin(), extra.end());
  }
  void KeepApart(size_t chunk, std::span<const uint8_t> body) {
    std::vector<uint8_t>& store = Model_.ApartBytes;
    Apart_.push_back({true, chunk, store.size(), body.size()});
    store.insert(store.end(), body.begin(), body.end());
  }
  void SetApartViews() {
    TBankModel& m = Model_;
    for (const TApart& a : Apart_) {
      const std::span<const uint8_t> view(m.ApartBytes.data() + a.Start, a.Size);
      if (a.Body) {
        m.ChunkList[a.Index].Body = view;
      } else {
        (Visitor_ != nullptr ? Scratch_ : m.Samples[a.Index]).FixedHeader = view;
      }
    }
    Apart_.clear();
  }

  TWalkInput In_;
  TBankModel& Model_;
  const TDiagnosticSink& Sink_;
  IBankVisitor* const Visitor_;
  TBankSample Scratch_;
  std::vector<TApart> Apart_;
  uint32_t DamageReported_ = 0;  // one bit per kind
};

// The codec map of the walk, inlined into it; Fsb4CodecOfMode gives the same to others.
inline uint32_t CodecOfMode(uint32_t mode) {
  if (mode & fsb4::kModeImaAdpcm) return fsbcodec::ImaAdpcm;
  if (mode & fsb4::kModeGcAdpcm) return fsbcodec::GcAdpcm;
  if (mode & fsb4::kModeXma) return fsbcodec::Xma;
  if (mode & fsb4::kModeAnyMpeg) return fsbcodec::Mpeg;
  if (mode & fsb4::kModeOgg) return fsbcodec::Vorbis;
  if (mode & fsb4::kModeVag) return fsbcodec::Vag;
  if (mode & fsb4::kMode32Bits) return fsbcodec::PcmFloat;
  if (mode & fsb4::kMode8Bits) return fsbcodec::Pcm8;
  return fsbcodec::Pcm16;
}

bool TWalker::WalkFsb4(TBankKind kind) {
  TBankModel& m = Model_;
  const uint64_t base = m.Offset;
  uint8_t head[fsb4::kCommonHeaderSize] = {};
  const size_t got = In_.Read(base, head, sizeof head);
  const int32_t count = static_cast<int32_t>(LoadLE32(head + fsb4::kSampleCount));
  const int32_t headerSection = static_cast<int32_t>(LoadLE32(head + fsb4::kSampleHeaderSize));
  const int32_t dataSection = static_cast<int32_t>(LoadLE32(head + fsb4::kDataSize));
  if (count < 0 || count > fsb4::kMaxSamples || headerSection < 0 ||
      headerSection > fsb4::kMaxSampleHeaderSize || dataSection < 0) {
    Report(TDiagnosticSeverity::Invalid, TDiagnosticKind::InvalidHeader,
           TBankDiagnostic::kNoSample, {count, headerSection, dataSection});
    return false;
  }
  if (got != sizeof head) ReportDamage(TDiagnosticKind::HeaderPastFile, TBankDiagnostic::kNoSample);

  m.Kind = kind;
  m.HeaderSize = kind == TBankKind::Fsb3 ? fsb4::kFsb3HeaderSize : fsb4::kFsb4HeaderSize;
  m.Header = In_.Bytes(base, m.HeaderSize);
  m.SampleCount = static_cast<uint32_t>(count);
  m.SampleHeaderSize = static_cast<uint32_t>(headerSection);
  m.DataSize = static_cast<uint32_t>(dataSection);
  m.Version = LoadLE32(head + fsb4::kFormatVersion);
  m.Flags = LoadLE32(head + fsb4::kGlobalFlags);
  // Positions are 64-bit: a bank past 4 GiB, or sizes that add up past it, stay exact.
  m.SampleHeaderStart = base + m.HeaderSize;
  m.DataStart = m.SampleHeaderStart + m.SampleHeaderSize;
  ReportSizeMismatch(uint64_t{m.HeaderSize} + m.SampleHeaderSize + m.DataSize);
  if (count == 0) {
    Report(TDiagnosticSeverity::Warning, TDiagnosticKind::NoSamples, TBankDiagnostic::kNoSample);
    HeaderWalked();
    return true;
  }
  // Every sample has a header of its own (80 bytes, or 8 for the basic headers after the first):
  // a table that cannot fit in the file is damage, said once, and not walked entry by entry.
  const uint64_t leastTable =
      fsb4::kFullSampleHeaderSize +
      uint64_t(static_cast<uint32_t>(count) - 1) *
          ((m.Flags & fsb4::kGlobalBasicHeaders) != 0 ? fsb4::kBasicSampleHeaderSize
                                                      : fsb4::kFullSampleHeaderSize);
  if (!In_.Inside(m.SampleHeaderStart, leastTable)) {
    Report(TDiagnosticSeverity::Damage, TDiagnosticKind::TableCannotFit,
           TBankDiagnostic::kNoSample, {count});
    HeaderWalked();
    return true;
  }
  if (!In_.Inside(m.SampleHeaderStart, m.SampleHeaderSize)) {
    ReportDamage(TDiagnosticKind::SectionPastFile, TBankDiagnostic::kNoSample);
  }
  HeaderWalked();
  const bool visit = Visitor_ != nullptr;
  // The section's bytes are the store of the header bytes: a header inside them is a view of
  // its own bytes. The bytes of a header that reaches past them are kept apart. A visitor is
  // handed views of the section held for the walk (or of the apart bytes of the one sample).
  In_.Hold(m.SampleHeaderStart, m.SampleHeaderSize);
  if (!visit) m.SectionBytes = In_.HandOver();

  const uint64_t sectionEnd = m.DataStart;
  const bool basicHeaders = (m.Flags & fsb4::kGlobalBasicHeaders) != 0;
  const bool alignData = (m.Flags & fsb4::kGlobalMpegPadded4) != 0;
  uint64_t headerPosition = m.SampleHeaderStart;
  uint64_t dataPosition = m.DataStart;
  // The last full header read: in the held section, or in the buffer below when a read is cut
  // short by the end of the file, which then leaves the bytes of the previous header there.
  uint8_t fullBuffer[fsb4::kFullSampleHeaderSize] = {};
  uint8_t basicBuffer[fsb4::kBasicSampleHeaderSize] = {};
  const uint8_t* full = fullBuffer;
  const uint8_t* basic = basicBuffer;
  if (!visit) m.Samples.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t index = static_cast<uint32_t>(i);
    TBankSample& s = NextSample();
    if (visit) {
      // The one sample handed on each time: what only some headers set starts out unset.
      s.BasicHeader = false;
      s.NameStart = 0;
      s.NameLength = 0;
      s.ExtraSize = 0;
      m.ApartBytes.clear();
    }
    s.HeaderOffset = headerPosition;
    s.DataOffset = dataPosition;
    const bool isBasic = basicHeaders && i > 0;
    const size_t fixedSize = isBasic ? sizeof basicBuffer : sizeof fullBuffer;
    const uint8_t* fixed = In_.HeldAt(headerPosition, fixedSize);
    const bool held = fixed != nullptr;
    size_t got = fixedSize;
    if (!held) {
      uint8_t* const buffer = isBasic ? basicBuffer : fullBuffer;
      const uint8_t* const previous = isBasic ? basic : full;
      if (previous != buffer) std::memcpy(buffer, previous, fixedSize);
      got = In_.Read(headerPosition, buffer, fixedSize);
      fixed = buffer;
    }
    (isBasic ? basic : full) = fixed;
    if (isBasic) {
      s.BasicHeader = true;
      s.HeaderSize = fsb4::kBasicSampleHeaderSize;
      s.FrameCount = LoadLE32(basic + fsb4::kBasicSampleLength);
      s.DataSize = LoadLE32(basic + fsb4::kBasicSampleDataSize);
    } else {
      // The name is cut at its first zero byte when it is asked for.
      s.NameStart = fsb4::kSampleName;
      s.NameLength = fsb4::kSampleNameLength;
      s.HeaderSize = LoadLE16(full + fsb4::kSampleHeaderBytes);
      s.FrameCount = LoadLE32(full + fsb4::kSampleLength);
      s.DataSize = LoadLE32(full + fsb4::kSampleDataSize);
      if (s.HeaderSize < fsb4::kFullSampleHeaderSize) {
        ReportDamage(TDiagnosticKind::SampleHeaderTooSmall, index);
      }
    }
    // The header's bytes, the extra ones right after the fixed ones: a view of the section where
    // it holds them all, else a copy apart, whose fixed part is all the buffer holds (the name
    // field is read from it) and whose view is what the file holds. Past a header cut short by
    // the end of the file there are no extra bytes.
    const uint64_t extraWanted = !isBasic && s.HeaderSize > fsb4::kFullSampleHeaderSize
                                     ? s.HeaderSize - fsb4::kFullSampleHeaderSize
                                     : 0;
    if (held && In_.HeldAt(headerPosition, fixedSize + static_cast<size_t>(extraWanted))) {
      s.FixedHeader = {fixed, fixedSize};
      s.ExtraSize = static_cast<uint32_t>(extraWanted);
    } else {
      const std::vector<uint8_t> extra =
          extraWanted != 0 ? In_.Bytes(headerPosition + fixedSize, extraWanted)
                           : std::vector<uint8_t>();
      s.ExtraSize = static_cast<uint32_t>(extra.size());
      KeepApart(index, fixed, fixedSize, got, extra);
    }
    const uint64_t headerBytes =
        std::max<uint64_t>(s.HeaderSize, s.BasicHeader ? fsb4::kBasicSampleHeaderSize
                                                       : fsb4::kFullSampleHeaderSize);
    if (headerPosition + headerBytes > sectionEnd) {
      ReportDamage(TDiagnosticKind::SampleHeaderOutside, index);
    }
    // Sound fields come from the last full header read (the first sample's for basic ones).
    s.LoopStart = LoadLE32(full + fsb4::kSampleLoopStart);
    s.LoopEnd = LoadLE32(full + fsb4::kSampleLoopEnd);
    s.Mode = LoadLE32(full + fsb4::kSampleMode);
    s.HasLoop = (s.Mode & (fsb4::kModeLoopNormal | fsb4::kModeLoopBidi)) != 0;
    s.Frequency = LoadLE32(full + fsb4::kSampleFrequency);
    s.Volume = LoadLE16(full + fsb4::kSampleVolume);
    s.Pan = LoadLE16(full + fsb4::kSamplePan);
    s.Priority = LoadLE16(full + fsb4::kSamplePriority);
    s.Channels = LoadLE16(full + fsb4::kSampleChannels);
    s.MinDistance = LoadLE32(full + fsb4::kSampleMinDistance);
    s.MaxDistance = LoadLE32(full + fsb4::kSampleMaxDistance);
    s.VariationFrequency = LoadLE32(full + fsb4::kSampleVariationFrequency);
    s.VariationVolume = LoadLE16(full + fsb4::kSampleVariationVolume);
    s.VariationPan = LoadLE16(full + fsb4::kSampleVariationPan);
    s.Codec = CodecOfMode(s.Mode);
    if (visit) {
      SetApartViews();
      if (!Visitor_->Sample(index, s, 0)) {
        headerPosition = sectionEnd;  // no tail: the walk ends here
        break;
      }
    }

    headerPosition += s.HeaderSize;
    dataPosition += s.DataSize;
    // Sample data after the first starts on a 32-byte boundary of the bank.
    if (alignData && (dataPosition - base) % fsb4::kDataAlignment != 0) {
      dataPosition += fsb4::kDataAlignment - (dataPosition - base) % fsb4::kDataAlignment;
    }
  }
  if (headerPosition < sectionEnd) {
    m.SampleHeaderTail = In_.Bytes(headerPosition, sectionEnd - headerPosition);
  }
  In_.Release();
  if (visit) {
    m.ApartBytes.clear();
  } else {
    SetApartViews();
  }
  return true;
}

bool TWalker::WalkFsb5() {
  TBankModel& m = Model_;
  const uint64_t base = m.Offset;
  uint8_t head[fsb5::kHeaderReadSize] = {};
  const size_t got = In_.Read(base, head, sizeof head);
  const uint32_t version = LoadLE32(head + fsb5::kVersion);
  const uint32_t count = LoadLE32(head + fsb5::kSampleCount);
  const uint32_t headerSection = LoadLE32(head + fsb5::kSampleHeaderSize);
  const uint32_t nameSection = LoadLE32(head + fsb5::kNameTableSize);
  const uint32_t dataSection = LoadLE32(head + fsb5::kDataSize);
  const uint32_t codec = LoadLE32(head + fsb5::kCodec);
  if (count > fsb5::kMaxSamples || headerSection > fsb5::kMaxSectionSize ||
      nameSection > fsb5::kMaxSectionSize || codec > fsb5::kMaxCodec) {
    Report(TDiagnosticSeverity::Invalid, TDiagnosticKind::InvalidHeader,
           TBankDiagnostic::kNoSample, {count, headerSection, nameSection, codec});
    return false;
  }
  if (got != sizeof head) ReportDamage(TDiagnosticKind::HeaderPastFile, TBankDiagnostic::kNoSample);

  m.Kind = TBankKind::Fsb5;
  m.HeaderSize = fsb5::HeaderSize(version);
  m.Header = In_.Bytes(base, m.HeaderSize);
  m.Version = version;
  m.SampleCount = count;
  m.SampleHeaderSize = headerSection;
  m.NameTableSize = nameSection;
  m.DataSize = dataSection;
  m.Codec = codec;
  m.Flags = version != 0 ? LoadLE32(head + fsb5::kFlags) : 0;
  m.SampleHeaderStart = base + m.HeaderSize;
  m.NameTableStart = m.SampleHeaderStart + headerSection;
  m.DataStart = m.NameTableStart + nameSection;
  ReportSizeMismatch(uint64_t{m.HeaderSize} + headerSection + nameSection + dataSection);
  m.NameTable = In_.Bytes(m.NameTableStart, nameSection);
  if (count == 0) {
    Report(TDiagnosticSeverity::Warning, TDiagnosticKind::NoSamples, TBankDiagnostic::kNoSample);
    HeaderWalked();
    return true;
  }
  // Every sample has at least its 8-byte sample word: a table that cannot fit in the file is
  // damage, said once, and not walked entry by entry.
  if (!In_.Inside(m.SampleHeaderStart, uint64_t{count} * fsb5::kSampleWordSize)) {
    Report(TDiagnosticSeverity::Damage, TDiagnosticKind::TableCannotFit,
           TBankDiagnostic::kNoSample, {count});
    HeaderWalked();
    return true;
  }
  if (!In_.Inside(m.SampleHeaderStart, headerSection) || !In_.Inside(m.NameTableStart, nameSection)) {
    ReportDamage(TDiagnosticKind::SectionPastFile, TBankDiagnostic::kNoSample);
  }

  // Names are found first (their notices come before the samples'), then each sample is built
  // once, in place; the chunk views are set when the chunk storage is whole.
  const std::vector<fsb5::TNameSpan> names = WalkFsb5Names();
  HeaderWalked();
  // The section's bytes are the store of the chunk bodies, as the FSB4 headers' (a visitor is
  // handed views of the section held for the walk).
  In_.Hold(m.SampleHeaderStart, headerSection);
  if (Visitor_ == nullptr) m.SectionBytes = In_.HandOver();
  const uint64_t dataEnd = m.DataStart + dataSection;
  if (Visitor_ != nullptr) {
    // One sample at a time: its chunks are the only ones stored, and its data size follows from
    // the next sample's word, read ahead.
    uint64_t position = m.SampleHeaderStart;
    for (uint32_t i = 0; i < count; ++i) {
      TBankSample& sample = NextSample();
      sample.NameStart = i < names.size() ? names[i].Start : 0;
      sample.NameLength = i < names.size() ? names[i].Length : 0;
      sample.HasLoop = false;
      sample.LoopStart = 0;
      sample.LoopEnd = 0;
      m.ChunkList.clear();
      m.ApartBytes.clear();
      WalkFsb5Sample(i, sample, position);
      SetApartViews();
      sample.Chunks = m.ChunkList;
      const bool last = i + 1 == count;
      const uint64_t next = last ? 0 : NextDataOffset(position);
      sample.DataSize = Fsb5DataSize(sample.DataOffset, next, last, dataEnd);
      if (!Visitor_->Sample(i, sample, next)) {
        position = m.NameTableStart;  // no tail: the walk ends here
        break;
      }
    }
    In_.Release();
    m.ChunkList.clear();
    m.ApartBytes.clear();
    if (position < m.NameTableStart) {
      m.SampleHeaderTail = In_.Bytes(position, m.NameTableStart - position);
    }
    return true;
  }
  m.Samples.reserve(count);
  // Each chunk takes at least its 4-byte word past the samples' 8-byte words, which bounds the
  // list (up to 8 chunks a sample are made room for at once, so the list is not copied as it
  // grows).
  const uint64_t sectionInFile = m.SectionBytes.Size;
  const uint64_t wordsRoom = sectionInFile > uint64_t{8} * count
                                 ? (sectionInFile - uint64_t{8} * count) / fsb5::kChunkWordSize
                                 : 0;
  m.ChunkList.reserve(static_cast<size_t>(std::min<uint64_t>(wordsRoom, uint64_t{8} * count)));
  uint64_t position = m.SampleHeaderStart;
  std::vector<uint32_t> chunksEnd(count);
  for (uint32_t i = 0; i < count; ++i) {
    TBankSample& sample = m.Samples.emplace_back();
    if (i < names.size()) {
      sample.NameStart = names[i].Start;
      sample.NameLength = names[i].Length;
    }
    WalkFsb5Sample(i, sample, position);
    chunksEnd[i] = static_cast<uint32_t>(m.ChunkList.size());
    // The stored size follows the one rule of Fsb5DataSize, from the next sample's word read
    // ahead; the end of the data section is summed in 64 bits, so an offset past it gives no
    // data instead of a wrapped-around size.
    const bool last = i + 1 == count;
    const uint64_t next = last ? 0 : NextDataOffset(position);
    sample.DataSize = Fsb5DataSize(sample.DataOffset, next, last, dataEnd);
  }
  In_.Release();
  if (position < m.NameTableStart) {
    m.SampleHeaderTail = In_.Bytes(position, m.NameTableStart - position);
  }
  // The chunk storage is whole now: the samples that have chunks get their views.
  SetApartViews();
  for (uint32_t i = 0; i < count; ++i) {
    const size_t first = i == 0 ? 0 : chunksEnd[i - 1];
    if (chunksEnd[i] != first) m.Samples[i].Chunks = {m.ChunkList.data() + first, chunksEnd[i] - first};
  }
  return true;
}

// Names by the one rule of the name table (format/Fsb5Names).
std::vector<fsb5::TNameSpan> TWalker::WalkFsb5Names() {
  TBankModel& m = Model_;
  std::vector<fsb5::TNameSpan> spans =
      fsb5::NameSpans(m.NameTable, m.NameTableSize, m.SampleCount);
  for (uint32_t i = 0; i < m.SampleCount; ++i) {
    if (spans[i].Length > fsb5::kNameCapacity) {
      Report(TDiagnosticSeverity::Notice, TDiagnosticKind::LongName, i,
             {static_cast<int64_t>(spans[i].Length), static_cast<int64_t>(spans[i].Start)});
    }
  }
  return spans;
}

void TWalker::WalkFsb5Sample(uint32_t index, TBankSample& s, uint64_t& position) {
  TBankModel& m = Model_;
  const uint64_t sectionEnd = m.NameTableStart;
  s.Codec = m.Codec;
  s.HeaderOffset = position;
  const uint32_t w0 = In_.Number(position, 4);
  const uint32_t w1 = In_.Number(position + 4, 4);
  position += fsb5::kSampleWordSize;
  if (position > sectionEnd) ReportDamage(TDiagnosticKind::SampleHeaderOutside, index);
  if ((w1 & 3) != 0) {
    Report(TDiagnosticSeverity::Notice, TDiagnosticKind::SampleWordLowBits, index, {w1});
  }
  s.SampleWord = uint64_t{w0} | (uint64_t{w1} << 32);
  const fsb5::TSampleWord word = fsb5::DecodeSampleWord(s.SampleWord);
  s.Mode = w0 & fsb5::kSampleWordFlagBits;
  s.Frequency = fsb5::RateOfIndex(word.RateIndex);
  s.Channels = fsb5::ChannelsOfCode(word.ChannelCode);
  s.DataOffset = m.DataStart + word.DataOffset;
  s.FrameCount = word.FrameCount;

  // Channel, rate and loop chunks are read for their values' widths whatever their stated size
  // (a differing size is damage); other types are passed by their size. Every chunk takes at
  // least its 4-byte word, and past the end of the file the word reads as 0, which ends the chain.
  bool more = word.MoreChunks;
  uint32_t layers = 1;
  while (more) {
    TBankChunk chunk;
    chunk.Position = position;
    const fsb5::TChunkWord cw = fsb5::DecodeChunkWord(In_.Number(position, 4));
    chunk.Type = static_cast<uint8_t>(cw.Type);
    chunk.Size = cw.Size;
    chunk.More = more = cw.More;
    position += fsb5::kChunkWordSize;
    uint64_t taken = cw.Size;
    uint8_t value[8] = {};
    switch (cw.Type) {
      case fsb5::kChunkChannels:
        taken = 1;
        In_.Read(position, value, 1);
        s.Channels = value[0];
        break;
      case fsb5::kChunkFrequency:
        taken = 4;
        In_.Read(position, value, 4);
        s.Frequency = LoadLE32(value);
        break;
      case fsb5::kChunkLoop:
        taken = 8;
        In_.Read(position, value, 8);
        s.HasLoop = true;
        s.LoopStart = LoadLE32(value);
        s.LoopEnd = LoadLE32(value + 4);
        break;
      case fsb5::kChunkVorbisLayers:
        if (cw.Size >= 4) {
          In_.Read(position, value, 4);
          layers = LoadLE32(value);
        }
        break;
      default:
        break;
    }
    if (taken != cw.Size) ReportDamage(TDiagnosticKind::ChunkSizeMismatch, index);
    if (position + cw.Size > sectionEnd) ReportDamage(TDiagnosticKind::SampleHeaderOutside, index);
    if (const uint8_t* held = In_.HeldAt(position, static_cast<size_t>(taken))) {
      chunk.Body = {held, static_cast<size_t>(taken)};
    } else {
      KeepApart(m.ChunkList.size(), In_.Bytes(position, taken));
    }
    position += taken;
    m.ChunkList.push_back(chunk);
  }
  s.HeaderSize = position - s.HeaderOffset;
  // Layered Vorbis is one stream of every layer's channels; the header counts one layer's.
  if (s.Codec == fsbcodec::Vorbis && layers > 1) {
    if (uint64_t{s.Channels} * layers <= kFsbMaxChannels) {
      s.Channels *= layers;
    } else {
      ReportDamage(TDiagnosticKind::TooManyLayers, index);
    }
  }
}

}  // namespace

std::string_view TBankModel::NameOf(const TBankSample& s) const {
  // The walk reads the whole name field of an FSB3/FSB4 full header into the view's storage,
  // also where the file ends inside it; a basic header has no name, nor a sample whose views
  // were taken away from the model's storage.
  if (Kind != TBankKind::Fsb5) {
    if (s.NameLength == 0 || s.FixedHeader.data() == nullptr) return {};
    const std::string_view field(reinterpret_cast<const char*>(s.FixedHeader.data()) + s.NameStart,
                                 s.NameLength);
    return field.substr(0, field.find('\0'));
  }
  return NameTableText(s.NameStart, s.NameLength);
}

std::string_view TBankModel::NameTableText(uint64_t start, uint64_t length) const {
  if (length == 0 || start >= NameTable.size()) return {};
  return std::string_view(reinterpret_cast<const char*>(NameTable.data()) + start,
                          static_cast<size_t>(std::min<uint64_t>(length, NameTable.size() - start)));
}

void TBankModel::SetNewData(size_t index, std::shared_ptr<const std::vector<uint8_t>> data) {
  if (KeptNewData.size() < Samples.size()) KeptNewData.resize(Samples.size());
  Samples[index].NewData = data.get();
  KeptNewData[index] = std::move(data);
}

bool TBankModel::Has(TDiagnosticKind kind) const {
  return std::any_of(Diagnostics.begin(), Diagnostics.end(),
                     [&](const TBankDiagnostic& d) { return d.Kind == kind; });
}

bool TBankModel::HasAtLeast(TDiagnosticSeverity severity) const {
  return std::any_of(Diagnostics.begin(), Diagnostics.end(),
                     [&](const TBankDiagnostic& d) { return d.Severity >= severity; });
}

TBankModel TBankModel::SharingStorage() const {
  TBankModel copy;
  copy.Kind = Kind;
  copy.Offset = Offset;
  copy.FileSize = FileSize;
  copy.Header = Header;
  copy.HeaderSize = HeaderSize;
  copy.Version = Version;
  copy.SampleCount = SampleCount;
  copy.SampleHeaderSize = SampleHeaderSize;
  copy.NameTableSize = NameTableSize;
  copy.DataSize = DataSize;
  copy.Codec = Codec;
  copy.Flags = Flags;
  copy.SampleHeaderStart = SampleHeaderStart;
  copy.NameTableStart = NameTableStart;
  copy.DataStart = DataStart;
  copy.NameTable = NameTable;
  copy.SampleHeaderTail = SampleHeaderTail;
  copy.Samples = Samples;
  copy.KeptNewData = KeptNewData;
  copy.Diagnostics = Diagnostics;
  return copy;
}

uint32_t Fsb4CodecOfMode(uint32_t mode) { return CodecOfMode(mode); }

uint32_t MpegAlignment(const TBankModel& model, uint32_t channels) {
  if (model.Kind == TBankKind::Fsb5)
    return channels > 2 ? fsb5::kMpegMultichannelAlignment : fsb5::kMpegAlignment;
  const uint32_t flags = model.Flags;
  const bool padded = (flags & (fsb4::kGlobalMpegPadded | fsb4::kGlobalMpegPadded4)) != 0;
  if (!padded) return 1;
  if (channels > 2) return fsb5::kMpegMultichannelAlignment;
  return (flags & fsb4::kGlobalMpegPadded4) != 0 ? 4 : 2;
}

bool WalkBank(IByteSource& source, uint64_t fileSize, uint64_t offset, TBankModel& model,
              const TDiagnosticSink& sink) {
  return TWalker(source, fileSize, offset, model, sink, nullptr).Walk();
}

bool VisitBank(IByteSource& source, uint64_t fileSize, uint64_t offset, TBankModel& model,
               IBankVisitor& visitor, const TDiagnosticSink& sink) {
  return TWalker(source, fileSize, offset, model, sink, &visitor).Walk();
}
