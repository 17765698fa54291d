// The bank being edited: its model, the replaced samples and their new audio, and writing the
// file anew.
#include "shell/BankEdits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reader/BinaryFile.h"
#include "shell/LogStyleTable.h"
#include "shell/Support.h"

namespace {

// A sample's bank for playing: the head bytes, then the stored bytes, both shared with the edit.
class TReplacedAudioSource final : public IByteSource {
 public:
  explicit TReplacedAudioSource(TReplacedAudio audio) : Audio_(std::move(audio)) {}
  uint64_t Size() const { return Audio_.Head->size() + (Audio_.Data ? Audio_.Data->size() : 0); }
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (const auto* part : {Audio_.Head.get(), Audio_.Data.get()}) {
      const uint64_t size = part != nullptr ? part->size() : 0;
      if (done < count && position < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, size - position));
        std::memcpy(out + done, part->data() + position, n);
        done += n;
        position += n;
      }
      position -= std::min(position, size);
    }
    return done;
  }

 private:
  TReplacedAudio Audio_;
};

class TVectorSink final : public IByteSink {
 public:
  bool Write(const uint8_t* data, size_t count) override {
    Bytes.insert(Bytes.end(), data, data + count);
    return true;
  }
  std::vector<uint8_t> Bytes;
};

class TFileSink final : public IByteSink {
 public:
  TFileSink(TBinaryFile& file, const std::atomic<bool>* stop) : File_(file), Stop_(stop) {}
  bool Write(const uint8_t* data, size_t count) override {
    if (Stopped()) return false;
    return File_.Write(data, count) == static_cast<int64_t>(count);
  }
  bool Stopped() const { return Stop_ != nullptr && Stop_->load(); }

 private:
  TBinaryFile& File_;
  const std::atomic<bool>* Stop_;
};

constexpr size_t kCopyPiece = 1 << 20;

// Copies count bytes of source at position to sink.
bool CopyBytes(IByteSource& source, uint64_t position, uint64_t count, IByteSink& sink) {
  // The buffer never exceeds kCopyPiece: 2.5 MiB goes over as 1, 1 and 0.5 MiB. A count of 0 gives
  // an empty buffer, skips the loop and succeeds.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(count, kCopyPiece)));
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
    // A source that ends early is a failure too. The sink may already hold earlier pieces by then,
    // so the caller must not keep its output.
    if (source.ReadAt(position, piece.data(), n) != n || !sink.Write(piece.data(), n)) return false;
    position += n;
    count -= n;
  }
  return true;
}

// The slash is kept: "/a/b.bank" gives "/a/", and a bare "b.bank" gives "./".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

std::unique_ptr<TSoundBank> TReplacedAudio::Open(TDecodeError& error) const {
  error = TDecodeError::NoSuchSubSound;
  if (Head == nullptr) return nullptr;
  auto source = std::make_shared<TReplacedAudioSource>(*this);
  const uint64_t size = source->Size();
  return TSoundBank::Open(std::move(source), size, 0, error);
}

std::string TBankEdits::Open(const std::shared_ptr<TOpenedBank>& opened, uint64_t offset) {
  Close();
  if (opened == nullptr) return "the file cannot be opened";
  std::shared_ptr<const TBankModel> walked = opened->Model(offset);
  if (walked == nullptr) {
    char text[80];
    std::snprintf(text, sizeof text, "there is no bank at offset %llu",
                  static_cast<unsigned long long>(offset));
    return text;
  }
  Opened_ = opened;
  File_ = opened->StoredSource();
  Source_ = opened->Source();
  Model_ = walked->SharingStorage();
  Walked_ = std::move(walked);
  ++Session_;
  return std::string();
}

void TBankEdits::Close() {
  Opened_.reset();
  File_.reset();
  Source_.reset();
  Replaced_.clear();
  Model_ = TBankModel();
  Walked_.reset();
  ++Session_;
  Changes_ = SavedChanges_ = 0;
}

std::string TBankEdits::WhyNotWritable() const {
  if (!IsOpen()) return "no bank is open";
  // The leading colons pick the free function; without them the name would mean this method.
  return ::WhyNotWritable(Model_);
}

TPreparedReplacement TBankEdits::Prepare(size_t index, const std::string& audioFile,
                                         const TReplaceOptions& options) const {
  TPreparedReplacement prepared;
  prepared.Index = index;
  prepared.AudioFile = audioFile;
  prepared.Session = Session_;
  if (!IsOpen()) {
    prepared.Result.Reason = "no bank is open";
    return prepared;
  }
  prepared.Result.Reason = ::WhyNotWritable(Model_);
  if (!prepared.Result.Reason.empty()) {
    prepared.Result.Reason = "the bank cannot be written (" + prepared.Result.Reason + ")";
    return prepared;
  }
  prepared.Result =
      EncodeReplacement(Model_, *Source_, index, audioFile, prepared.Sample, options);
  if (!prepared.Result.Ok) return prepared;
  // The bank of the sample alone without its stored bytes, which the audio shares instead.
  TVectorSink head;
  const TBankWriteResult written =
      WriteSampleAlone(Model_, prepared.Sample, *Source_, head, false);
  if (written.Written) {
    prepared.Audio.Head = std::make_shared<const std::vector<uint8_t>>(std::move(head.Bytes));
    prepared.Audio.Data = prepared.Result.NewData;
  }
  return prepared;
}

TReplacementPlan TBankEdits::Plan(size_t index, const std::string& audioFile) const {
  TReplacementPlan plan;
  if (!IsOpen()) {
    plan.Reason = "no bank is open";
    return plan;
  }
  return PlanReplacement(Model_, *Source_, index, audioFile);
}

bool TBankEdits::Apply(TPreparedReplacement prepared) {
  if (!prepared.Result.Ok || prepared.Session != Session_ ||
      prepared.Index >= Model_.Samples.size()) {
    return false;
  }
  Model_.Samples[prepared.Index] = std::move(prepared.Sample);
  Model_.SetNewData(prepared.Index, prepared.Result.NewData);
  Replaced_[prepared.Index] = TReplaced{std::move(prepared.AudioFile), std::move(prepared.Audio),
                                        std::move(prepared.Result)};
  ++Changes_;
  return true;
}

TSampleReplaceResult TBankEdits::Replace(size_t index, const std::string& audioFile,
                                         const TReplaceOptions& options) {
  TPreparedReplacement prepared = Prepare(index, audioFile, options);
  TSampleReplaceResult result = prepared.Result;
  Apply(std::move(prepared));
  return result;
}

bool TBankEdits::Revert(size_t index) {
  if (!Replaced_.contains(index)) return false;
  Model_.Samples[index] = Walked_->Samples[index];
  Model_.SetNewData(index, nullptr);  // the new audio is not held on to
  Replaced_.erase(index);
  ++Changes_;
  return true;
}

std::vector<size_t> TBankEdits::ReplacedSamples() const {
  std::vector<size_t> indexes;
  // The map is ordered by key, so the indexes come out ascending.
  for (const auto& [index, replaced] : Replaced_) indexes.push_back(index);
  return indexes;
}

// The pointer leads into Replaced_, so it is good only until the sample is reverted or the bank
// closed.
const TSampleReplaceResult* TBankEdits::ReplacementResult(size_t index) const {
  const auto it = Replaced_.find(index);
  return it == Replaced_.end() ? nullptr : &it->second.Result;
}

std::string TBankEdits::ReplacementFile(size_t index) const {
  const auto it = Replaced_.find(index);
  return it == Replaced_.end() ? std::string() : it->second.AudioFile;
}

TReplacedAudio TBankEdits::ReplacedAudio(size_t index) const {
  const auto it = Replaced_.find(index);
  return it == Replaced_.end() ? TReplacedAudio() : it->second.Audio;
}

bool TBankEdits::Unsaved() const {
  // Replacements all reverted before any save leave the bank as it was read.
  if (SavedChanges_ == 0 && Replaced_.empty()) return false;
  return Changes_ != SavedChanges_;
}

TBankWriteResult TBankEdits::SaveAs(const std::string& path, const std::atomic<bool>* stop) const {
  TBankWriteResult result;
  if (!IsOpen()) {
    result.Reason = "no bank is open";
    return result;
  }
  if (path.empty()) {
    result.Reason = "no file name was given";
    return result;
  }
  const std::optional<TFileIdentity>& identity = Opened_->Identity();
  const std::optional<TFileIdentity> target = IdentityOfPath(path);
  if (identity && target == identity) {
    result.Reason = "the new bank would replace the bank being read";
    return result;
  }
  // Nor an audio file a sample was replaced with: the user's edit would be lost.
  for (const auto& [index, replaced] : Replaced_)
    if (target && IdentityOfPath(replaced.AudioFile) == target) {
      result.Reason = "the new bank would replace " + replaced.AudioFile +
                      ", the audio sample " + std::to_string(index) + " was replaced with";
      return result;
    }
  return WriteFile(path, identity, {}, stop);
}

TBankWriteResult TBankEdits::SaveInPlace(const std::string& backupPath, bool& backupMade) const {
  backupMade = false;
  TBankWriteResult result;
  if (!IsOpen()) {
    result.Reason = "no bank is open";
    return result;
  }
  // The name must still lead to the file that was read: else another file would be replaced,
  // and kept as the backup, in its place.
  const std::string& bankPath = Opened_->Path();
  const std::optional<TFileIdentity>& identity = Opened_->Identity();
  if (!identity || IdentityOfPath(bankPath) != identity) {
    result.Reason = "the bank file was changed or moved since it was opened";
    return result;
  }
  // Once the new file is whole, and before it takes the bank's name, the old file gets the
  // backup name as a second name; a file that stands there already stays as it is. Only a
  // regular file of this user there is a backup: a link, folder or pipe at the name, or a file
  // another user put there, would leave the old bank with none.
  auto earlierBackup = [&](std::string& reason) {
    struct stat info {};
    if (::lstat(backupPath.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode))
      reason = "no file but a link, folder or pipe stands at " + backupPath +
               ", where the old bank would be kept";
    else if (info.st_uid != ::getuid())
      reason = "a file of another user stands at " + backupPath +
               ", where the old bank would be kept";
    return true;
  };
  auto keepOld = [&](std::string& reason) {
    if (backupPath.empty()) return true;
    // The file read, also when its name is a link to it.
    if (::linkat(AT_FDCWD, bankPath.c_str(), AT_FDCWD, backupPath.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      backupMade = true;
      return true;
    }
    // A file system without a second name for a file: the old bytes are copied.
    if (earlierBackup(reason)) return reason.empty();
    TBinaryFile copy;
    TFileSink sink(copy, nullptr);
    if (!copy.CreateOutput(backupPath, identity) || !CopyBytes(*File_, 0, Opened_->Size(), sink) ||
        !copy.Commit()) {
      reason = "the old bank could not be kept as " + backupPath + " (" +
               IoErrorText(copy.IoError()) + ")";
      return false;
    }
    backupMade = true;
    return true;
  };
  return WriteFile(bankPath, std::nullopt, keepOld, nullptr);
}

TBankWriteResult TBankEdits::WriteFile(
    const std::string& path, const std::optional<TFileIdentity>& keep,
    const std::function<bool(std::string& reason)>& beforeCommit,
    const std::atomic<bool>* stop) const {
  TBankWriteResult result;
  const std::string refusal = FolderRefusal(FolderOf(path));
  if (!refusal.empty()) {
    result.Reason = refusal;
    return result;
  }
  if (!Replaced_.empty()) {
    result.Reason = ::WhyNotWritable(Model_);
    if (!result.Reason.empty()) return result;
  }
  TBinaryFile out;
  if (!out.CreateOutput(path, keep)) {
    result.Reason = IoErrorText(out.IoError());
    return result;
  }
  TFileSink file(out, stop);
  const uint64_t fileSize = Opened_->Size();
  if (Replaced_.empty()) {
    // Nothing replaced: the file as it is, whatever the writer would make of it.
    result.Written = CopyBytes(*File_, 0, fileSize, file);
    result.Bytes = result.Written ? fileSize : 0;
    if (!result.Written) result.Reason = "the new file could not be written";
  } else {
    // An encrypted file is read decrypted and written encrypted again from the same position.
    const bool encrypted = Opened_->Encrypted();
    TEncryptingByteSink encrypting(file, Opened_->Key(), encrypted ? Opened_->KeyStart() : 0);
    IByteSink& sink = encrypted ? static_cast<IByteSink&>(encrypting) : file;
    if (Opened_->IsStudioFile()) {
      result = WriteStudioBank(Model_, *Source_, fileSize, sink);
    } else {
      // A bank inside a larger file: the bytes before and after it are kept.
      const uint64_t end = std::min(Model_.DataStart + Model_.DataSize, fileSize);
      if (!CopyBytes(*Source_, 0, Model_.Offset, sink)) {
        result.Reason = "the new file could not be written";
      } else {
        result = WriteBank(Model_, *Source_, sink);
        if (result.Written && end < fileSize && !CopyBytes(*Source_, end, fileSize - end, sink)) {
          result.Written = false;
          result.Reason = "the new file could not be written";
        }
      }
    }
  }
  if (file.Stopped()) {
    result.Written = false;
    result.Reason = "writing was stopped";
    return result;
  }
  if (result.Written && beforeCommit && !beforeCommit(result.Reason)) result.Written = false;
  if (result.Written && !out.Commit()) {
    result.Written = false;
    result.Reason = IoErrorText(out.IoError());
  }
  return result;
}

void LogReplacement(THarvaneLogs& logs, size_t index, const std::string& what,
                    const TSampleReplaceResult& result) {
  // The buffer holds just the fixed words and the index; names and reasons of any length are
  // joined as strings.
  char text[160];
  if (!result.Ok) {
    std::snprintf(text, sizeof text, "Failed to replace sample %zu  <-  ", index);
    logs.AddLogLine(logExtraction, text + what + "  (" + result.Reason + ")", 0,
                    ToneColor(TLogTone::Problem), logBold | logErrorBox);
    return;
  }
  std::snprintf(text, sizeof text, "Sample %zu replaced  <-  ", index);
  logs.AddLogLine(logExtraction,
                  text + what + "  (" + result.Before + "  =>  " + result.After + ")", 0,
                  ToneColor(TLogTone::Heading), logBold);
  for (const std::string& note : result.Notes) {
    logs.AddLogLine(logExtraction, note, 1, ToneColor(TLogTone::Notice), logPlain);
  }
}
