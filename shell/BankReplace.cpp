// The console replacement run.
#include "shell/BankReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "format/BankModel.h"
#include "reader/TextFormat.h"
#include "shell/BankOpen.h"
#include "shell/Support.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

class TFileSource final : public IByteSource {
 public:
  explicit TFileSource(const std::string& path) : Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFileSource() override {
    if (Fd >= 0) close(Fd);
  }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = pread(Fd, static_cast<uint8_t*>(buffer) + done, count - done,
                              static_cast<off_t>(position + done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  uint64_t Size() const {
    struct stat st {};
    return Fd >= 0 && fstat(Fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  const int Fd;
};

class TFileSink final : public IByteSink {
 public:
  explicit TFileSink(TBinaryFile& file) : File(file) {}
  bool Write(const uint8_t* data, size_t count) override {
    return File.Write(data, count) == static_cast<int64_t>(count);
  }

 private:
  TBinaryFile& File;
};

// True when the two files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b) {
  TFileSource x(a);
  TFileSource y(b);
  if (x.Fd < 0 || y.Fd < 0 || x.Size() != y.Size()) return false;
  std::vector<uint8_t> p(1 << 16), q(1 << 16);
  for (uint64_t at = 0, size = x.Size(); at < size;) {
    const size_t n = x.ReadAt(at, p.data(), p.size());
    if (n == 0 || y.ReadAt(at, q.data(), n) != n || std::memcmp(p.data(), q.data(), n) != 0)
      return false;
    at += n;
  }
  return true;
}

// The regular files of folder by name.
std::set<std::string> FilesOf(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.insert(name);
  }
  closedir(dir);
  return names;
}

// A private scratch folder, removed with what is in it.
class TScratchFolder {
 public:
  TScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/harvane-replace-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern + "/";
  }
  ~TScratchFolder() {
    if (Path.empty()) return;
    for (const std::string& name : FilesOf(Path)) unlink((Path + name).c_str());
    rmdir(Path.c_str());
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  std::string Path;
};

struct TReplacement {
  size_t Index = 0;
  std::string Name;  // the file name in the folder
};

void Line(THarvaneApp& app, const std::string& text, int32_t indent, TLogTone tone,
          uint32_t flags) {
  app.Logs.AddLogLine(logExtraction, text, indent, ToneColor(tone), flags);
}

// Writes file with the bank at offset of model written anew into out.
TBankWriteResult WriteNewFile(const TBankModel& model, TFileSource& source, uint64_t fileSize,
                              IByteSink& out) {
  uint8_t riff[12] = {};
  if (source.ReadAt(0, riff, 12) == 12 && std::memcmp(riff, "RIFF", 4) == 0 &&
      std::memcmp(riff + 8, "FEV ", 4) == 0)
    return WriteStudioBank(model, source, fileSize, out);
  // A bank inside a larger file: the bytes before and after it are kept.
  const uint64_t end = model.DataStart + model.DataSize;
  TBankWriteResult result;
  std::vector<uint8_t> piece(1 << 20);
  auto copy = [&](uint64_t at, uint64_t count) {
    while (count > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
      if (source.ReadAt(at, piece.data(), n) != n || !out.Write(piece.data(), n)) return false;
      at += n;
      count -= n;
    }
    return true;
  };
  if (!copy(0, model.Offset)) {
    result.Reason = "the new file could not be written";
    return result;
  }
  result = WriteBank(model, source, out);
  if (result.Written && end < fileSize && !copy(end, fileSize - end)) {
    result.Written = false;
    result.Reason = "the new file could not be written";
  }
  return result;
}

}  // namespace

int ReplaceSamplesOfFile(THarvaneApp& app, bool scanSubBanks,
                         const std::string& file, const std::string& folder,
                         const std::string& newFile) {
  THarvaneLogs& logs = app.Logs;
  TBankReader& reader = app.Reader;
  if (folder.empty() || newFile.empty()) {
    Line(app, "Replacing samples needs both /I:<folder> and /W:<file>", 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }
  const std::optional<TFileIdentity> input = IdentityOfPath(file);
  if (input && IdentityOfPath(newFile) == input) {
    Line(app, "Refused to write the new bank over the bank being read  ->  " + newFile, 0,
         TLogTone::Problem, logBold);
    return exitSampleNotWritten;
  }
  {
    const size_t slash = newFile.rfind('/');
    const std::string into = slash == std::string::npos ? std::string("./")
                                                        : newFile.substr(0, slash + 1);
    const std::string refusal = FolderRefusal(into);
    if (!refusal.empty()) {
      Line(app, Format("Refused to write the new bank into the folder  ->  %s  (%s)", into.c_str(),
                       refusal.c_str()),
           0, TLogTone::Problem, logBold | logErrorBox);
      return exitSampleNotWritten;
    }
  }
  std::string source = folder;
  if (source.back() != '/') source += '/';
  if (!IsFolder(source)) {
    Line(app, "The folder of replacements could not be found  ->  " + source, 0,
         TLogTone::Problem, logBold);
    return exitSampleNotWritten;
  }
  if (!reader.OpenFile(file)) {
    logs.AddLogLine(logSoundBank, "Failed to open file  @  " + file, 0,
                    ToneColor(TLogTone::Problem), logBold);
    return exitFileNotReadable;
  }
  logs.AddLogLine(logSoundBank, "Opened file  @  " + file, 0, ToneColor(TLogTone::Heading),
                  logBold);
  TScratchFolder scratch;
  if (scratch.Path.empty()) {
    Line(app, "No scratch folder could be made for comparing the files", 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }

  // Each sample is extracted into the scratch folder as this run would extract it; a file of
  // that name in the folder that differs from it replaces the sample.
  const std::set<std::string> offered = FilesOf(source);
  std::set<std::string> matched;
  std::set<std::string> unedited;
  TExtractionRun stored;
  TExtractionRun decoded;
  stored.DecodeToWav = false;
  decoded.DecodeToWav = true;
  std::map<int64_t, std::vector<TReplacement>> replacements;  // by bank offset
  reader.OnScanProgress = nullptr;
  int64_t position = 0;
  for (;;) {
    reader.SetOffset(position);
    const bool loaded = position == 0 ? reader.Load() : LoadBankAt(app, position);
    const int32_t count = loaded ? static_cast<int32_t>(reader.Samples().size()) : 0;
    for (int32_t index = 0; index < count; ++index) {
      // The sample's file as extraction writes it with and without decoding; either name may
      // stand in the folder, and a file equal to what extraction writes under its name is the
      // sample unedited.
      std::string edited;
      bool named = false;
      for (TExtractionRun* form : {&stored, &decoded}) {
        const size_t lines = logs.Logs[logExtraction].size();
        const std::string extracted = ExtractSampleToFolder(app, index, scratch.Path, form);
        // The lines of the comparison copy are not this run's business.
        logs.Logs[logExtraction].resize(lines);
        if (extracted.empty()) continue;
        const std::string name = extracted.substr(scratch.Path.size());
        if (offered.contains(name)) {
          matched.insert(name);
          named = true;
          if (SameContents(extracted, source + name)) {
            unedited.insert(name);
          } else if (edited.empty()) {
            edited = name;
          }
        }
        unlink(extracted.c_str());
      }
      if (named && !edited.empty() && !unedited.contains(edited))
        replacements[position].push_back({static_cast<size_t>(index), edited});
    }
    if (!scanSubBanks) break;
    position = reader.FindHeader(position + 1, -1);
    if (position < 0) break;
  }
  for (const std::string& name : offered)
    if (!matched.contains(name))
      Line(app, "Ignored  ->  " + source + name + "  (no sample of the bank has this name)", 0,
           TLogTone::Notice, logPlain);

  TFileSource bankFile(file);
  const uint64_t fileSize = bankFile.Size();
  TBankModel model;
  int status = exitAllWritten;
  if (replacements.size() > 1) {
    Line(app, "Samples of more than one bank of the file were edited; replace them one bank at "
              "a time",
         0, TLogTone::Problem, logBold | logErrorBox);
    return exitSampleNotWritten;
  }
  if (!replacements.empty()) {
    const int64_t offset = replacements.begin()->first;
    if (!WalkBank(bankFile, fileSize, static_cast<uint64_t>(offset), model)) {
      Line(app, "The bank at offset " + OffsetText(offset) + " cannot be read for writing", 0,
           TLogTone::Problem, logBold);
      return exitSampleNotWritten;
    }
    const std::string why = WhyNotWritable(model);
    if (!why.empty()) {
      Line(app, "The bank cannot be written (" + why + ")", 0, TLogTone::Problem, logBold);
      return exitSampleNotWritten;
    }
    for (const TReplacement& r : replacements.begin()->second) {
      const TSampleReplaceResult result =
          ReplaceSample(model, bankFile, r.Index, source + r.Name);
      if (!result.Ok) {
        Line(app, Format("Failed to replace sample %u  <-  %s  (%s)",
                         static_cast<unsigned>(r.Index), r.Name.c_str(), result.Reason.c_str()),
             0, TLogTone::Problem, logBold | logErrorBox);
        status = exitSampleNotWritten;
        continue;
      }
      Line(app, Format("Sample %u replaced  <-  %s  (%s  =>  %s)", static_cast<unsigned>(r.Index),
                       r.Name.c_str(), result.Before.c_str(), result.After.c_str()),
           0, TLogTone::Heading, logBold);
      for (const std::string& note : result.Notes) Line(app, note, 1, TLogTone::Notice, logPlain);
    }
  }
  if (status != exitAllWritten) {
    Line(app, "The new bank has not been written  ->  " + newFile, 0, TLogTone::Problem, logBold);
    return status;
  }

  TBinaryFile out;
  if (!out.CreateOutput(newFile, input)) {
    Line(app, Format("Failed to create the new bank  ->  %s  (%s)", newFile.c_str(),
                     IoErrorText(out.IoError()).c_str()),
         0, TLogTone::Problem, logBold | logErrorBox);
    return exitSampleNotWritten;
  }
  TFileSink sink(out);
  TBankWriteResult written;
  if (replacements.empty()) {
    // Nothing edited: the file as it is.
    std::vector<uint8_t> piece(1 << 20);
    written.Written = true;
    for (uint64_t at = 0; at < fileSize && written.Written;) {
      const size_t n = bankFile.ReadAt(at, piece.data(),
                                       static_cast<size_t>(std::min<uint64_t>(piece.size(), fileSize - at)));
      written.Written = n > 0 && sink.Write(piece.data(), n);
      at += n;
    }
    if (!written.Written) written.Reason = "the new file could not be written";
  } else {
    written = WriteNewFile(model, bankFile, fileSize, sink);
  }
  if (!written.Written || !out.Commit()) {
    const std::string why = written.Written ? IoErrorText(out.IoError()) : written.Reason;
    Line(app, Format("Failed to write the new bank  ->  %s  (%s)", newFile.c_str(), why.c_str()),
         0, TLogTone::Problem, logBold | logErrorBox);
    return exitSampleNotWritten;
  }
  Line(app, Format("New bank written  ->  %s  (%zu sample(s) replaced)", newFile.c_str(),
                   replacements.empty() ? size_t{0} : replacements.begin()->second.size()),
       0, TLogTone::Heading, logBold);
  return exitAllWritten;
}
