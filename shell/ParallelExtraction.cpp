// Files of a console pass extracted ahead on worker threads and put in place in input order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "reader/BinaryFile.h"
#include "reader/FolderListing.h"
#include "reader/OutputTree.h"
#include "reader/TextFormat.h"
#include "shell/HarvaneApp.h"
#include "shell/Support.h"
#include "shell/internal/ConsoleRun.h"

namespace {

// What a worker made of one file.
struct TJobResult {
  TExtractionJournal Journal;
  int Status = exitAllWritten;
  bool Cancelled = false;
  // The file as the worker opened it, which no file it writes may replace.
  std::optional<TFileIdentity> Input;
  int StagingFd = -1;  // the staging folder the journal's temporary names lie in
  uint64_t Banks = 0;  // banks whose header the worker read
};

// The private folder where workers write their files until the pass puts them in place.
struct TStaging {
  std::string Path;  // ends in "/"
  uint64_t Device = 0;
  int Fd = -1;  // open while the pass lives
};

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Removes the files a worker left under temporary names.
void RemoveTemporaries(const TJobResult& result) {
  for (const TJournalItem& item : result.Journal.Items) {
    if (item.Kind != TJournalItem::TKind::Sample) continue;
    const std::string path = result.Journal.TemporaryPath(item.Number);
    if (IsRegularFile(path)) ::unlink(path.c_str());
  }
}

// The folder a staging folder for the output folder goes into: the output folder itself, or,
// while it does not exist, the nearest folder above it that does (the pass makes the output
// folder only when it puts a file there). Empty when there is none.
std::string StagingHost(const std::string& outputFolder) {
  namespace fs = std::filesystem;
  fs::path at = fs::path(outputFolder).lexically_normal();
  if (!at.empty() && !at.has_filename()) at = at.parent_path();
  for (;;) {
    const std::string text = at.empty() ? std::string(".") : at.string();
    struct stat info {};
    if (::stat(text.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? text : std::string();
    if (errno != ENOENT || at.empty() || !at.has_parent_path() || at.parent_path() == at)
      return std::string();
    at = at.parent_path();
  }
}

// Empties and removes a staging folder: only ever one of this pass's private folders.
void RemoveStagingFolder(const std::string& path) {
  if (!IsPrivateFolder(path)) return;
  TFolderListing listing;
  listing.Kinds = TFolderEntryKind::File | TFolderEntryKind::Folder |
                  TFolderEntryKind::FolderLink | TFolderEntryKind::Other |
                  TFolderEntryKind::Unreached;
  listing.SortByName = false;
  for (const std::string& name : FolderEntryNames(path, listing))
    ::unlink((path + name).c_str());
  ::rmdir(path.c_str());
}

// The folder of a path as new output files name it ("" for a name alone), and the last level.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The options a job was planned with are those the pass has when it reaches the job.
bool SameOptions(const TFileJob& job, const TSettings& settings, TCommandLineRun& run) {
  const TFileOptions& o = *job.Options;
  const TSettings& a = o.Settings;
  const TSettings& b = settings;
  ResolvedOutputFolder(run);
  return static_cast<const TRunOptions&>(o) == static_cast<const TRunOptions&>(run) &&
         a.RecoverKeys == b.RecoverKeys && a.Keys == b.Keys &&
         a.AddWaveHeader == b.AddWaveHeader && a.AddFileExtension == b.AddFileExtension &&
         a.MP3FrameVerification == b.MP3FrameVerification && a.DecodeToWav == b.DecodeToWav &&
         a.RebuildOgg == b.RebuildOgg && a.VerboseMode == b.VerboseMode &&
         a.ExtractionPath == b.ExtractionPath && a.NameByEvent == b.NameByEvent;
}

// A sample's file as the pass names it.
struct TNamedSample {
  std::string Path;  // empty while the sample is not named
  int Tag = 0;
  bool Staged = false;  // the worker left its file under the temporary name
  // Where a staged file goes: its final folder, opened as for any new file (no link below the
  // output root followed), in which it is renamed by its last level.
  std::shared_ptr<const TOutputFolder> Folder;
};

// Puts the final paths into a line that names temporary files.
std::string WithFinalNames(const std::string& text, const std::string& prefix,
                           const std::vector<TNamedSample>& named) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return text;
  std::string out;
  size_t from = 0;
  while (at != std::string::npos) {
    size_t end = at + prefix.size();
    uint64_t number = 0;
    bool digits = false;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < (1ull << 60)) {
      number = number * 10 + static_cast<uint64_t>(text[end] - '0');
      digits = true;
      ++end;
    }
    if (digits && text.compare(end, 5, ".part") == 0 && number < named.size() &&
        !named[number].Path.empty()) {
      out.append(text, from, at - from);
      out += named[number].Path;
      from = end + 5;
    }
    at = text.find(prefix, std::max(end, at + 1));
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

struct TParallelExtraction::TShared {
  std::vector<TFileJob> Jobs;
  std::vector<std::unique_ptr<TJobResult>> Results;
  std::vector<bool> Started;  // taken by a worker, or by the pass itself
  std::vector<size_t> Large;  // jobs started before the rest, in input order
  size_t NextLarge = 0;       // the next of them a worker takes
  std::mutex Mutex;
  // Workers wait on WorkChanged for a job they may take, the pass on ResultReady for the result
  // it asks for; each wakes only the side that can go on.
  std::condition_variable WorkChanged;
  std::condition_variable ResultReady;
  size_t Asked = SIZE_MAX;  // the job the pass waits for
  size_t NextStart = 0;   // the next job in input order a worker may take
  size_t NextCommit = 0;  // the next job the pass may ask for
  size_t InFlight = 4;    // jobs ahead of the pass always allowed
  // Finished jobs waiting for the pass: their count and the bytes their journals hold. Past
  // InFlight, a worker starts another job only while both stay below the caps.
  size_t Waiting = 0;
  uint64_t WaitingBytes = 0;
  static constexpr size_t kMaxWaiting = 16384;
  static constexpr uint64_t kMaxWaitingBytes = 32ull << 20;
  bool Stop = false;
  bool KeepLines = true;
  const std::atomic<bool>* Cancel = nullptr;
  std::string Nonce;
  std::vector<std::thread> Threads;
  // Staging folders by the folder they lie in, and which one each output folder uses (none when
  // it cannot have one: its jobs are left to the pass).
  std::map<std::string, std::optional<TStaging>> Stagings;
  std::map<std::string, std::optional<TStaging>> StagingOfOutput;

  void Work();
  // Under the lock: the job a worker takes next, none (SIZE_MAX) while it must wait; done is set
  // when every job has been taken.
  size_t TakeJob(bool& done);
  std::optional<TStaging> StagingFor(const std::string& outputFolder);
  // A worker's own state, and the options it last took from a job.
  struct TWorker {
    THarvaneApp App;
    const TFileOptions* Options = nullptr;
  };
  void Run(size_t index, TWorker& worker, TJobResult& result, const TStaging& staging) const;
  std::unique_ptr<TJobResult> Wait(size_t index);
};

std::optional<TStaging> TParallelExtraction::TShared::StagingFor(
    const std::string& outputFolder) {
  std::lock_guard lock(Mutex);
  if (const auto known = StagingOfOutput.find(outputFolder); known != StagingOfOutput.end())
    return known->second;
  std::optional<TStaging>& staging = StagingOfOutput[outputFolder];
  const std::string host = StagingHost(outputFolder);
  // A folder that others control is refused by the pass; nothing is staged there.
  if (host.empty() || !FolderRefusal(host).empty()) return staging;
  const auto made = Stagings.find(host);
  if (made != Stagings.end()) return staging = made->second;
  std::optional<TStaging>& fresh = Stagings[host];
  const std::string path = (host.back() == '/' ? host : host + "/") + ".harvane-" + Nonce;
  struct stat info {};
  if (MakePrivateFolder(path) && ::lstat(path.c_str(), &info) == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      fresh = TStaging{path + "/", static_cast<uint64_t>(info.st_dev), fd};
      AddStagingFolder(fresh->Path);
    }
  }
  return staging = fresh;
}

size_t TParallelExtraction::TShared::TakeJob(bool& done) {
  done = false;
  while (NextLarge < Large.size() && Started[Large[NextLarge]]) ++NextLarge;
  if (NextLarge < Large.size()) {
    const size_t index = Large[NextLarge++];
    Started[index] = true;
    return index;
  }
  while (NextStart < Jobs.size() && Started[NextStart]) ++NextStart;
  if (NextStart >= Jobs.size()) {
    done = true;
    return SIZE_MAX;
  }
  if (NextStart >= NextCommit + InFlight &&
      (Waiting >= kMaxWaiting || WaitingBytes >= kMaxWaitingBytes))
    return SIZE_MAX;
  Started[NextStart] = true;
  return NextStart++;
}

namespace {

// About what a finished job's journal holds in memory.
uint64_t JournalBytes(const TExtractionJournal& journal) {
  uint64_t bytes = sizeof(journal);
  for (const TJournalItem& item : journal.Items)
    bytes += sizeof(item) + item.Entry.Text.size() + item.First.size() + item.Second.size();
  return bytes;
}

}  // namespace

void TParallelExtraction::TShared::Work() {
  TWorker worker;
  for (;;) {
    size_t index = 0;
    {
      std::unique_lock lock(Mutex);
      bool done = false;
      WorkChanged.wait(lock, [&] {
        if (Stop) return true;
        index = TakeJob(done);
        return done || index != SIZE_MAX;
      });
      if (Stop || done) return;
    }
    auto result = std::make_unique<TJobResult>();
    if (Cancel != nullptr && Cancel->load()) {
      result->Cancelled = true;
    } else if (const std::optional<TStaging> staging =
                   StagingFor(Jobs[index].Options->OutputFolder)) {
      Run(index, worker, *result, *staging);
    } else {
      result->Journal.Abandoned = true;
    }
    const uint64_t bytes = JournalBytes(result->Journal);
    bool asked = false;
    {
      std::lock_guard lock(Mutex);
      Results[index] = std::move(result);
      ++Waiting;
      WaitingBytes += bytes;
      asked = Asked == index;
    }
    if (asked) ResultReady.notify_one();
  }
}

void TParallelExtraction::TShared::Run(size_t index, TWorker& worker, TJobResult& result,
                                       const TStaging& staging) const {
  THarvaneApp& app = worker.App;
  const TFileJob& job = Jobs[index];
  const TFileOptions& options = *job.Options;
  // Options are copied into the worker's own state only when they change between its files.
  if (worker.Options != &options) {
    app.Settings = options.Settings;
    BindReader(app, app.Logs);
    worker.Options = &options;
  }
  app.Logs.ConsoleMode = true;
  app.Logs.KeepNoLines = !KeepLines;
  TExtractionJournal& journal = result.Journal;
  // Temporary names differ between jobs, which write into the same staging folder at once.
  journal.Staging = staging.Path;
  journal.StagingDevice = staging.Device;
  journal.Job = std::to_string(index);
  app.Logs.LineSink = [&journal](uint8_t log, TLogEntry line) {
    TJournalItem item;
    item.Log = log;
    item.Entry = std::move(line);
    journal.Items.push_back(std::move(item));
  };

  TCommandLineRun run;
  static_cast<TRunOptions&>(run) = options;
  run.Extraction.Journal = &journal;
  TConsoleHooks hooks;
  hooks.Cancel = Cancel;
  hooks.TerminalProgress = false;
  hooks.FlushLogs = [&journal, &options](THarvaneLogs&, bool withExtraction) {
    if (!options.Flushes) return;
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Flush;
    item.Log = withExtraction ? 1 : 0;
    journal.Items.push_back(std::move(item));
  };
  ConsoleExtractFile(app, app.Settings, app.Logs, run, job.Path, job.SubFolder, hooks);
  result.Status = run.ExitStatus;
  result.Cancelled = hooks.Cancelled();
  result.Input = app.Reader.BankIdentity();
  result.StagingFd = staging.Fd;
  result.Banks = run.BanksFound;
  app.Logs.LineSink = nullptr;
}

std::unique_ptr<TJobResult> TParallelExtraction::TShared::Wait(size_t index) {
  std::unique_ptr<TJobResult> result;
  {
    std::unique_lock lock(Mutex);
    NextCommit = index + 1;
    if (!Started[index]) {
      // No worker has come to it: the pass extracts it itself rather than wait.
      Started[index] = true;
    } else {
      Asked = index;
      ResultReady.wait(lock, [&] { return Results[index] != nullptr; });
      Asked = SIZE_MAX;
      result = std::move(Results[index]);
      --Waiting;
      WaitingBytes -= std::min(WaitingBytes, JournalBytes(result->Journal));
    }
  }
  // The pass moved on: a worker held back by the bound on waiting results may take a job.
  WorkChanged.notify_one();
  return result;
}

TParallelExtraction::TParallelExtraction(std::vector<TFileJob> jobs, unsigned workers,
                                         bool keepLines, const std::atomic<bool>* cancel)
    : Shared_(std::make_unique<TShared>()) {
  TShared& shared = *Shared_;
  shared.Jobs = std::move(jobs);
  shared.Results.resize(shared.Jobs.size());
  shared.Started.assign(shared.Jobs.size(), false);
  // A file of more than a quarter of one worker's share of the bytes starts at once: the others
  // go on with the files after it meanwhile, their results waiting for the pass.
  uint64_t total = 0;
  for (const TFileJob& job : shared.Jobs) total += job.Bytes;
  const uint64_t large = std::max<uint64_t>(1u << 20, total / (4 * std::max(1u, workers)));
  for (size_t i = 0; i < shared.Jobs.size(); ++i)
    if (shared.Jobs[i].Bytes >= large) shared.Large.push_back(i);
  // A finished file waiting for its turn holds only its journal; room for a few of them per
  // worker keeps the workers busy while one works on a long file (with twice as many files as
  // workers, two workers on 2 cores were busy 1.6 cores' worth; with four times, 2).
  shared.InFlight = 4 * static_cast<size_t>(std::max(1u, workers));
  shared.KeepLines = keepLines;
  shared.Cancel = cancel;
  shared.Nonce = RandomNameCharacters(16);
  for (unsigned i = 0; i < std::max(1u, workers); ++i)
    shared.Threads.emplace_back([&shared] { shared.Work(); });
}

TParallelExtraction::~TParallelExtraction() {
  TShared& shared = *Shared_;
  {
    std::lock_guard lock(shared.Mutex);
    shared.Stop = true;
  }
  shared.WorkChanged.notify_all();
  for (std::thread& thread : shared.Threads) thread.join();
  for (const auto& result : shared.Results)
    if (result) RemoveTemporaries(*result);
  for (const auto& [host, staging] : shared.Stagings)
    if (staging) {
      DropStagingFolder(staging->Path);
      RemoveStagingFolder(staging->Path);
      ::close(staging->Fd);
    }
}

bool TParallelExtraction::Commit(size_t argument, size_t walked, const TSettings& settings,
                                 THarvaneLogs& logs, TCommandLineRun& run,
                                 const TConsoleHooks& hooks) {
  TShared& shared = *Shared_;
  auto before = [&](const TFileJob& job) {
    return job.Argument < argument || (job.Argument == argument && job.Walked < walked);
  };
  // Jobs the pass went past (a file that changed between planning and now) are dropped.
  size_t index = shared.NextCommit;
  while (index < shared.Jobs.size() && before(shared.Jobs[index])) {
    if (auto dropped = shared.Wait(index)) RemoveTemporaries(*dropped);
    ++index;
  }
  if (index >= shared.Jobs.size() || shared.Jobs[index].Argument != argument ||
      shared.Jobs[index].Walked != walked)
    return false;
  const TFileJob& job = shared.Jobs[index];
  std::unique_ptr<TJobResult> result = shared.Wait(index);
  if (!result) return false;
  if (result->Cancelled || result->Journal.Abandoned || hooks.Cancelled() ||
      !SameOptions(job, settings, run)) {
    RemoveTemporaries(*result);
    return false;
  }
  const std::vector<TJournalItem>& items = result->Journal.Items;

  // The output folder is made now, as the pass makes it for a file it extracts itself; the
  // worker's files are put there only when the pass meets what the worker foresaw (a file
  // standing where the folder should be, say, is met by the pass itself, as on one thread).
  // Each folder is opened once here, and its files are checked and renamed relative to it.
  std::map<std::string, std::shared_ptr<const TOutputFolder>> folders;
  const auto openFolder = [&folders](const std::string& folder) {
    std::shared_ptr<const TOutputFolder>& open = folders[folder];
    if (open == nullptr) open = OpenOutputFolderOnce(folder.empty() ? "." : folder, false);
    return open;
  };
  for (const TJournalItem& item : items) {
    if (item.Kind != TJournalItem::TKind::Folder) continue;
    const std::string refusal = PrepareOutputFolder(settings.PrivateExtractionPath, item.First);
    bool fits = !refusal.empty();
    if (!fits) {
      const std::shared_ptr<const TOutputFolder> folder = openFolder(item.First);
      fits = folder->IsOpen() && folder->Refusal.empty() &&
             folder->Identity.Device == result->Journal.StagingDevice;
    }
    if (refusal != item.Second || !fits) {
      RemoveTemporaries(*result);
      return false;
    }
  }

  // Each sample's file is named now, in order, by what the pass has written so far and what
  // this file's samples before it took: the same FinalName as on one thread. A file that could
  // not take its name exactly as the reader would have written it is extracted again by the
  // pass itself, before anything is put in place.
  const TExtractionJournal& journal = result->Journal;
  std::vector<TNamedSample> named(journal.NextName);
  std::unordered_set<std::string> taken;  // written by this file's samples named so far
  const auto isTaken = [&](const std::string& path) {
    return run.Extraction.HasWritten(path) || taken.contains(path);
  };
  const std::optional<TFileIdentity>& input = result->Input;
  for (const TJournalItem& item : items) {
    if ((item.Kind != TJournalItem::TKind::Sample && item.Kind != TJournalItem::TKind::Written) ||
        item.Number >= named.size())
      continue;
    TNamedSample& sample = named[item.Number];
    if (item.Kind == TJournalItem::TKind::Sample) {
      sample.Path = FinalName({item.First, item.Second}, isTaken, sample.Tag);
      continue;
    }
    taken.insert(sample.Path);
    struct stat staged {};
    sample.Staged =
        ::fstatat(result->StagingFd, NamePart(journal.TemporaryPath(item.Number)).c_str(),
                  &staged, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(staged.st_mode);
    if (!sample.Staged) continue;
    // It may take the name exactly as the reader would have written it there itself.
    sample.Folder = openFolder(FolderPart(sample.Path));
    if (!sample.Folder->IsOpen() || !sample.Folder->Refusal.empty() ||
        CheckOutputNameIn(sample.Folder->Fd, sample.Path, true, input, true) != 0) {
      RemoveTemporaries(*result);
      return false;
    }
  }

  // The same log lines, names, files and refusals, in the same order, as one thread makes.
  const std::string prefix = journal.TemporaryPrefix();
  bool renameFailed = false;
  for (const TJournalItem& item : items) {
    switch (item.Kind) {
      case TJournalItem::TKind::Line:
        logs.AddLogLine(item.Log, WithFinalNames(item.Entry.Text, prefix, named), item.Entry.Indent,
                        item.Entry.Color, item.Entry.Flags);
        break;
      case TJournalItem::TKind::Flush:
        FlushRunLogs(logs, run, hooks, item.Log != 0);
        break;
      case TJournalItem::TKind::Folder:
        break;
      case TJournalItem::TKind::Sample:
        if (item.Number < named.size() && named[item.Number].Tag > 0 && settings.VerboseMode)
          LogRunTag(logs, named[item.Number].Tag);
        break;
      case TJournalItem::TKind::Written: {
        if (item.Number >= named.size()) break;
        const TNamedSample& sample = named[item.Number];
        const std::string staged = NamePart(journal.TemporaryPath(item.Number));
        if (sample.Staged && ::renameat(result->StagingFd, staged.c_str(), sample.Folder->Fd,
                                        NamePart(sample.Path).c_str()) != 0) {
          const int error = errno;
          ::unlinkat(result->StagingFd, staged.c_str(), 0);
          renameFailed = true;
          logs.AddLogLine(logExtraction,
                          Format("Failed to create the extracted file  ->  %s  (%s)",
                                 sample.Path.c_str(), IoErrorText(error).c_str()),
                          0, ToneColor(TLogTone::Problem), logBold | logErrorBox);
        }
        run.Extraction.Written(sample.Path);
        break;
      }
      case TJournalItem::TKind::Refusal:
        run.Extraction.ReportRefusal(logs, item.First, item.Second);
        break;
    }
  }
  run.ExitStatus = renameFailed ? exitSampleNotWritten : result->Status;
  run.BanksFound += result->Banks;
  return true;
}
