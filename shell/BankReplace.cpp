// The console replacement run.
#include "shell/BankReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "reader/FolderListing.h"
#include "reader/TextFormat.h"
#include "shell/BankEdits.h"
#include "shell/BankOpen.h"
#include "shell/StudioNaming.h"
#include "shell/Support.h"

namespace {

// True when the two files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b) {
  const std::shared_ptr<TFileByteSource> x = TFileByteSource::Open(a);
  const std::shared_ptr<TFileByteSource> y = TFileByteSource::Open(b);
  if (x == nullptr || y == nullptr || x->Size() != y->Size()) return false;
  std::vector<uint8_t> p(1 << 16), q(1 << 16);
  for (uint64_t at = 0, size = x->Size(); at < size;) {
    const size_t n = x->ReadAt(at, p.data(), p.size());
    if (n == 0 || y->ReadAt(at, q.data(), n) != n || std::memcmp(p.data(), q.data(), n) != 0)
      return false;
    at += n;
  }
  return true;
}

// Links to files count as files; links to folders are never descended into.
constexpr uint8_t kFiles = static_cast<uint8_t>(TFolderEntryKind::File);
constexpr uint8_t kFolders = static_cast<uint8_t>(TFolderEntryKind::Folder);
// Neither regular files nor missing (links looked through): folders, pipes, devices.
constexpr uint8_t kOthers =
    TFolderEntryKind::Folder | TFolderEntryKind::FolderLink | TFolderEntryKind::Other;
// How deep the event-named tree of /N is searched for files.
constexpr int kEventTreeDepth = 32;

// The entries of folder of the given kinds by their paths relative to it, down to depth
// levels of folders below it.
std::set<std::string> EntriesOf(const std::string& folder, uint8_t kinds, int depth = 0) {
  TFolderListing listing;
  listing.Kinds = kinds;
  listing.Depth = depth;
  listing.SortByName = false;
  const std::vector<std::string> names = FolderEntryNames(folder, listing);
  return {names.begin(), names.end()};
}

// The replacement files offered in source: those directly in it, or the event-named tree of /N.
std::set<std::string> OfferedFiles(const TSettings& settings, const std::string& source) {
  return EntriesOf(source, kFiles, settings.NameByEvent ? kEventTreeDepth : 0);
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
    // Event-named copies stand in folders of their own.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  std::string Path;
};

struct TReplacement {
  size_t Index = 0;
  std::string Name;  // the file name in the folder
};

bool Stopped(const TReplaceOptions& options) {
  return options.Stop != nullptr && options.Stop->load();
}

void Line(THarvaneLogs& logs, const std::string& text, int32_t indent, TLogTone tone,
          uint32_t flags) {
  logs.AddLogLine(logExtraction, text, indent, ToneColor(tone), flags);
}

// What the matching of a folder's files to samples has found so far, over every bank of a file:
// the names samples claim, those equal to what extraction writes, those at which no regular file
// stands, and the names each form of extraction has given (for the " (k)" tags of later ones).
struct TMatchState {
  TExtractionRun Stored;
  TExtractionRun Decoded;
  std::set<std::string> Matched;
  std::set<std::string> Unedited;
  std::set<std::string> Unusable;
  TMatchState() {
    Stored.DecodeToWav = false;
    Decoded.DecodeToWav = true;
  }
};

// Adds to edits the samples of the bank the reader has loaded whose file, as extraction writes
// it with or without decoding, stands in source (a folder ending in "/") with other contents.
// Each sample whose name stands there is extracted into scratch for the comparison; the others
// are only named, as the run names them, so that the names the later ones get (" (k)" tags) are
// the ones extraction gives.
void MatchLoadedSamples(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                        const std::string& scratch, const std::string& source,
                        const std::set<std::string>& offered, const std::set<std::string>& others,
                        TMatchState& state, std::vector<TReplacement>& edits) {
  TBankReader& reader = bank.Reader;
  const auto count = static_cast<int32_t>(reader.Samples().size());
  for (int32_t index = 0; index < count; ++index) {
    // The sample's file as extraction writes it with and without decoding; either name may
    // stand in the folder, and a file equal to what extraction writes under its name is the
    // sample unedited.
    std::string edited;
    bool named = false;
    const std::string folder = settings.NameByEvent
                                   ? EventFolderOfSample(bank.StudioNames, bank.Reader, logs, index)
                                   : std::string();
    for (TExtractionRun* form : {&state.Stored, &state.Decoded}) {
      // The lines of naming and of the comparison copy are not this run's business.
      const size_t lines = logs.Logs[logExtraction].size();
      // The names this form may give the sample: the codec's extension, or ".wav" decoded.
      std::vector<std::string> names;
      for (const std::string& extension :
           form->DecodeToWav ? std::vector<std::string>{".wav", ""} : std::vector<std::string>{""}) {
        const std::string name = reader.SampleFileName(index, settings.AddFileExtension, extension);
        if (name.empty()) continue;
        names.push_back(
            form->PlannedPath(scratch + folder + name).substr(scratch.size()));
      }
      logs.Logs[logExtraction].resize(lines);
      bool wanted = false;
      for (const std::string& name : names) {
        wanted = wanted || offered.contains(name);
        if (others.contains(name)) state.Unusable.insert(name);
      }
      if (!wanted) {
        if (!names.empty()) form->Written(scratch + names.front());
        continue;
      }
      const std::string extracted =
          ExtractSampleToFolder(bank, settings, logs, index, scratch, form);
      logs.Logs[logExtraction].resize(lines);
      if (extracted.empty()) continue;
      const std::string name = extracted.substr(scratch.size());
      if (offered.contains(name)) {
        state.Matched.insert(name);
        named = true;
        if (SameContents(extracted, source + name)) {
          state.Unedited.insert(name);
        } else if (edited.empty()) {
          edited = name;
        }
      }
      unlink(extracted.c_str());
    }
    if (named && !edited.empty() && !state.Unedited.contains(edited))
      edits.push_back({static_cast<size_t>(index), edited});
  }
}

}  // namespace

int ReplaceSamplesOfFile(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                         bool scanSubBanks, const std::string& file, const std::string& folder,
                         const std::string& newFile, TClaimedReplacements* claimed,
                         const TReplaceOptions& options) {
  const bool inTree = claimed != nullptr;
  TBankReader& reader = bank.Reader;
  if (folder.empty() || newFile.empty()) {
    Line(logs, "Replacing samples needs both /I:<folder> and /W:<file>", 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }
  const std::optional<TFileIdentity> input = IdentityOfPath(file);
  if (input && IdentityOfPath(newFile) == input) {
    Line(logs, "Refused to write the new bank over the bank being read  ->  " + newFile, 0,
         TLogTone::Problem, logBold);
    return exitSampleNotWritten;
  }
  {
    const size_t slash = newFile.rfind('/');
    const std::string into = slash == std::string::npos ? std::string("./")
                                                        : newFile.substr(0, slash + 1);
    const std::string refusal = FolderRefusal(into);
    if (!refusal.empty()) {
      Line(logs,
           Format("Refused to write the new bank into the folder  ->  %s  (%s)", into.c_str(),
                  refusal.c_str()),
           0, TLogTone::Problem, logBold | logErrorBox);
      return exitSampleNotWritten;
    }
  }
  std::string source = folder;
  if (source.back() != '/') source += '/';
  if (!inTree && !IsFolder(source)) {
    Line(logs, "The folder of replacements could not be found  ->  " + source, 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }
  if (!reader.OpenFile(file)) {
    logs.AddLogLine(logSoundBank, "Failed to open file  @  " + file, 0,
                    ToneColor(TLogTone::Problem), logBold);
    return exitFileNotReadable;
  }
  logs.AddLogLine(logSoundBank, "Opened file  @  " + file, 0, ToneColor(TLogTone::Heading),
                  logBold);
  // Each sample whose name stands in the folder is extracted into the scratch folder as this
  // run would extract it; a file of that name in the folder that differs from it replaces the
  // sample. The other samples are only named, as the run names them, so that the names the
  // later ones get (" (k)" tags) are the ones extraction gives. The scratch folder and the
  // listing of the folder are made at the first bank with samples: a file of a tree that holds
  // none (a texture, an archive) pays for neither.
  std::optional<TScratchFolder> scratch;
  std::set<std::string> offered;
  std::set<std::string> others;
  TMatchState state;
  const std::set<std::string>& matched = state.Matched;
  const std::set<std::string>& unusable = state.Unusable;
  std::map<int64_t, std::vector<TReplacement>> replacements;  // by bank offset
  reader.OnScanProgress = nullptr;
  // The reader starts at the bank of the file: its first byte, or a Studio bank's sound data.
  int64_t position = reader.Offset();
  std::optional<int64_t> firstBank;
  for (;;) {
    reader.SetOffset(position);
    const bool loaded = position == 0 ? reader.Load() : LoadBankAt(reader, logs, position);
    if (loaded && !firstBank) firstBank = position;
    const int32_t count = loaded ? static_cast<int32_t>(reader.Samples().size()) : 0;
    if (count > 0) {
      if (!scratch) {
        scratch.emplace();
        if (scratch->Path.empty()) {
          Line(logs, "No scratch folder could be made for comparing the files", 0,
               TLogTone::Problem, logBold);
          return exitSampleNotWritten;
        }
        offered = OfferedFiles(settings, source);
        others = EntriesOf(source, kOthers);
      }
      MatchLoadedSamples(bank, settings, logs, scratch->Path, source, offered, others, state,
                         replacements[position]);
    }
    if (!scanSubBanks) break;
    position = reader.FindHeader(position + 1, -1);
    if (position < 0) break;
  }
  // A folder, a named pipe or a device at a sample's name: never opened, and not replaced.
  int status = exitAllWritten;
  for (const std::string& name : unusable) {
    Line(logs, "Not replaced  ->  " + source + name + "  (it is not a regular file)", 0,
         TLogTone::Problem, logBold);
    status = exitSampleNotWritten;
  }
  if (inTree && IsFolder(source)) (*claimed)[source].insert(matched.begin(), matched.end());
  // A file of a tree that holds no bank is no failure of the tree, and has no new file.
  if (inTree && !firstBank) return exitNoBank;
  if (!scratch && !inTree) offered = OfferedFiles(settings, source);
  for (const std::string& name : offered)
    if (!inTree && !matched.contains(name))
      Line(logs, "Ignored  ->  " + source + name + "  (no sample of the bank has this name)", 0,
           TLogTone::Notice, logPlain);

  std::erase_if(replacements, [](const auto& bank) { return bank.second.empty(); });
  if (replacements.size() > 1) {
    Line(logs,
         "Samples of more than one bank of the file were edited; replace them one bank at "
         "a time",
         0, TLogTone::Problem, logBold | logErrorBox);
    return exitSampleNotWritten;
  }
  // The bank is edited through the file the reader opened: read with its key when the file is
  // encrypted, and the new file is encrypted again with it.
  const int64_t offset = replacements.empty() ? firstBank.value_or(reader.Offset())
                                              : replacements.begin()->first;
  TBankEdits edits;
  const std::string unread = edits.Open(reader.OpenedBank(), static_cast<uint64_t>(offset));
  if (!unread.empty()) {
    Line(logs,
         "The bank at offset " + OffsetText(offset) + " cannot be read for writing  (" + unread +
             ")",
         0, TLogTone::Problem, logBold);
    return exitSampleNotWritten;
  }
  if (!replacements.empty()) {
    const std::string why = edits.WhyNotWritable();
    if (!why.empty()) {
      Line(logs, "The bank cannot be written (" + why + ")", 0, TLogTone::Problem, logBold);
      return exitSampleNotWritten;
    }
    for (const TReplacement& r : replacements.begin()->second) {
      if (Stopped(options)) break;
      const TSampleReplaceResult result = edits.Replace(r.Index, source + r.Name, options);
      if (result.Stopped) break;
      LogReplacement(logs, r.Index, r.Name, result);
      if (result.TooLarge)
        Line(logs, "/F replaces samples with new ones of up to 1 GiB as 16-bit audio", 1,
             TLogTone::Notice, logPlain);
      if (!result.Ok) status = exitSampleNotWritten;
    }
  }
  if (Stopped(options)) {
    Line(logs, "Stopped: the new bank has not been written  ->  " + newFile, 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }
  if (status != exitAllWritten) {
    Line(logs, "The new bank has not been written  ->  " + newFile, 0, TLogTone::Problem, logBold);
    return status;
  }
  const TBankWriteResult written = edits.SaveAs(newFile, options.Stop);
  if (Stopped(options)) {
    Line(logs, "Stopped: the new bank has not been written  ->  " + newFile, 0, TLogTone::Problem,
         logBold);
    return exitSampleNotWritten;
  }
  if (!written.Written) {
    Line(logs,
         Format("Failed to write the new bank  ->  %s  (%s)", newFile.c_str(),
                written.Reason.c_str()),
         0, TLogTone::Problem, logBold | logErrorBox);
    return exitSampleNotWritten;
  }
  Line(logs,
       Format("New bank written  ->  %s  (%zu sample(s) replaced)", newFile.c_str(),
              edits.ReplacedSamples().size()),
       0, TLogTone::Heading, logBold);
  return exitAllWritten;
}

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

TFolderReplacements MatchFolderReplacements(TBankSession& bank, const TSettings& settings,
                                            THarvaneLogs& logs, const std::string& folder) {
  TFolderReplacements result;
  std::string source = folder;
  if (source.empty() || source.back() != '/') source += '/';
  if (!IsFolder(source)) {
    result.Error = "the folder could not be found  ->  " + source;
    return result;
  }
  TScratchFolder scratch;
  if (scratch.Path.empty()) {
    result.Error = "no scratch folder could be made for comparing the files";
    return result;
  }
  const std::set<std::string> offered = OfferedFiles(settings, source);
  const std::set<std::string> others = EntriesOf(source, kOthers);
  TMatchState state;
  std::vector<TReplacement> edits;
  MatchLoadedSamples(bank, settings, logs, scratch.Path, source, offered, others, state, edits);
  for (const TReplacement& r : edits)
    if (!state.Unusable.contains(r.Name)) result.Edited.emplace_back(r.Index, source + r.Name);
  result.Unedited.assign(state.Unedited.begin(), state.Unedited.end());
  for (const std::string& name : state.Unusable) result.Unusable.push_back(source + name);
  for (const std::string& name : offered)
    if (!state.Matched.contains(name)) result.Ignored.push_back(source + name);
  return result;
}

void LogUnclaimedReplacements(THarvaneLogs& logs, const TClaimedReplacements& claimed,
                              const std::string& editTree, const std::string& bankTree) {
  const std::string edits = WithSlash(editTree);
  const std::string banks = WithSlash(bankTree);
  if (edits.empty() || !IsFolder(edits)) return;
  // Depth first, each folder's files before its sub-folders; below is the folder's path
  // relative to both trees.
  std::vector<std::string> pending = {std::string()};
  while (!pending.empty()) {
    const std::string below = std::move(pending.back());
    pending.pop_back();
    const std::string folder = edits + below;
    if (!below.empty() && !IsFolder(banks + below)) {
      Line(logs, "Ignored  ->  " + folder + "  (no folder of the bank tree has this name)", 0,
           TLogTone::Notice, logPlain);
      continue;
    }
    const auto found = claimed.find(folder);
    for (const std::string& name : EntriesOf(folder, kFiles))
      if (found == claimed.end() || !found->second.contains(name))
        Line(logs,
             "Ignored  ->  " + folder + name +
                 "  (no sample of the banks of its folder has this name)",
             0, TLogTone::Notice, logPlain);
    const std::set<std::string> sub = EntriesOf(folder, kFolders);
    for (auto it = sub.rbegin(); it != sub.rend(); ++it) pending.push_back(below + *it + "/");
  }
}
