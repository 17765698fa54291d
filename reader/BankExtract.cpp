// Sample extraction: codec names and extensions, output file names, the WAVE header, and the
// copy of a sample's data (optionally cut down to whole MPEG frames).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "format/CodecTable.h"
#include "format/FileNames.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"
#include "format/WaveHeader.h"
#include "reader/BankReader.h"
#include "reader/ByteOrder.h"
#include "reader/LogStyle.h"
#include "reader/ReaderInternals.h"
#include "reader/TextFormat.h"

namespace {

// Kinds of the extraction lines.
constexpr TLogTone kHeading = TLogTone::Heading;
constexpr TLogTone kSuccess = TLogTone::Success;
constexpr TLogTone kNotice = TLogTone::Notice;
constexpr TLogTone kProblem = TLogTone::Problem;

// Sample data is copied in pieces of this size, so memory stays bounded whatever DataSize says.
constexpr size_t kCopyPieceSize = 4 * 1024 * 1024;

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagImaAdpcm = 17;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) return false;
  return LowerAscii(text.substr(text.size() - suffix.size())) == LowerAscii(suffix);
}

// Round to nearest with ties to the even neighbour (the default floating-point rounding mode).
int64_t RoundHalfEven(long double value) { return static_cast<int64_t>(std::nearbyintl(value)); }

}  // namespace

uint16_t WaveFormatTag(uint16_t format, uint8_t version, uint32_t flags) {
  if ((version == 3 || version == 4) && (flags & fsb4::kMode32Bits) != 0) return kTagFloat;
  switch (format) {
    case fmtPcm:
      return kTagPcm;
    case fmtAdpcm:
      return kTagImaAdpcm;
    case fmtXma:
      return 0x69;
    case fmtMp3:
      return 0x55;
    case fmtCelt:
    case fmtVorbis:
      return 0x674F;
    default:
      return 0;
  }
}

uint64_t CopyMpegFrames(const TPieceSource& source, uint64_t count, const TByteSink& sink,
                        size_t pieceSize) {
  pieceSize = std::max<size_t>(pieceSize, 1);
  // The window holds the data from position base on; a frame header may straddle two pieces,
  // so up to 3 bytes are carried into the next fill.
  std::vector<uint8_t> window(static_cast<size_t>(std::min<uint64_t>(pieceSize, count)) + 4);
  uint64_t base = 0;       // data position of window[0]
  size_t held = 0;         // valid bytes in the window
  uint64_t delivered = 0;  // bytes taken from the source so far
  uint64_t written = 0;
  uint64_t p = 0;

  // Makes the window start at p and hold at least need bytes from there (need <= 4 + piece).
  auto fillFrom = [&](uint64_t position, size_t need) {
    const size_t keep = position < base + held ? static_cast<size_t>(base + held - position) : 0;
    if (keep > 0 && position > base) {
      std::memmove(window.data(), window.data() + (position - base), keep);
    }
    base = position;
    held = keep;
    while (held < need && delivered < count) {
      const size_t room = window.size() - held;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(room, count - delivered));
      source(window.data() + held, n);
      held += n;
      delivered += n;
    }
  };

  // At least five bytes must be left from p: a header and one more byte. Written as p + 4 <
  // count, since count - 4 would wrap for very short data.
  while (p + 4 < count) {
    if (p < base || p + 4 > base + held) fillFrom(p, 4);
    const uint8_t* at = window.data() + (p - base);
    const std::optional<TMpegFrameHeader> header = DecodeMpegFrameHeader(at);
    if (!header) {
      ++p;
      continue;
    }
    uint64_t length = header->FrameSize;
    if (p + length > count) length = count - p;
    while (length > 0) {
      if (p >= base + held) fillFrom(p, 1);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(length, base + held - p));
      const int64_t put = sink(window.data() + (p - base), n);
      if (put > 0) written += static_cast<uint64_t>(put);
      p += n;
      length -= n;
    }
  }
  return written;
}

std::string TBankReader::FormatName(uint16_t format) { return CodecShownName(format); }

std::string TBankReader::FormatExtension(uint16_t format) { return CodecExtension(format); }

std::string TBankReader::OutputBaseName(size_t index) const {
  std::string name = Samples_[index].NameText();
  if (!name.empty()) return name;
  // Many banks store no names at all. "music_12" for sample 12 of music.fsb keeps the file
  // visible and tells the samples of one bank apart.
  std::string bank = FileName_.substr(FileName_.rfind('/') + 1);
  const size_t dot = bank.rfind('.');
  if (dot != std::string::npos && dot > 0) bank.resize(dot);
  return bank + "_" + std::to_string(index);
}

std::string TBankReader::SampleFileName(int32_t index, bool addExtension,
                                        const std::string& extension) {
  if (index < 0 || static_cast<size_t>(index) >= Samples_.size()) return std::string();
  const TSampleRow sample = Samples_[static_cast<size_t>(index)];
  std::string name = OutputBaseName(static_cast<size_t>(index));
  std::string ext;
  if (addExtension) {
    // A stored name that already ends in the codec's extension (or the one asked for) keeps
    // only one of it.
    const std::string stored = FormatExtension(sample.Format());
    ext = extension.empty() ? stored : extension;
    if (EndsWithIgnoringCase(name, ext))
      name.resize(name.size() - ext.size());
    else if (EndsWithIgnoringCase(name, stored))
      name.resize(name.size() - stored.size());
  }

  if (DuplicateRank_.size() != Samples_.size()) {
    // One pass over the names: each sample's count of earlier equal names.
    DuplicateRank_.assign(Samples_.size(), 0);
    std::unordered_map<std::string, uint32_t> seen;
    seen.reserve(Samples_.size());
    for (size_t i = 0; i < Samples_.size(); ++i) {
      DuplicateRank_[i] = seen[LowerAscii(OutputBaseName(i))]++;
    }
  }
  const uint32_t earlier = DuplicateRank_[static_cast<size_t>(index)];
  if (earlier > 0) {
    name = Format("%s (%d)", name.c_str(), static_cast<int>(earlier + 1));
    if (Options().VerboseMode) {
      ExtractLog(Format("Duplicate samplename was found; extracted filename has been tagged (%d) "
                        "to avoid conflict",
                        static_cast<int>(earlier + 1)),
                 0, kNotice, TLogSeverity::Info);
    }
  }
  name += ext;
  name = SafeFileName(std::move(name));
  return name;
}

uint16_t TBankReader::WriteWaveHeader(TBinaryFile& outFile, const TSampleRow& sample) {
  const uint16_t tag = WaveFormatTag(sample.Format(), Version_, sample.Flags());
  const uint32_t channels = sample.Channels();
  const uint32_t rate = sample.Frequency();
  const long double bits = sample.BitsPerSample();
  // (channels * rate) is taken modulo 2^32 first; the rest is exact, low 32 bits kept.
  const uint32_t channelRate = channels * rate;
  const unsigned __int128 product =
      static_cast<unsigned __int128>(channelRate) * static_cast<uint64_t>(RoundHalfEven(bits));
  const uint32_t averageBytes = static_cast<uint32_t>(product / 8);
  uint16_t blockAlign = static_cast<uint16_t>(RoundHalfEven(channels * bits / 8));
  const uint16_t bitsPerSample = static_cast<uint16_t>(static_cast<int64_t>(sample.BitsPerSample()));
  if (tag == kTagImaAdpcm) blockAlign = static_cast<uint16_t>(channels * 36);

  TWaveFormatChunk format;
  format.Tag = tag;
  format.Channels = static_cast<uint16_t>(channels);
  format.Rate = rate;
  format.AverageBytes = averageBytes;
  format.BlockAlign = blockAlign;
  format.Bits = bitsPerSample;
  format.HasExtraSize = true;
  if (tag == kTagImaAdpcm) {
    // Samples per block; a block align of 0 (no channels) has no divisor and gives 0.
    const uint32_t perBlock = blockAlign != 0 ? sample.SampleCount() / blockAlign : 0;
    format.Extra = {static_cast<uint8_t>(perBlock), static_cast<uint8_t>(perBlock >> 8)};
  }
  if (tag != kTagPcm) format.FactFrames = sample.SampleCount();
  const std::vector<uint8_t> header = WaveHeader(format, sample.DataSize());
  outFile.Write(header.data(), header.size());
  return tag;
}

void TBankReader::FinishWaveFile(TBinaryFile& outFile, const TSampleRow& sample) {
  const std::vector<uint8_t> trailer = WaveTrailer(sample.DataSize());
  if (!trailer.empty()) outFile.Write(trailer.data(), trailer.size());
}

// Copies DataSize bytes of the sample to the output in pieces; what the bank file does not
// hold is written as zero bytes, so the output always carries DataSize data bytes.
void TBankReader::ReportShortData(const TSampleRow& sample, bool& reported) const {
  if (reported) return;
  reported = true;
  ExtractLog(Format("Could not read all %s bytes of the sample data",
                    FormatThousands(sample.DataSize()).c_str()),
             1, kProblem, TLogSeverity::Notable);
}

void TBankReader::CopySampleData(TBinaryFile& outFile, const TSampleRow& sample, bool verifyMp3,
                                     bool& reportedShort) {
  const uint64_t total = sample.DataSize();
  File().Seek(sample.DataOffset());
  uint64_t delivered = 0;
  bool readFailed = false;
  TPieceSource source = [&](uint8_t* buffer, size_t count) {
    size_t got = 0;
    if (!readFailed) {
      const int64_t n = File().Read(buffer, count);
      got = n > 0 ? static_cast<size_t>(n) : 0;
      if (got < count) readFailed = true;
    }
    if (got < count) {
      std::memset(buffer + got, 0, count - got);
      ReportShortData(sample, reportedShort);
    }
    delivered += count;
  };
  TByteSink sink = [&](const uint8_t* buffer, size_t count) -> int64_t {
    return outFile.Write(buffer, count);
  };

  if (sample.Format() == fmtMp3 && verifyMp3) {
    const uint64_t written = CopyMpegFrames(source, total, sink, kCopyPieceSize);
    if (Options().VerboseMode && written != total) {
      ExtractLog(Format("MP3 Frame Verifier: Wrote %s bytes instead of %s bytes. Difference of %s "
                        "bytes.",
                        FormatThousands(static_cast<int64_t>(written)).c_str(),
                        FormatThousands(static_cast<int64_t>(total)).c_str(),
                        FormatThousands(static_cast<int64_t>(written) -
                                        static_cast<int64_t>(total))
                            .c_str()),
                 1, kNotice, TLogSeverity::Info);
    }
    return;
  }
  // Data wholly inside the bank file goes through the kernel's file-to-file copy where it can.
  if (sample.DataOffset() <= FileSize_ && total <= FileSize_ - sample.DataOffset()) {
    delivered = outFile.CopyFrom(File(), sample.DataOffset(), total);
    if (outFile.IoError() != 0) return;
    File().Seek(sample.DataOffset() + delivered);
  }
  if (delivered == total) return;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(total, kCopyPieceSize)));
  while (delivered < total) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), total - delivered));
    source(piece.data(), n);
    sink(piece.data(), n);
  }
}

bool TBankReader::ExtractSample(int32_t index, const std::string& fileName,
                                    bool addWaveHeader, bool verifyMp3) {
  if (index < 0 || static_cast<size_t>(index) >= Samples_.size()) return false;
  const TSampleRow s = Samples_[static_cast<size_t>(index)];
  const std::string name = s.NameText();
  if (s.DataSize() == 0) {
    ExtractLog(Format("Failed to extract sample, because it has no data. [%.2d]: \"%s\"",
                      static_cast<int>(index), name.c_str()),
               0, kProblem, TLogSeverity::Error);
    return false;
  }
  if (FileSize_ < s.DataOffset() || FileSize_ < s.DataSize()) {
    ExtractLog(Format("Failed to extract sample, as the data offset points outside file "
                      "boundries. [%.2d]: \"%s\"",
                      static_cast<int>(index), name.c_str()),
               0, kProblem, TLogSeverity::Error);
    ExtractLog(Format("Filesize: %s  |  Offset: %s  |  Datasize: %s",
                      FormatThousands(static_cast<int64_t>(FileSize_)).c_str(),
                      FormatThousands(static_cast<int64_t>(s.DataOffset())).c_str(),
                      FormatThousands(s.DataSize()).c_str()),
               1, kProblem, TLogSeverity::Info);
    return false;
  }

  File().DiscardReadAhead();
  // The output is made new and renamed into place; a name that leads to the bank file itself
  // is refused, so the bank is never replaced by one of its own samples.
  TBinaryFile outFile;
  if (!OpenWriteFile(fileName, outFile, true, 1, BankIdentity())) {
    ExtractLog(Format("Failed to create the extracted file  ->  %s  (%s)", fileName.c_str(),
                      IoErrorText(outFile.IoError()).c_str()),
               0, kProblem, TLogSeverity::Error);
    return false;
  }

  // Data that runs past the end of the bank file is reported before anything is written; the
  // copy reports it too should the file turn out shorter while reading.
  bool reportedShort = false;
  const uint64_t inFile = s.DataOffset() < FileSize_ ? FileSize_ - s.DataOffset() : 0;
  if (inFile < s.DataSize()) ReportShortData(s, reportedShort);

  const bool headerWanted = addWaveHeader && s.Format() != fmtMp3 && s.Format() != fmtVorbis;
  bool headerWritten = false;
  if (headerWanted) {
    const uint16_t tag = WriteWaveHeader(outFile, s);
    headerWritten = true;
    if (Options().VerboseMode) {
      ExtractLog(Format("Wrote WAVE header with format %s (%d)", FormatName(s.Format()).c_str(),
                        static_cast<int>(tag)),
                 1, kSuccess, TLogSeverity::Info);
    }
  }
  CopySampleData(outFile, s, verifyMp3, reportedShort);
  if (headerWritten) FinishWaveFile(outFile, s);
  // A full disk or a failing device must not pass for a written sample: the file is then
  // removed, never left half-written under the sample's name.
  const bool committed = outFile.Commit();
  File().Seek(static_cast<uint64_t>(Offset_));
  if (!committed) {
    ExtractLog(Format("Failed to write the extracted file  ->  %s  (%s)", fileName.c_str(),
                      IoErrorText(outFile.IoError()).c_str()),
               0, kProblem, TLogSeverity::Error);
    return false;
  }
  ExtractLog(Format("File successfully extracted  ->  %s  (%s bytes)", fileName.c_str(),
                    FormatThousands(s.DataSize()).c_str()),
             0, kHeading, TLogSeverity::Notable);
  return true;
}
