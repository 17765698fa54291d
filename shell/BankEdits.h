// Editing a bank: the model of one bank of a file, samples replaced with a user's audio files and
// reverted, the new audio as the decoding library plays it, and the file written anew under
// another name. The console replacement run and the window's Replace Sample / Save Bank As both
// work through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/Decode.h"
#include "format/BankCipher.h"
#include "format/BankModel.h"
#include "reader/BinaryFile.h"
#include "reader/OpenedBank.h"
#include "shell/Logs.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

// The new audio of a replaced sample as the decoding library reads it: a bank in memory that
// holds the sample alone, as the written bank will hold it. Copies share the bytes; any thread
// may open it, and it stays valid after the replacement is reverted or the session closed.
struct TReplacedAudio {
  // The bank's bytes before the sample's stored bytes, and those bytes, shared with the edit:
  // the new audio is never copied for playing it.
  std::shared_ptr<const std::vector<uint8_t>> Head;
  std::shared_ptr<const std::vector<uint8_t>> Data;

  explicit operator bool() const { return Head != nullptr; }
  // The bank; its sub-sound 0 is the sample. Null with the reason in error.
  std::unique_ptr<TSoundBank> Open(TDecodeError& error) const;
};

// A replacement encoded and not yet taken into the bank (TBankEdits::Prepare).
struct TPreparedReplacement {
  size_t Index = 0;
  std::string AudioFile;
  TSampleReplaceResult Result;
  TBankSample Sample;     // the sample as it will be written, when Result.Ok
  TReplacedAudio Audio;   // its new audio
  uint64_t Session = 0;   // the opening it was made for
};

class TBankEdits {
 public:
  TBankEdits() = default;
  TBankEdits(const TBankEdits&) = delete;
  TBankEdits& operator=(const TBankEdits&) = delete;

  // Opens the bank at offset of an opened file: the model the opened bank walked, read through
  // its handle. An encrypted file is read with the opened bank's key and written encrypted
  // again the same way. Empty when the bank was read, else why not; a bank that was read but
  // cannot be written back opens too (WhyNotWritable says why).
  std::string Open(const std::shared_ptr<TOpenedBank>& opened, uint64_t offset);
  void Close();
  bool IsOpen() const { return Source_ != nullptr; }
  // The opened file the bank is read from (its path, identity, key and container), null when
  // none is open.
  const std::shared_ptr<TOpenedBank>& Opened() const { return Opened_; }
  uint64_t Offset() const { return Model_.Offset; }
  size_t SampleCount() const { return Model_.Samples.size(); }
  // Empty when the bank can be written, else why not.
  std::string WhyNotWritable() const;

  // Encodes audioFile for sample index without changing the bank. Only reads the session, so it
  // may run on a worker thread while this thread goes on reading it (but does not change it).
  TPreparedReplacement Prepare(size_t index, const std::string& audioFile,
                               const TReplaceOptions& options = {}) const;
  // What replacing sample index with audioFile will do, without encoding it (reads the file). Only
  // reads the session, as Prepare does.
  TReplacementPlan Plan(size_t index, const std::string& audioFile) const;
  // Takes a prepared replacement into the bank; false (nothing changes) when it failed or was
  // made for another opening.
  bool Apply(TPreparedReplacement prepared);
  // Prepare and Apply.
  TSampleReplaceResult Replace(size_t index, const std::string& audioFile,
                               const TReplaceOptions& options = {});
  // Gives sample index its stored bytes back; false when it was not replaced.
  bool Revert(size_t index);

  bool IsReplaced(size_t index) const { return Replaced_.contains(index); }
  // Sample index as it will be written (null when it is not replaced).
  const TBankSample* ReplacedSample(size_t index) const {
    return Replaced_.contains(index) ? &Model_.Samples[index] : nullptr;
  }
  TBankKind Kind() const { return Model_.Kind; }
  // The stored bytes sample index will take in the new bank (new data with its filler).
  uint64_t WrittenDataSize(size_t index) const {
    return WrittenSampleDataSize(Model_, index, Opened_->IsStudioFile());
  }
  std::vector<size_t> ReplacedSamples() const;
  // The audio file that replaced sample index (empty when none did).
  std::string ReplacementFile(size_t index) const;
  TReplacedAudio ReplacedAudio(size_t index) const;
  // What the replacement of sample index said (null when it is not replaced).
  const TSampleReplaceResult* ReplacementResult(size_t index) const;
  // True when the bank has replacements that no Save As has written since they were made.
  bool Unsaved() const;

  // Writes the file anew at path with the bank written from the model: a bank inside a larger
  // file keeps the bytes around it, a Studio .bank is written whole around its new sound data,
  // and an encrypted file is encrypted again with its key. The file is made new beside path
  // (temporary name, renamed at the end); path naming the file being read, or a folder that
  // another user controls, is refused. With no replacement the file comes out as it was. Only
  // reads the session (worker threads may write while this thread reads it).
  // Once stop is set (from elsewhere, a signal handler say), writing gives up and nothing is put
  // in place.
  TBankWriteResult SaveAs(const std::string& path, const std::atomic<bool>* stop = nullptr) const;
  // Writes the file anew over the file it was read from, as SaveAs writes it elsewhere: the new
  // file is made beside it and renamed over it at the end. Just before that the old file gets
  // backupPath as a second name (or is copied there) unless a file stands there already (it
  // stays); backupMade tells whether this call made it. Refused when the name no longer leads
  // to the file that was read. The session goes on reading the old file: reopen the new one.
  TBankWriteResult SaveInPlace(const std::string& backupPath, bool& backupMade) const;
  // After a SaveAs that succeeded: the replacements so far count as saved.
  void MarkSaved() { SavedChanges_ = Changes_; }

 private:
  // Writes the file at path (keep: the file it must not replace); beforeCommit, when given, runs
  // once the new file is whole and may refuse with a reason.
  TBankWriteResult WriteFile(const std::string& path, const std::optional<TFileIdentity>& keep,
                             const std::function<bool(std::string& reason)>& beforeCommit,
                             const std::atomic<bool>* stop) const;

  std::shared_ptr<TOpenedBank> Opened_;
  std::shared_ptr<IByteSource> File_;    // the file as it is stored
  std::shared_ptr<IByteSource> Source_;  // the file as the bank reads it (decrypted)
  std::shared_ptr<const TBankModel> Walked_;  // every sample as walked
  TBankModel Model_;                          // the bank as it will be written
  struct TReplaced {
    std::string AudioFile;
    TReplacedAudio Audio;
    TSampleReplaceResult Result;
  };
  std::map<size_t, TReplaced> Replaced_;
  uint64_t Session_ = 0;
  uint64_t Changes_ = 0;
  uint64_t SavedChanges_ = 0;
};

// The log lines of a replacement in the "Extraction" log: the old and new codec parameters and
// lengths, and the notes, or why it failed. what names the audio file as the user knows it.
void LogReplacement(THarvaneLogs& logs, size_t index, const std::string& what,
                    const TSampleReplaceResult& result);
