/*
 * Ties a sound in a Studio bank to the events that play it, and turns that tie into folder names
 * and log text. The cache keeps one loaded project, for the folder asked about last, and resolves
 * a bank file, sound data offset and sample number to a key; the free functions then look that key
 * up in the same project. The cache holds the project it hands out, so use the pointer before
 * asking about a bank in another folder, which replaces it.
 */
#include "shell/StudioNaming.h"

#include "format/FileNames.h"
#include "reader/BankReader.h"
#include "reader/StudioProjectFiles.h"
#include "shell/Logs.h"

namespace {

// Keeps the closing slash: "a/b.bank" gives "a/", and a bare "b.bank" gives "./", the same cache
// entry as "./b.bank".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

// Null also when the folder's project does not list this bank; the project stays cached even then,
// so asking again does not reload it.
const TStudioProject* TStudioNameCache::ProjectFor(const std::string& bankFile) {
  if (!IsStudioBankName(bankFile)) return nullptr;
  const std::string folder = FolderOf(bankFile);
  if (Project_ == nullptr || folder != Folder_) {
    Folder_ = folder;
    Project_ = std::make_shared<const TStudioProject>(LoadStudioProject(bankFile));
    ProblemsTaken_ = false;
  }
  return Project_->BankIndex(StudioFileName(bankFile)) < 0 ? nullptr : Project_.get();
}

// The key's middle number is the position in the bank's sound list whose offset matches exactly;
// the sample number is passed through as given.
std::optional<TStudioSoundKey> TStudioNameCache::KeyOf(const std::string& bankFile,
                                                       int64_t offset, uint32_t sample) {
  const TStudioProject* project = ProjectFor(bankFile);
  if (project == nullptr) return std::nullopt;
  // The cast cannot meet -1: ProjectFor has already turned down a bank without an index.
  const auto bank = static_cast<uint32_t>(project->BankIndex(StudioFileName(bankFile)));
  const auto& sounds = project->Banks[bank].Contents.Sounds;
  for (uint32_t fsb = 0; fsb < sounds.size(); ++fsb)
    if (static_cast<int64_t>(sounds[fsb].Offset) == offset) return TStudioSoundKey{bank, fsb, sample};
  return std::nullopt;
}

// The reverse of KeyOf's search, with -1 for an unknown bank or a position past the list.
int64_t TStudioNameCache::FsbOffset(const std::string& bankFile, uint32_t fsb) {
  const TStudioProject* project = ProjectFor(bankFile);
  if (project == nullptr) return -1;
  const auto& sounds =
      project->Banks[static_cast<size_t>(project->BankIndex(StudioFileName(bankFile)))]
          .Contents.Sounds;
  return fsb < sounds.size() ? static_cast<int64_t>(sounds[fsb].Offset) : -1;
}

// Writes key only on success; on null it keeps its former value.
const TStudioProject* TStudioNameCache::SampleOf(const TBankReader& reader, uint32_t sample,
                                                 TStudioSoundKey& key) {
  if (reader.StudioSound().Status != TStudioBankStatus::SoundData) return nullptr;
  const auto found = KeyOf(reader.FileName(), reader.Offset(), sample);
  if (!found) return nullptr;
  key = *found;
  return Project_.get();
}

// Gives the problems once per load; coming back to a folder after another one loads it again, and
// they are given again.
std::vector<std::string> TStudioNameCache::TakeProblems() {
  if (Project_ == nullptr || ProblemsTaken_) return {};
  ProblemsTaken_ = true;
  return Project_->Problems;
}

void LogStudioProblems(TStudioNameCache& names, THarvaneLogs& logs) {
  for (const std::string& problem : names.TakeProblems())
    logs.AddLogLine(logSoundBank, "Damaged Studio project data  ->  " + problem, 1,
                    ToneColor(TLogTone::Problem), logPlain);
}

std::string EventFolder(const TStudioProject& project, const TStudioSoundKey& key) {
  const TStudioSoundUse* use = project.SoundUse(key);
  if (use == nullptr || use->Events.empty()) return std::string();
  // The first direct event wins, else the first of all: Direct {false, true} picks 1, {false,
  // false} picks 0.
  size_t pick = 0;
  while (pick < use->Events.size() && !use->Direct[pick]) ++pick;
  if (pick == use->Events.size()) pick = 0;
  std::string path = project.Events[use->Events[pick]].Path;
  // Below "event:/"; an event without a name goes by its GUID.
  if (const size_t colon = path.find(":/"); colon != std::string::npos && path[0] != '{')
    path = path.substr(colon + 2);
  std::string folder;
  // Each part is made safe on its own, so the slashes between them survive; empty parts are
  // dropped, and "Music//Boss" becomes "Music/Boss/" if both names are already safe.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) folder += SafeFileName(path.substr(start, end - start)) + "/";
    start = end + 1;
  }
  return folder;
}

std::string JoinedEventPaths(const TStudioProject& project, const TStudioSoundKey& key) {
  const TStudioSoundUse* use = project.SoundUse(key);
  std::string text;
  if (use == nullptr) return text;
  for (size_t i = 0; i < use->Events.size(); ++i) {
    if (!text.empty()) text += "  |  ";
    text += project.Events[use->Events[i]].Path;
    if (!use->Direct[i]) text += " (nested)";
  }
  return text;
}

std::string SampleEventsLine(const TStudioProject& project, const TStudioSoundKey& key) {
  const TStudioSoundUse* use = project.SoundUse(key);
  if (use == nullptr) return std::string();
  if (use->Events.empty())
    return use->AudioTable ? "Events: none (an audio table entry, played by programmer sounds)"
                           : std::string();
  std::string line = "Events: " + JoinedEventPaths(project, key);
  if (use->AudioTable) line += "  (also an audio table entry)";
  return line;
}

std::string EventFolderOfSample(TStudioNameCache& names, const TBankReader& reader,
                                THarvaneLogs& logs, int32_t index) {
  TStudioSoundKey key;
  if (index < 0) return std::string();
  const TStudioProject* project = names.SampleOf(reader, static_cast<uint32_t>(index), key);
  // Comes after SampleOf, which may load the project, and before the null check, so problems are
  // logged even when the sample has no key.
  LogStudioProblems(names, logs);
  return project == nullptr ? std::string() : EventFolder(*project, key);
}
