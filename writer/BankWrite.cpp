// Writing FSB3/FSB4/FSB5 banks from the model: the layout is worked out first, then the header,
// the sample headers, the name table and the data go to the sink in file order.
#include "writer/BankWrite.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "format/StudioBank.h"

namespace {

// Turns a bank model back into a file in one forward pass, taking replaced sample data from
// NewData and copying the rest from the source. Sizes are computed before the headers that state
// them, because bytes already sent to the sink are not revisited. WriteBank and WriteStudioBank
// first ask WhyNotWritable, since the writers patch headers at fixed positions and rebuild offsets
// from sizes; WriteSampleAlone makes its own narrower checks. All three send their output through
// TOutput, which remembers the first failure and counts the bytes.
constexpr size_t kCopyPiece = 1 << 20;

const char* DamageText(TDiagnosticKind kind) {
  switch (kind) {
    case TDiagnosticKind::HeaderPastFile:
      return "the bank header is cut off by the end of the file";
    case TDiagnosticKind::SectionPastFile:
      return "the bank's tables reach past the end of the file";
    case TDiagnosticKind::SampleHeaderTooSmall:
      return "a sample header is smaller than its fields";
    case TDiagnosticKind::SampleHeaderOutside:
      return "a sample header reaches past the sample header section";
    case TDiagnosticKind::ChunkSizeMismatch:
      return "a parameter chunk states another size than its value has";
    // Kinds without a sentence of their own still yield a reason, so the text is not empty for
    // them.
    default:
      return "the bank's tables are damaged";
  }
}

// Counts and copies what goes to the sink.
class TOutput {
 public:
  TOutput(IByteSource& source, IByteSink& sink) : Source_(source), Sink_(sink) {}

  // After a failure further calls do nothing and the first reason stays, so the writers can put
  // out part after part and leave the test of Ok to the end. Written counts only writes that
  // succeeded.
  bool Put(const uint8_t* data, size_t count) {
    if (!Ok || count == 0) return Ok;
    Ok = Sink_.Write(data, count);
    if (Ok) Written += count;
    else Reason = "the new bank could not be written";
    return Ok;
  }
  bool Put(std::span<const uint8_t> bytes) { return Put(bytes.data(), bytes.size()); }
  // Copies count bytes of the source at position.
  bool Copy(uint64_t position, uint64_t count) {
    // The buffer is made on the first copy and reused, so memory stays at one piece however large
    // the sample data is.
    if (Buffer_.empty() && count > 0) Buffer_.resize(kCopyPiece);
    while (Ok && count > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Buffer_.size()));
      // A short read is a failure: the headers already written state the full size, so the data
      // cannot simply end early.
      if (Source_.ReadAt(position, Buffer_.data(), n) != n) {
        Ok = false;
        Reason = "the bank file could not be read";
        return false;
      }
      // A sink failure clears Ok here, which ends the loop.
      Put(Buffer_.data(), n);
      position += n;
      count -= n;
    }
    return Ok;
  }

  bool Ok = true;
  std::string Reason;
  uint64_t Written = 0;

 private:
  IByteSource& Source_;
  IByteSink& Sink_;
  std::vector<uint8_t> Buffer_;
};

// The bytes of one sample header as the writer writes it.
uint64_t SampleHeaderBytes(const TBankModel& m, const TBankSample& s) {
  if (m.Kind != TBankKind::Fsb5) return s.FixedHeader.size() + s.HeaderExtra().size();
  uint64_t size = fsb5::kSampleWordSize;
  for (const TBankChunk& c : s.Chunks) size += fsb5::kChunkWordSize + c.Body.size();
  return size;
}

// The stored bytes written for a sample: its new data when it has some, else its own.
uint64_t WrittenDataSize(const TBankSample& s) {
  return s.NewData ? s.NewData->size() : s.DataSize;
}

// The bytes sample i of an FSB5 takes in the data section: new data with the filler that starts
// the next sample on its 32-byte boundary (and, with padLast, the last sample too, as FMOD pads
// the sound data of its Studio banks), or the sample's own stored bytes.
uint64_t Fsb5DataSize(const TBankModel& m, size_t i, bool padLast) {
  const TBankSample& s = m.Samples[i];
  if (!s.NewData) return s.DataSize;
  const uint64_t size = s.NewData->size();
  if (i + 1 == m.Samples.size() && !padLast) return size;
  return (size + fsb5::kDataOffsetUnit - 1) / fsb5::kDataOffsetUnit * fsb5::kDataOffsetUnit;
}

// Tells whether the data section can keep its old size and be copied in one run, or has to be laid
// out again sample by sample.
bool HasNewData(const TBankModel& m) {
  return std::any_of(m.Samples.begin(), m.Samples.end(),
                     [](const TBankSample& s) { return s.NewData != nullptr; });
}

// FSB3/FSB4 data with new data for some samples: each sample's bytes, then the filler up to where
// the next sample starts (the 32-byte boundary of the bank for padded banks, else none); filler
// of the old length is copied as it was, the bytes after the last sample too. Without put, only
// counts the bytes.
uint64_t WriteFsb4Data(const TBankModel& m, TOutput* out) {
  const bool align = (m.Flags & fsb4::kGlobalMpegPadded4) != 0;
  const uint64_t sectionEnd = m.DataStart + m.DataSize;
  uint64_t written = 0;
  for (size_t i = 0; i < m.Samples.size(); ++i) {
    const TBankSample& s = m.Samples[i];
    if (out != nullptr) {
      if (s.NewData) out->Put(*s.NewData);
      else out->Copy(s.DataOffset, s.DataSize);
    }
    written += WrittenDataSize(s);
    // The end is held within the section, so the filler is not looked for beyond it.
    const uint64_t oldEnd = std::min(s.DataOffset + s.DataSize, sectionEnd);
    const uint64_t oldNext = i + 1 < m.Samples.size() ? m.Samples[i + 1].DataOffset : sectionEnd;
    // Samples that touch or overlap have no filler; the test keeps the unsigned difference from
    // wrapping to a huge value.
    const uint64_t oldGap = oldNext > oldEnd ? oldNext - oldEnd : 0;
    uint64_t gap = 0;
    if (i + 1 == m.Samples.size()) {
      gap = oldGap;
    } else if (align) {
      // The boundary counts from the bank's start, not the file's, as a bank may lie inside a
      // larger file. With 32-byte alignment, at = 100 gives 100 % 32 = 4 and a gap of 28; at = 96
      // gives 32, which the outer remainder turns into 0.
      const uint64_t at = m.DataStart - m.Offset + written;
      gap = (fsb4::kDataAlignment - at % fsb4::kDataAlignment) % fsb4::kDataAlignment;
    }
    if (out != nullptr) {
      // Old filler is reused only when its length still fits; otherwise the gap is filled with
      // zeros.
      if (gap == oldGap) {
        out->Copy(oldEnd, gap);
      } else {
        const std::vector<uint8_t> zeros(static_cast<size_t>(gap), 0);
        out->Put(zeros);
      }
    }
    written += gap;
  }
  // The counting pass and the writing pass share this arithmetic, so the data size stored in the
  // header agrees with the bytes that follow.
  return written;
}

// Sums the header sizes as they were read, while SampleHeaderBytes gives the sizes about to be
// written; SampleHeaderTail compares the two.
uint64_t WalkedHeaderBytes(const TBankModel& m) {
  uint64_t size = 0;
  for (const TBankSample& s : m.Samples) size += s.HeaderSize;
  return size;
}

// The bytes after the last sample header: as read while the headers keep their size, else
// zero bytes up to the next 32-byte boundary of the bank when the data started on one.
std::vector<uint8_t> SampleHeaderTail(const TBankModel& m, uint64_t headerBytes,
                                      uint64_t nameBytes) {
  if (headerBytes == WalkedHeaderBytes(m)) return m.SampleHeaderTail;
  if ((m.DataStart - m.Offset) % 32 != 0) return {};
  // The FSB5 name table lies between this tail and the data, so its size counts toward the
  // boundary although the padding is written before it. An end of 20 past a boundary gives 12 zero
  // bytes, an end on the boundary gives none.
  const uint64_t end = m.HeaderSize + headerBytes + nameBytes;
  return std::vector<uint8_t>(static_cast<size_t>((32 - end % 32) % 32), 0);
}

std::string WhyNotFsb4(const TBankModel& m) {
  uint64_t headers = 0;
  for (const TBankSample& s : m.Samples) {
    headers += s.HeaderSize;
    if (s.FixedHeader.size() !=
        (s.BasicHeader ? fsb4::kBasicSampleHeaderSize : fsb4::kFullSampleHeaderSize)) {
      return "a sample header is cut off by the end of the file";
    }
    if (!s.BasicHeader && s.HeaderExtra().size() != s.HeaderSize - fsb4::kFullSampleHeaderSize) {
      return "a sample header is cut off by the end of the file";
    }
  }
  if (headers + m.SampleHeaderTail.size() != m.SampleHeaderSize) {
    return "the sample header section is cut off by the end of the file";
  }
  if (!m.Samples.empty()) {
    const TBankSample& last = m.Samples.back();
    if (last.DataOffset + last.DataSize > m.DataStart + m.DataSize) {
      return "the sample data reaches past the data section";
    }
  }
  return std::string();
}

// Returns the first obstacle, or an empty string when WriteFsb5 can rebuild the bank. That writer
// derives the offsets from running sizes, so the model must already follow that layout.
std::string WhyNotFsb5(const TBankModel& m) {
  uint64_t headers = 0;
  uint64_t data = 0;
  for (const TBankSample& s : m.Samples) {
    headers += s.HeaderSize;
    // The data of the samples must follow each other in table order from the data start, so
    // that the sizes (which follow from the offsets) give back the offsets.
    if (s.DataOffset - m.DataStart != data) return "the sample data does not lie in table order";
    data += s.DataSize;
    for (const TBankChunk& c : s.Chunks) {
      // A body shorter than its stated size would be written with a chunk word that declares the
      // cut length as if it were whole.
      if (c.Body.size() != c.Size) return "a parameter chunk is cut off by the end of the file";
    }
  }
  if (headers + m.SampleHeaderTail.size() != m.SampleHeaderSize) {
    return "the sample header section is cut off by the end of the file";
  }
  // Bytes after the last sample belong to no sample and would vanish, as WriteFsb5 writes only the
  // samples' own data.
  if (data != m.DataSize) return "the sample data does not fill the data section";
  if (m.NameTable.size() != m.NameTableSize) return "the name table is cut off by the end of the file";
  return std::string();
}

void WriteFsb4(const TBankModel& m, TOutput& out) {
  std::vector<uint8_t> header = m.Header;
  StoreLE32(&header[fsb4::kSampleCount], static_cast<uint32_t>(m.Samples.size()));
  uint64_t headerBytes = 0;
  for (const TBankSample& s : m.Samples) headerBytes += SampleHeaderBytes(m, s);
  const std::vector<uint8_t> tail = SampleHeaderTail(m, headerBytes, 0);
  StoreLE32(&header[fsb4::kSampleHeaderSize], static_cast<uint32_t>(headerBytes + tail.size()));
  const bool newData = HasNewData(m);
  StoreLE32(&header[fsb4::kDataSize],
            newData ? static_cast<uint32_t>(WriteFsb4Data(m, nullptr)) : m.DataSize);
  out.Put(header);
  for (const TBankSample& s : m.Samples) {
    std::vector<uint8_t> fixed(s.FixedHeader.begin(), s.FixedHeader.end());
    if (s.BasicHeader) {
      StoreLE32(&fixed[fsb4::kBasicSampleLength], s.FrameCount);
      StoreLE32(&fixed[fsb4::kBasicSampleDataSize], static_cast<uint32_t>(WrittenDataSize(s)));
    } else {
      StoreLE32(&fixed[fsb4::kSampleLength], s.FrameCount);
      StoreLE32(&fixed[fsb4::kSampleDataSize], static_cast<uint32_t>(WrittenDataSize(s)));
    }
    out.Put(fixed);
    out.Put(s.HeaderExtra());
  }
  out.Put(tail);
  // The data section as it lies: each sample's data with the filler after it.
  if (newData) WriteFsb4Data(m, &out);
  else out.Copy(m.DataStart, m.DataSize);
}

// The header of one FSB5 sample: its sample word (with its data at dataOffset in the data
// section, and its chunks' flag and frame count as they stand now) and each chunk behind its word.
void WriteFsb5SampleHeader(const TBankSample& s, uint64_t dataOffset, TOutput& out) {
  fsb5::TSampleWord word = fsb5::DecodeSampleWord(s.SampleWord);
  word.MoreChunks = !s.Chunks.empty();
  word.DataOffset = dataOffset;
  word.FrameCount = s.FrameCount;
  uint8_t bytes[8];
  StoreLE64(bytes, fsb5::EncodeSampleWord(word));
  out.Put(bytes, sizeof bytes);
  for (size_t c = 0; c < s.Chunks.size(); ++c) {
    const TBankChunk& chunk = s.Chunks[c];
    const bool more = c + 1 < s.Chunks.size();
    StoreLE32(bytes, fsb5::EncodeChunkWord(
                         {more, static_cast<uint32_t>(chunk.Body.size()), chunk.Type}));
    out.Put(bytes, fsb5::kChunkWordSize);
    out.Put(chunk.Body);
  }
}

// The sizes of an FSB5 as written, in 64 bits.
struct TFsb5Sizes {
  uint64_t Headers = 0;  // the sample headers and the bytes after them
  uint64_t Data = 0;
  std::vector<uint8_t> Tail;
  uint64_t Total = 0;
};

TFsb5Sizes Fsb5Sizes(const TBankModel& m, bool padLast) {
  TFsb5Sizes sizes;
  uint64_t headerBytes = 0;
  for (size_t i = 0; i < m.Samples.size(); ++i) {
    headerBytes += SampleHeaderBytes(m, m.Samples[i]);
    sizes.Data += Fsb5DataSize(m, i, padLast);
  }
  sizes.Tail = SampleHeaderTail(m, headerBytes, m.NameTable.size());
  sizes.Headers = headerBytes + sizes.Tail.size();
  sizes.Total = m.Header.size() + sizes.Headers + m.NameTable.size() + sizes.Data;
  return sizes;
}

constexpr const char* kTooLarge = "the new bank would be too large: its sizes pass 32 bits";

// Empty when every size the bank states fits its 32-bit field, else why not.
std::string SizeRefusal(const TBankModel& m, bool padLast) {
  if (m.Samples.size() > UINT32_MAX) return kTooLarge;
  if (m.Kind == TBankKind::Fsb5) {
    const TFsb5Sizes sizes = Fsb5Sizes(m, padLast);
    if (sizes.Headers > UINT32_MAX || m.NameTable.size() > UINT32_MAX || sizes.Data > UINT32_MAX)
      return kTooLarge;
    return std::string();
  }
  uint64_t headers = 0;
  for (const TBankSample& s : m.Samples) {
    headers += SampleHeaderBytes(m, s);
    if (WrittenDataSize(s) > UINT32_MAX) return kTooLarge;
  }
  const uint64_t data = HasNewData(m) ? WriteFsb4Data(m, nullptr) : m.DataSize;
  if (headers + SampleHeaderTail(m, headers, 0).size() > UINT32_MAX || data > UINT32_MAX)
    return kTooLarge;
  return std::string();
}

void WriteFsb5(const TBankModel& m, TOutput& out, bool padLast) {
  std::vector<uint8_t> header = m.Header;
  const TFsb5Sizes sizes = Fsb5Sizes(m, padLast);
  StoreLE32(&header[fsb5::kSampleCount], static_cast<uint32_t>(m.Samples.size()));
  StoreLE32(&header[fsb5::kSampleHeaderSize], static_cast<uint32_t>(sizes.Headers));
  StoreLE32(&header[fsb5::kNameTableSize], static_cast<uint32_t>(m.NameTable.size()));
  StoreLE32(&header[fsb5::kDataSize], static_cast<uint32_t>(sizes.Data));
  StoreLE32(&header[fsb5::kCodec], m.Codec);
  out.Put(header);

  uint64_t offset = 0;
  for (size_t i = 0; i < m.Samples.size(); ++i) {
    WriteFsb5SampleHeader(m.Samples[i], offset, out);
    offset += Fsb5DataSize(m, i, padLast);
  }
  out.Put(sizes.Tail);
  out.Put(m.NameTable);
  static const uint8_t kZeros[fsb5::kDataOffsetUnit] = {};
  for (size_t i = 0; i < m.Samples.size(); ++i) {
    const TBankSample& s = m.Samples[i];
    if (s.NewData) {
      out.Put(*s.NewData);
      out.Put(kZeros, static_cast<size_t>(Fsb5DataSize(m, i, padLast) - s.NewData->size()));
    } else {
      out.Copy(s.DataOffset, s.DataSize);
    }
  }
}

}  // namespace

// Encrypts the bytes from Start_ on and passes the earlier ones through unchanged. Position_ runs
// across calls, so a piece may begin or end anywhere.
bool TEncryptingByteSink::Write(const uint8_t* data, size_t count) {
  const uint64_t end = Position_ + count;
  // Without a key, or wholly before Start_, the data goes straight on without a copy.
  if (Key_.empty() || end <= Start_) {
    Position_ = end;
    return Inner_.Write(data, count);
  }
  // The caller's bytes are const, so the encryption works on a copy.
  Piece_.assign(data, data + count);
  const uint64_t first = std::max(Position_, Start_);
  // Only the part from Start_ on is encrypted, with its offset from there. At position 90 with 20
  // bytes and Start_ 100, the first 10 stay plain and the last 10 are encrypted from offset 0.
  EncryptBytes(Piece_.data() + (first - Position_), static_cast<size_t>(end - first),
               first - Start_, Key_);
  Position_ = end;
  return Inner_.Write(Piece_.data(), Piece_.size());
}

// An empty string means that the bank can be written again. The tests shared by all formats come
// first, then those of the bank's own format.
std::string WhyNotWritable(const TBankModel& model) {
  for (const TBankDiagnostic& d : model.Diagnostics) {
    // Severities are compared by order, so Damage and whatever ranks above it block writing while
    // lesser diagnostics do not.
    if (d.Severity >= TDiagnosticSeverity::Damage) {
      return std::string("the bank could only be read leniently: ") + DamageText(d.Kind);
    }
  }
  // The writers store counts and sizes at fixed positions in the header, which a cut header might
  // not reach.
  if (model.Header.size() != model.HeaderSize) {
    return "the bank header is cut off by the end of the file";
  }
  if (model.DataStart + model.DataSize > model.FileSize) {
    return "the data section reaches past the end of the file";
  }
  return model.Kind == TBankKind::Fsb5 ? WhyNotFsb5(model) : WhyNotFsb4(model);
}

TBankWriteResult WriteBank(const TBankModel& model, IByteSource& source, IByteSink& sink) {
  TBankWriteResult result;
  result.Reason = WhyNotWritable(model);
  if (result.Reason.empty()) result.Reason = SizeRefusal(model, false);
  if (!result.Reason.empty()) return result;
  TOutput out(source, sink);
  if (model.Kind == TBankKind::Fsb5) {
    WriteFsb5(model, out, false);
  } else {
    WriteFsb4(model, out);
  }
  result.Written = out.Ok;
  result.Reason = out.Reason;
  result.Bytes = out.Written;
  return result;
}

TBankWriteResult WriteSampleAlone(const TBankModel& model, const TBankSample& s,
                                  IByteSource& source, IByteSink& sink, bool withData) {
  TBankWriteResult result;
  if (model.Header.size() != model.HeaderSize || model.Samples.empty()) {
    result.Reason = "the bank header is cut off by the end of the file";
    return result;
  }
  const uint64_t dataSize = WrittenDataSize(s);
  if (dataSize > UINT32_MAX) {
    result.Reason = "the sample is too large for a bank";
    return result;
  }
  TOutput out(source, sink);
  std::vector<uint8_t> header = model.Header;
  if (model.Kind == TBankKind::Fsb5) {
    for (const TBankChunk& c : s.Chunks) {
      if (c.Body.size() != c.Size) {
        result.Reason = "a parameter chunk is cut off by the end of the file";
        return result;
      }
    }
    StoreLE32(&header[fsb5::kSampleCount], 1);
    StoreLE32(&header[fsb5::kSampleHeaderSize], static_cast<uint32_t>(SampleHeaderBytes(model, s)));
    StoreLE32(&header[fsb5::kNameTableSize], 0);
    StoreLE32(&header[fsb5::kDataSize], static_cast<uint32_t>(dataSize));
    StoreLE32(&header[fsb5::kCodec], model.Codec);
    out.Put(header);
    WriteFsb5SampleHeader(s, 0, out);
  } else {
    // A basic header has the first sample's fields but for the length and the size.
    const TBankSample& full = s.BasicHeader ? model.Samples.front() : s;
    if (full.BasicHeader || full.FixedHeader.size() != fsb4::kFullSampleHeaderSize) {
      result.Reason = "a sample header is cut off by the end of the file";
      return result;
    }
    std::vector<uint8_t> fixed(full.FixedHeader.begin(), full.FixedHeader.end());
    StoreLE16(&fixed[fsb4::kSampleHeaderBytes],
              static_cast<uint16_t>(fixed.size() + full.HeaderExtra().size()));
    StoreLE32(&fixed[fsb4::kSampleLength], s.FrameCount);
    StoreLE32(&fixed[fsb4::kSampleDataSize], static_cast<uint32_t>(dataSize));
    StoreLE32(&header[fsb4::kSampleCount], 1);
    StoreLE32(&header[fsb4::kSampleHeaderSize],
              static_cast<uint32_t>(fixed.size() + full.HeaderExtra().size()));
    StoreLE32(&header[fsb4::kDataSize], static_cast<uint32_t>(dataSize));
    out.Put(header);
    out.Put(fixed);
    out.Put(full.HeaderExtra());
  }
  if (withData && s.NewData) out.Put(*s.NewData);
  else if (withData) out.Copy(s.DataOffset, s.DataSize);
  result.Written = out.Ok;
  result.Reason = out.Reason;
  result.Bytes = out.Written;
  return result;
}

uint64_t WrittenSampleDataSize(const TBankModel& model, size_t index, bool studio) {
  if (index >= model.Samples.size()) return 0;
  if (model.Kind == TBankKind::Fsb5) return Fsb5DataSize(model, index, studio);
  return WrittenDataSize(model.Samples[index]);
}

uint64_t WrittenBankSize(const TBankModel& model) {
  if (model.Kind == TBankKind::Fsb5) return Fsb5Sizes(model, false).Total;
  uint64_t headers = 0;
  for (const TBankSample& s : model.Samples) headers += SampleHeaderBytes(model, s);
  return model.Header.size() + headers + SampleHeaderTail(model, headers, 0).size() +
         (HasNewData(model) ? WriteFsb4Data(model, nullptr) : model.DataSize);
}

namespace {

// Where the sizes that hold the FSB5 of a Studio bank are stored.
struct TStudioLayout {
  uint64_t SoundHeaderSize = 0;         // position of the SNDH body's FSB5 size
  uint64_t SoundHeaderOffset = 0;       // position of the SNDH body's FSB5 offset
  std::vector<uint64_t> HoldingSizes;   // size fields of "RIFF" and the lists around "SND "
  uint64_t SoundSizeField = 0;          // position of the "SND " chunk's size
  uint64_t SoundEnd = 0;                // the end of the "SND " chunk's body
  uint64_t BankOffset = 0;
  uint64_t BankSize = 0;
  int SoundHeaders = 0;                 // "SNDH" chunks seen
};

// Walks the chunks in [begin, end) for "SNDH" and the "SND " chunk that holds the bank it names,
// with the size fields of "RIFF" and of the lists around that chunk.
bool FindStudioChunks(IByteSource& source, uint64_t begin, uint64_t end, TStudioLayout& layout,
                      bool& foundSound, std::string& why) {
  const auto visit = [&](const TStudioChunk& chunk, std::span<const uint64_t> lists) {
    const uint64_t body = chunk.Body();
    const uint64_t size = chunk.Size;
    if (chunk.Is("SNDH")) {
      ++layout.SoundHeaders;
      if (size >= 12 && layout.SoundHeaders == 1) {
        uint8_t fields[12];
        // What cannot be read ends the walk, as the end of the file does.
        if (source.ReadAt(body, fields, 12) != 12) return TChunkStep::Stop;
        layout.SoundHeaderOffset = body + 4;
        layout.SoundHeaderSize = body + 8;
        layout.BankOffset = LoadLE32(fields + 4);
        layout.BankSize = LoadLE32(fields + 8);
      }
    } else if (chunk.Is("SND ") && layout.SoundHeaders > 0 && !foundSound &&
               layout.BankOffset >= body && layout.BankOffset - body <= size &&
               layout.BankSize <= size - (layout.BankOffset - body)) {
      layout.HoldingSizes = {4};  // the size of "RIFF"
      for (const uint64_t list : lists) layout.HoldingSizes.push_back(list + 4);
      layout.SoundSizeField = chunk.Position + 4;
      layout.SoundEnd = body + size;
      foundSound = true;
    }
    return TChunkStep::Next;
  };
  switch (WalkStudioChunks(source, begin, end, visit)) {
    case TChunkWalkEnd::TooDeep: why = "the Studio bank's chunk lists nest too deep"; return false;
    case TChunkWalkEnd::PastEnd:
      why = "a chunk of the Studio bank reaches past the file";
      return false;
    default: return true;
  }
}

}  // namespace

TBankWriteResult WriteStudioBank(const TBankModel& model, IByteSource& source, uint64_t fileSize,
                                 IByteSink& sink) {
  TBankWriteResult result;
  uint8_t riff[studiobank::kRiffHeaderSize] = {};
  if (source.ReadAt(0, riff, sizeof riff) != sizeof riff || !IsStudioBank(riff)) {
    result.Reason = "the file is no FMOD Studio bank";
    return result;
  }
  const uint64_t riffEnd = std::min<uint64_t>(fileSize, 8 + uint64_t{LoadLE32(riff + 4)});
  TStudioLayout layout;
  bool foundSound = false;
  if (!FindStudioChunks(source, 12, riffEnd, layout, foundSound, result.Reason)) {
    return result;
  }
  // Readers take the first; a writer that changed one of several would leave them disagreeing.
  if (layout.SoundHeaders > 1) {
    result.Reason = "the Studio bank has " + std::to_string(layout.SoundHeaders) +
                    " SNDH chunks, so which sound data it plays is not certain";
    return result;
  }
  if (layout.SoundHeaders == 0 || layout.BankSize == 0) {
    result.Reason = "the Studio bank holds no sound data";
    return result;
  }
  if (!foundSound || layout.BankOffset != model.Offset || model.Kind != TBankKind::Fsb5) {
    result.Reason = "the sound data of the Studio bank is not the bank being written";
    return result;
  }
  result.Reason = WhyNotWritable(model);
  if (result.Reason.empty()) result.Reason = SizeRefusal(model, true);
  if (!result.Reason.empty()) return result;
  const uint64_t oldBankEnd = model.DataStart + model.DataSize;
  if (oldBankEnd > layout.BankOffset + layout.BankSize || oldBankEnd > layout.SoundEnd) {
    result.Reason = "the bank reaches past the sound data of the Studio bank";
    return result;
  }
  // The FSB5 keeps its place; as FMOD lays it out, its sound data ends on a 32-byte boundary, so
  // the chunk that holds it keeps an even size. A chunk of odd size is followed by a pad byte
  // all the same, and the sizes of the chunks around it count that byte.
  const uint64_t newSize = Fsb5Sizes(model, true).Total;
  const uint64_t oldSize = oldBankEnd - model.Offset;
  uint8_t bytes[4];
  if (source.ReadAt(layout.SoundSizeField, bytes, 4) != 4) {
    result.Reason = "the Studio bank's chunk sizes cannot be read";
    return result;
  }
  const uint64_t oldChunk = LoadLE32(bytes);
  const uint64_t newChunk = oldChunk - oldSize + newSize;
  const uint64_t oldPad = oldChunk & 1;
  const uint64_t newPad = newChunk & 1;
  // The pad byte after the old chunk, when the file has it; the new chunk has one where the old
  // had one, or where its size turns odd.
  const uint64_t oldPadInFile = layout.SoundEnd < fileSize ? oldPad : 0;
  const uint64_t newPadInFile = newPad == 0 ? 0 : oldPad != 0 ? oldPadInFile : 1;

  // The new values of the size fields, all before the FSB5, computed in 64 bits.
  std::vector<std::pair<uint64_t, uint64_t>> fields;
  for (const uint64_t field : layout.HoldingSizes) fields.emplace_back(field, 0);
  for (auto& [field, value] : fields) {
    if (field + 4 > model.Offset || source.ReadAt(field, bytes, 4) != 4) {
      result.Reason = "the Studio bank's chunk sizes cannot be read";
      return result;
    }
    value = uint64_t{LoadLE32(bytes)} - oldSize - oldPadInFile + newSize + newPadInFile;
  }
  fields.emplace_back(layout.SoundSizeField, newChunk);
  fields.emplace_back(layout.SoundHeaderSize, newSize);
  for (const auto& [field, value] : fields) {
    if (value > UINT32_MAX || field + 4 > model.Offset) {
      result.Reason = value > UINT32_MAX ? kTooLarge : "the Studio bank's chunk sizes cannot be read";
      return result;
    }
  }

  TOutput out(source, sink);
  // The bytes before the FSB5, piece by piece, with the size fields changed where they lie.
  std::vector<uint8_t> piece;
  for (uint64_t at = 0; out.Ok && at < model.Offset;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, model.Offset - at));
    piece.resize(n);
    if (source.ReadAt(at, piece.data(), n) != n) {
      result.Reason = "the bank file could not be read";
      return result;
    }
    for (const auto& [field, value] : fields) {
      for (uint64_t k = 0; k < 4; ++k) {
        if (field + k >= at && field + k < at + n) {
          piece[field + k - at] = static_cast<uint8_t>(value >> (8 * k));
        }
      }
    }
    out.Put(piece);
    at += n;
  }
  WriteFsb5(model, out, true);
  // What the chunk holds after the FSB5, its pad byte, and the rest of the file.
  out.Copy(oldBankEnd, layout.SoundEnd - oldBankEnd);
  if (newPadInFile != 0) {
    const uint8_t zero = 0;
    out.Put(&zero, 1);
  }
  const uint64_t rest = layout.SoundEnd + oldPadInFile;
  if (rest < fileSize) out.Copy(rest, fileSize - rest);
  result.Written = out.Ok;
  result.Reason = out.Reason;
  result.Bytes = out.Written;
  return result;
}
