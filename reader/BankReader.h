// The bank reader: opens a bank file, finds and parses FSB3/FSB4/FSB5 headers, extracts samples.
// It reads banks through the one walker of format/BankModel.h, which reads on past damage, and
// turns the walk's findings into the lines of the "Sound Bank" log. Its rows are views over the
// model of that walk, which the opened bank keeps for decoding, playback and the edits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/BankCipher.h"
#include "format/BankModel.h"
#include "format/FsbLayout.h"
#include "format/SampleRow.h"
#include "format/StudioBank.h"
#include "reader/BinaryFile.h"
#include "reader/LogStyle.h"
#include "reader/OpenedBank.h"
#include "reader/ReadingOptions.h"

// Line sink of the reader: (text, indent 0..3, what the line is about, how loud it is).
using TFsbLogProc = std::function<void(const std::string& text, int32_t indent, TLogTone tone,
                                       TLogSeverity severity)>;
// Scan progress: (file position of the block, its bytes, byte count); false stops the scan.
using TFsbScanProc = std::function<bool(int64_t position, const uint8_t* buffer, int32_t count)>;

// Codec numbers of TSampleRow::Format (the FSB5 numbering; FSB3/FSB4 samples are given the
// nearest of these).
enum : uint16_t {
  fmtPcm = fsbcodec::Pcm16,
  fmtAdpcm = fsbcodec::ImaAdpcm,
  fmtXma = fsbcodec::Xma,
  fmtMp3 = fsbcodec::Mpeg,
  fmtCelt = fsbcodec::Celt,
  fmtVorbis = fsbcodec::Vorbis,
};

struct TFsbBankHeader {
  std::array<char, 4> Id{};
  uint32_t FormatVersion = 0;
  uint32_t EntryCount = 0;  // filled by ReadHeaderInfo only
  uint32_t Mode = 0;        // FSB3/4 global flags; FSB5 codec after ReadHeaderInfo, 0 after Load
  uint32_t SampleHeaderSize = 0;
  uint32_t DataSize = 0;

  std::string IdText() const { return std::string(Id.data(), Id.size()); }
};

// True when the file is named as games name their banks: ".fsb", ".bank", ".xen", ".fsb5",
// ".resource" or ".bytes" after a dot (any case).
bool NamedLikeBank(const std::string& path);

class TBankReader {
 public:
  TBankReader();
  ~TBankReader();
  TBankReader(const TBankReader&) = delete;
  TBankReader& operator=(const TBankReader&) = delete;

  // Opens a bank file. A Studio bank (RIFF "FEV ") is opened at the FSB5 its SNDH chunk names:
  // Offset starts there. When the bank at that start is encrypted, the keys of Options() are
  // tried on it and a key that fits decrypts every read from then on.
  bool OpenFile(const std::string& path);
  // Reads the bank file another reader opened, through the same handle and its walks, decrypted
  // as that reader found it; when it found no key, this reader's own options are tried.
  bool OpenFile(std::shared_ptr<TOpenedBank> opened);
  bool CloseFile();

  const std::string& FileName() const { return FileName_; }
  uint64_t FileSize() const { return FileSize_; }
  int64_t Offset() const { return Offset_; }
  // A different value clears the bank state and moves the read position; an equal one does nothing.
  void SetOffset(int64_t position);
  const TFsbBankHeader& Header() const { return Header_; }
  // The rows of the bank loaded last: views over the model its walk made, which the opened bank
  // keeps for decoding, playback and the edits.
  const TSampleRows& Samples() const { return Samples_; }
  // Lazily read at Offset when a file is open and no id has been read yet.
  uint32_t FileId();
  uint8_t Version();

  bool Load();
  // True when Load would find a bank that loads at position, without a line or a change here:
  // the walk it makes serves the next Load when that is at position.
  bool LoadsAt(int64_t position);
  // Banks whose header Load has read so far (each logged "FileID is <...>"), loaded or not.
  uint64_t HeadersRead() const { return HeadersRead_; }
  int64_t FindHeader(int64_t start, int64_t length);
  bool ReadHeaderInfo();

  static std::string FormatName(uint16_t format);
  static std::string FormatExtension(uint16_t format);
  // The sample's file name: its stored name, or for a sample without one the bank file's name
  // without its extension, "_" and the index; the codec's extension when asked, a " (k)" tag for
  // the k-th sample of the same name, and characters that would leave the folder replaced.
  // extension, when given, stands for the codec's (a decoded sample's ".wav").
  std::string SampleFileName(int32_t index, bool addExtension,
                             const std::string& extension = std::string());
  bool ExtractSample(int32_t index, const std::string& fileName, bool addWaveHeader,
                     bool verifyMp3);
  // True when path names the open bank file, by any name: writing there would destroy the bank.
  bool IsBankFile(const std::string& path) const { return File().IsSameFile(path); }
  // The open bank file, for output files that must never replace it.
  // The identity the file had when it was opened, taken once.
  std::optional<TFileIdentity> BankIdentity() const {
    return Opened_ != nullptr ? Opened_->Identity() : std::nullopt;
  }
  // What opening the file found, shared with everything else that reads the bank (null when no
  // file is open).
  const std::shared_ptr<TOpenedBank>& OpenedBank() const { return Opened_; }

  // Encryption: whether reads are decrypted, with which key (standard form) from which file
  // position on (the start of the file, or of a Studio bank's FSB5).
  bool Encrypted() const { return File().Decrypting(); }
  const TBankKey& Key() const { return File().DecryptionKey(); }
  uint64_t EncryptionStart() const { return File().DecryptionStart(); }
  // True after Load found neither a bank nor a key for one at the start of the file (or of a
  // Studio bank's sound data): no known key fits, none could be recovered, and no plain bank
  // header lies in its first bytes. It may be a bank encrypted with a key only the user knows,
  // or no bank at all; TryKey tells.
  bool KeyNeeded() const { return KeyNeeded_; }
  // Tries a key (as typed: both variants) on the start of the file as OpenFile tries the keys of
  // Options(). When it fits, reads are decrypted with it from then on and Offset is back at the
  // bank's start, so that Load reads the bank; false changes nothing.
  bool TryKey(const TBankKey& key);
  // What the SNDH chunk of a Studio bank says (NotStudioBank for any other file).
  const TStudioBankSound& StudioSound() const { return Studio_; }
  // For a Studio bank without sound data: the ".assets.bank", else the ".streams.bank", that
  // lies beside it (the full path); empty when neither does.
  std::string StudioSoundFile() const;

  // How much the reader logs and which keys it tries: its own until ReadWith lends it options
  // held elsewhere (the program's settings), which it then reads at each use, so that a change
  // there needs no copy. The options lent outlive the reader.
  void ReadWith(TReadingOptions& options) { Options_ = &options; }
  TReadingOptions& Options() { return *Options_; }
  const TReadingOptions& Options() const { return *Options_; }
  TFsbLogProc OnBankLog;
  TFsbLogProc OnExtractLog;
  TFsbScanProc OnScanProgress;
  // While Load logs verbosely, called after each FSB5 sample's lines: one more line about that
  // sample (empty for none), such as the events of a Studio project that play it.
  std::function<std::string(uint32_t sample)> SampleNote;

 private:
  TReadingOptions OwnOptions_;
  TReadingOptions* Options_ = &OwnOptions_;
  void ClearFileState();
  void ClearBankState();
  // afresh: from the file, not from bytes read ahead before.
  void ReadFileId(bool afresh = true);
  void FindBankStart();
  std::vector<uint8_t> ReadRawHead(uint64_t position, uint64_t count);
  uint64_t BankSizeAtStart() const;
  bool RecoverKey();
  bool StudioSoundElsewhere() const;
  bool ParseFsb4Header();
  bool ParseFsb5Header();
  // The walk of the bank at Offset, made now through the file's read-ahead (or just before by
  // LoadsAt) and kept by the opened bank for every other face; null, after the line that says
  // why, when there is no bank of that id to read.
  std::shared_ptr<const TBankModel> WalkAtOffset(const std::string& id);
  // WalkAtOffset, then the bank's header facts taken and its "FileID is" line logged; null when
  // no bank is there.
  std::shared_ptr<const TBankModel> WalkAndLogHeader(const std::string& id);
  void SetRows(std::shared_ptr<const TBankModel> bank);
  void LogFsb5Chunks(const TBankSample& sample) const;
  void ReportCombinedSize(int64_t fileSize, int64_t combined) const;
  std::optional<bool> ReportSectionsEnd(const TBankModel& model, const std::string& id) const;
  void BankLog(const std::string& text, int32_t indent, TLogTone tone,
               TLogSeverity severity) const;
  void ExtractLog(const std::string& text, int32_t indent, TLogTone tone,
                  TLogSeverity severity) const;
  uint16_t WriteWaveHeader(TBinaryFile& outFile, const TSampleRow& sample);
  void FinishWaveFile(TBinaryFile& outFile, const TSampleRow& sample);
  void CopySampleData(TBinaryFile& outFile, const TSampleRow& sample, bool verifyMp3,
                      bool& reportedShort);
  void ReportShortData(const TSampleRow& sample, bool& reported) const;

  // The open file's handle (a handle that is never open when no file is).
  TBinaryFile& File() { return Opened_ != nullptr ? Opened_->File() : NoFile_; }
  const TBinaryFile& File() const { return Opened_ != nullptr ? Opened_->File() : NoFile_; }

  std::string FileName_;
  uint64_t FileSize_ = 0;
  std::shared_ptr<TOpenedBank> Opened_;
  TBinaryFile NoFile_;
  int64_t Offset_ = 0;
  TFsbBankHeader Header_;
  TSampleRows Samples_;
  // The last walk LoadsAt made, until the next Load.
  TWalkedBank Tested_;
  uint64_t TestedOffset_ = 0;
  std::array<uint8_t, 4> FileId_{};
  uint8_t Version_ = 0;
  TStudioBankSound Studio_;
  uint64_t BankStart_ = 0;   // where the bank of an opened file starts (and its encryption)
  bool KeyRecoveryTried_ = false;
  bool KeyNeeded_ = false;
  uint64_t HeadersRead_ = 0;
  // Per sample: how many earlier samples carry the same name (ASCII case ignored). Built on
  // first use after each parse, so naming every sample of a large bank stays linear.
  std::vector<uint32_t> DuplicateRank_;

  std::string OutputBaseName(size_t index) const;
};
