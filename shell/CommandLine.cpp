// The command line: options, the console extraction driver and the usage text.
#include "shell/CommandLine.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "reader/TextFormat.h"
#include "shell/BankOpen.h"
#include "shell/BankReplace.h"
#include "shell/SampleExport.h"
#include "shell/Support.h"
#include "shell/internal/ConsoleRun.h"

namespace {

constexpr uint32_t kHeading = ToneColor(TLogTone::Heading);
constexpr uint32_t kSuccess = ToneColor(TLogTone::Success);
constexpr uint32_t kProblem = ToneColor(TLogTone::Problem);
constexpr uint32_t kHighlight = ToneColor(TLogTone::Highlight);

// More threads than this only cost memory: the files are read and written by one disk.
constexpr unsigned kMaxWorkers = 64;

char OptionLetter(const std::string& argument) {
  const char c = argument[1];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// /S, /V and /D: on when the option stands alone or its third character is "1".
bool SwitchValue(const std::string& argument) {
  return argument.size() == 2 || argument[2] == '1';
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  // Without a name for it, the current folder is still the one meant; never another folder.
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "./";
  std::string folder(buffer.data());
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Restores the flag on every way out of a console extraction.
class TSuspendGuard {
 public:
  explicit TSuspendGuard(THarvaneLogs& logs) : Logs(logs) { Logs.SuspendLogRefresh = true; }
  ~TSuspendGuard() { Logs.SuspendLogRefresh = false; }
  TSuspendGuard(const TSuspendGuard&) = delete;
  TSuspendGuard& operator=(const TSuspendGuard&) = delete;

 private:
  THarvaneLogs& Logs;
};

void ApplyOption(THarvaneApp& app, TCommandLineRun& run, const std::string& argument) {
  THarvaneLogs& logs = app.Logs;
  const bool verbose = app.Settings.VerboseMode;
  switch (OptionLetter(argument)) {
    case '?':
    case 'H':
      logs.AddLogLine(logSoundBank, kUsageLines[0], 0, kSuccess, logBold);
      for (size_t i = 1; i < kUsageLines.size(); ++i)
        logs.AddLogLine(logSoundBank, kUsageLines[i], 1, kSuccess, logPlain);
      break;
    case 'C':
      logs.ConsoleMode = true;
      break;
    case 'V': {
      const bool on = SwitchValue(argument);
      app.Settings.VerboseMode = on;
      app.Reader.Verbose = on;
      if (on) logs.AddLogLine(logSoundBank, "Verbose logging mode has been enabled", 2, kSuccess, logPlain);
      break;
    }
    case 'S':
      run.ScanSubBanks = SwitchValue(argument);
      if (run.ScanSubBanks && verbose)
        logs.AddLogLine(logSoundBank, "Enabled scanning for sub-FSB-files", 2, kSuccess, logPlain);
      break;
    case 'R':
      run.Recurse = SwitchValue(argument);
      if (run.Recurse && verbose)
        logs.AddLogLine(logSoundBank, "Extracting every file below folders", 2, kSuccess, logPlain);
      break;
    case 'D':
      run.Extraction.DecodeToWav = SwitchValue(argument);
      if (run.Extraction.DecodeToWav && verbose)
        logs.AddLogLine(logSoundBank, "Decoding samples to WAV files", 2, kSuccess, logPlain);
      break;
    case 'J': {
      // Worker threads for the files after it; alone, or 0, one for each core. No log line:
      // the logs of a run do not depend on how many threads made them.
      unsigned workers = 0;
      bool valid = argument.size() == 2;
      if (argument.size() > 3 && argument[2] == ':') {
        char* end = nullptr;
        const unsigned long value = std::strtoul(argument.c_str() + 3, &end, 10);
        valid = end != nullptr && *end == '\0' && argument[3] >= '0' && argument[3] <= '9';
        workers = static_cast<unsigned>(std::min<unsigned long>(value, kMaxWorkers));
      }
      if (valid)
        run.Workers = workers;
      else if (verbose)
        logs.AddLogLine(logSoundBank, "Invalid parameter", 2, kProblem, logPlain);
      break;
    }
    case 'O':
      run.OutputFolder = argument.size() > 3 ? argument.substr(3) : std::string();
      if (verbose)
        logs.AddLogLine(logSoundBank, "Output directory: " + run.OutputFolder, 2, kSuccess, logPlain);
      break;
    case 'K':
      // A key for the files named after it; both variants are tried.
      if (argument.size() > 3 && argument[2] == ':') {
        app.Reader.Keys.push_back(KeyFromText(argument.substr(3)));
        if (verbose)
          logs.AddLogLine(logSoundBank, "Encryption key: " + argument.substr(3), 2, kSuccess,
                          logPlain);
      } else if (verbose) {
        logs.AddLogLine(logSoundBank, "Invalid parameter", 2, kProblem, logPlain);
      }
      break;
    case 'L':
      run.LogFileName = argument.size() > 3 ? argument.substr(3) : std::string();
      if (verbose) logs.AddLogLine(logSoundBank, "Log file: " + run.LogFileName, 2, kSuccess, logPlain);
      break;
    case 'I':
      run.ReplacementFolder = argument.size() > 3 ? argument.substr(3) : std::string();
      if (verbose)
        logs.AddLogLine(logSoundBank, "Replacement folder: " + run.ReplacementFolder, 2, kSuccess,
                        logPlain);
      break;
    case 'W':
      run.NewBankFile = argument.size() > 3 ? argument.substr(3) : std::string();
      if (verbose)
        logs.AddLogLine(logSoundBank, "New bank file: " + run.NewBankFile, 2, kSuccess, logPlain);
      break;
    default:
      if (verbose) logs.AddLogLine(logSoundBank, "Invalid parameter", 2, kProblem, logPlain);
      break;
  }
}

// Every regular file below folder as a path relative to it, in name order, each file once:
// links to folders are not followed, and a link to a file counts as that file.
std::vector<std::string> FilesBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    struct stat info {};
    if (::stat(walk->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    found.push_back({walk->path().lexically_relative(folder).string(),
                     {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}});
  }
  // Name order decides which name of a file reached by several is used.
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const auto& [path, identity] : found) {
    if (seen.insert(identity).second) files.push_back(path);
  }
  return files;
}

// The progress line of a console run on standard error while that is a terminal: files done of
// the total, the rate and the time left, and one summary line at the end. Nothing otherwise, and
// never in the logs. The same counts go to a progress hook.
class TConsoleProgress {
 public:
  TConsoleProgress(bool on, const TConsoleHooks& hooks)
      : On_(on), Hooks_(hooks), Start_(std::chrono::steady_clock::now()) {}
  bool On() const { return On_; }
  void Plan(const std::string& file) {
    ++Total_;
    if (On_ || Hooks_.Progress) TotalBytes_ += FileBytes(file);
  }
  void Done(const std::string& file) {
    if (!On_ && !Hooks_.Progress) return;
    ++Done_;
    DoneBytes_ += FileBytes(file);
    if (Hooks_.Progress)
      Hooks_.Progress(TRunProgress{Done_, Total_, DoneBytes_, TotalBytes_, file});
    if (!On_) return;
    const double seconds = Elapsed();
    const double rate = seconds > 0 ? static_cast<double>(DoneBytes_) / seconds : 0;
    const double left =
        rate > 0 ? static_cast<double>(TotalBytes_ - std::min(DoneBytes_, TotalBytes_)) / rate : 0;
    Print(Format("\rHarvane: %zu/%zu files, %.1f MiB/s, %s left   ", Done_, Total_,
                 rate / kMebibyte, Clock(left).c_str()));
  }
  void Finish() {
    if (!On_ || Total_ == 0) return;
    const double seconds = Elapsed();
    Print(Format("\rHarvane: %zu files, %.1f MiB in %.1f s (%.1f MiB/s)          \n", Done_,
                 static_cast<double>(DoneBytes_) / kMebibyte, seconds,
                 seconds > 0 ? static_cast<double>(DoneBytes_) / kMebibyte / seconds : 0.0));
  }
  size_t Total() const { return Total_; }
  size_t DoneCount() const { return Done_; }

 private:
  static constexpr double kMebibyte = 1024.0 * 1024.0;
  static uint64_t FileBytes(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  }
  static std::string Clock(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    return Format("%lld:%02lld", whole / 60, whole % 60);
  }
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
  }
  static void Print(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  bool On_;
  const TConsoleHooks& Hooks_;
  std::chrono::steady_clock::time_point Start_;
  size_t Total_ = 0;
  size_t Done_ = 0;
  uint64_t TotalBytes_ = 0;
  uint64_t DoneBytes_ = 0;
};

// below: the file's path under a folder of /R, whose edits and new file lie at the same place of
// the /I and /W trees.
int ConsoleReplaceFile(THarvaneApp& app, TCommandLineRun& run, const std::string& fileName,
                       const TConsoleHooks& hooks, const std::string& below = std::string(),
                       TClaimedReplacements* claimed = nullptr) {
  TSuspendGuard suspend(app.Logs);
  std::string folder = run.ReplacementFolder;
  std::string newFile = run.NewBankFile;
  if (!below.empty() && !folder.empty() && !newFile.empty()) {
    const size_t slash = below.rfind('/');
    const std::string sub = slash == std::string::npos ? std::string() : below.substr(0, slash + 1);
    if (folder.back() != '/') folder += '/';
    if (newFile.back() != '/') newFile += '/';
    folder += sub;
    CreateFolderPath(newFile + sub);
    newFile += below;
  }
  const int status =
      ReplaceSamplesOfFile(app, run.ScanSubBanks, fileName, folder, newFile, claimed);
  FlushRunLogs(app, run, hooks, true);
  return status;
}

}  // namespace

const std::array<const char*, 12> kUsageLines = {
    "Harvane [/C] [/V[0|1]] [/O:<path>] [/L:<logfile>] [<fsbfile1>] [<fsbfile2>] "
    "[<fsbfile(n)>]",
    "/C        Enables console mode. When enabled, files are extracted and program will "
    "terminate when done.",
    "/V[0|1]        Enables or disables verbose logging mode. When enabled, more information is "
    "detailed in the logs.",
    "/S[0|1]        Toggles scanning for sub-FSB-files. This could take a while for large files. "
    "Only works in console mode.",
    "/O:path        Sets the output path of the extracted files. If not set, current folder is "
    "used.",
    "/L:logfile        Writes a log file of the \"Sound Bank\" and \"Extraction\" logs.",
    "/D[0|1]        Decodes every sample the built-in decoders can decode to a PCM WAV file. "
    "Only works in console mode.",
    "/K:key        Decrypts encrypted banks named after it with this key (may be repeated; "
    "\\xNN stands for a byte).",
    "/R[0|1]        Extracts every file below the folders named after it, into the same folders "
    "below the output path. Only works in console mode.",
    "/J[:n]        Extracts the files named after it on n worker threads (all cores when n is "
    "0 or not given, the default); the files written and the log are the same for every n.",
    "/I:folder        Replaces every sample whose extracted file name stands in this folder with "
    "that file's audio. Needs /W; only works in console mode.",
    "/W:file        Writes the bank with the replaced samples to this file.",
};

const std::array<const char*, 2> kExitCodeLines = {
    "Exit codes of /C: 0 all written, 2 file not found, 11 file not readable, 13 a sample was not "
    "written,",
    "14 no bank could be read in the file. The last file named decides.",
};

bool IsOptionArgument(const std::string& argument) {
  if (argument.size() < 2) return false;
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  // Absolute paths start with "/" too: an existing path, or a "/" before the first ":"
  // ("/tmp/a.fsb", but not "/O:/tmp/out"), makes the argument a file name.
  if (IsFile(argument) || IsFolder(argument)) return false;
  const std::string head = argument.substr(0, argument.find(':'));
  return head.find('/', 1) == std::string::npos;
}

bool HasConsoleOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (IsOptionArgument(argument) && OptionLetter(argument) == 'C') return true;
  return false;
}

namespace {

// True when an /L option with a file name stands among the arguments.
bool HasLogFileOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (IsOptionArgument(argument) && OptionLetter(argument) == 'L' && argument.size() > 3)
      return true;
  return false;
}

}  // namespace

bool THeadlessHost::OpenBank(const std::string& path) {
  TSuspendGuard suspend(App.Logs);
  const bool opened = OpenBankFile(App, path);
  if (!opened) LogNotABank(App, App.Reader.FileId(), logBold | logWarningBox);
  return opened;
}

const std::string& ResolvedOutputFolder(TCommandLineRun& run) {
  if (run.OutputFolder.empty()) run.OutputFolder = CurrentFolder();
  return run.OutputFolder;
}

void FlushRunLogs(THarvaneApp& app, const TCommandLineRun& run, const TConsoleHooks& hooks,
                  bool withExtraction) {
  THarvaneLogs& logs = app.Logs;
  if (hooks.FlushLogs) {
    hooks.FlushLogs(logs, withExtraction);
    return;
  }
  if (run.LogFileName.empty()) return;
  logs.AppendLogToFile(logSoundBank, run.LogFileName);
  logs.ClearLog(logSoundBank);
  if (!withExtraction) return;
  logs.AppendLogToFile(logExtraction, run.LogFileName);
  logs.ClearLog(logExtraction);
}

void ConsoleExtractFile(THarvaneApp& app, TCommandLineRun& run, const std::string& fileName,
                        const std::string& subFolder, const TConsoleHooks& hooks) {
  if (hooks.Cancelled()) return;
  THarvaneLogs& logs = app.Logs;
  TBankReader& reader = app.Reader;
  if (!reader.OpenFile(fileName)) {
    run.ExitStatus = exitFileNotReadable;
    logs.AddLogLine(logSoundBank, "Failed to open file  @  " + fileName, 0, kProblem, logBold);
    return;
  }
  logs.AddLogLine(logSoundBank, "Opened file  @  " + fileName, 0, kHeading, logBold);

  // The folder is made when the first sample is written there: a file without samples leaves
  // no empty folder behind.
  std::string outputFolder = ResolvedOutputFolder(run);
  if (!subFolder.empty()) {
    if (outputFolder.back() != '/') outputFolder += '/';
    outputFolder += subFolder;
  }

  // A scan through a large file stops as soon as the run is cancelled.
  reader.OnScanProgress = [&hooks](int64_t, const uint8_t*, int32_t) { return !hooks.Cancelled(); };
  TSuspendGuard suspend(logs);
  // The reader starts at the bank of the file: its first byte, or a Studio bank's sound data.
  int64_t position = reader.Offset();
  bool anyBank = false;
  for (;;) {
    reader.SetOffset(position);
    const bool loaded = position == 0 ? reader.Load() : LoadBankAt(app, position);
    if (loaded)
      anyBank = true;
    else
      logs.AddLogLine(logSoundBank, "Failed to load any samples from offset " + OffsetText(position),
                      1, kProblem, logPlain);
    const int32_t count = static_cast<int32_t>(reader.Samples().size());
    for (int32_t index = 0; index < count && !hooks.Cancelled(); ++index)
      if (ExtractSampleToFolder(app, index, outputFolder, &run.Extraction).empty())
        run.ExitStatus = exitSampleNotWritten;
    FlushRunLogs(app, run, hooks, true);
    if (!run.ScanSubBanks || hooks.Cancelled()) break;
    position = FindLoadableHeader(app, position + 1, -1);
    if (position < 0) {
      FlushRunLogs(app, run, hooks, false);  // the headers passed over on the way
      break;
    }
  }
  reader.OnScanProgress = nullptr;
  // A file that holds no bank at all is not a run in which every sample was written; a Studio
  // bank whose sound data lies in another file is read as it should be.
  const bool soundElsewhere = reader.StudioSound().Status == TStudioBankStatus::NoSoundData;
  if (!anyBank && !soundElsewhere && run.ExitStatus == exitAllWritten)
    run.ExitStatus = exitNoBank;
}

namespace {

// The files a pass will extract, each with the options in force for it, found by applying the
// options to a scratch copy of the program's state; the files below folder arguments of /R are
// walked on the way (walked) and counted for the progress line.
std::vector<TFileJob> PlanConsoleFiles(const THarvaneApp& app,
                                       const std::vector<std::string>& arguments, bool flushes,
                                       std::vector<std::vector<std::string>>& walked,
                                       TConsoleProgress& progress) {
  THarvaneApp scratch;
  scratch.Settings = app.Settings;
  scratch.Reader.Verbose = app.Reader.Verbose;
  scratch.Reader.Keys = app.Reader.Keys;
  scratch.Reader.RecoverKeys = app.Reader.RecoverKeys;
  scratch.Logs.ConsoleMode = app.Logs.ConsoleMode;
  scratch.Logs.KeepNoLines = true;
  TCommandLineRun run;
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxWorkers));
  std::vector<TFileJob> jobs;
  bool replaces = false;
  auto add = [&](size_t argument, size_t walkedIndex, const std::string& path,
                 const std::string& subFolder) {
    TFileJob job;
    job.Argument = argument;
    job.Walked = walkedIndex;
    job.Path = path;
    job.SubFolder = subFolder;
    job.Settings = scratch.Settings;
    job.Verbose = scratch.Reader.Verbose;
    job.RecoverKeys = scratch.Reader.RecoverKeys;
    job.Keys = scratch.Reader.Keys;
    job.OutputFolder = ResolvedOutputFolder(run);
    job.LogFileName = run.LogFileName;
    job.ScanSubBanks = run.ScanSubBanks;
    job.DecodeToWav = run.Extraction.DecodeToWav;
    job.Workers = run.Workers == 0 ? cores : run.Workers;
    job.Flushes = flushes || !run.LogFileName.empty();
    jobs.push_back(std::move(job));
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsOptionArgument(argument)) {
      ApplyOption(scratch, run, argument);
      // A bank written by /W may be read by a file after it: such a run keeps to one thread.
      if (!run.ReplacementFolder.empty() || !run.NewBankFile.empty()) replaces = true;
      continue;
    }
    if (run.Recurse && IsFolder(argument)) {
      std::string folder = argument;
      if (folder.back() != '/') folder += '/';
      walked[i] = FilesBelow(folder);
      for (size_t k = 0; k < walked[i].size(); ++k) {
        const std::string& file = walked[i][k];
        progress.Plan(folder + file);
        const size_t slash = file.rfind('/');
        if (scratch.Logs.ConsoleMode)
          add(i, k, folder + file,
              slash == std::string::npos ? std::string() : file.substr(0, slash + 1));
      }
    } else if (IsFile(argument)) {
      progress.Plan(argument);
      if (scratch.Logs.ConsoleMode && run.ReplacementFolder.empty() && run.NewBankFile.empty())
        add(i, 0, argument, std::string());
    }
  }
  if (replaces) jobs.clear();
  return jobs;
}

// The folders that hold path, itself included when it is one, up to the root. Files of one
// folder share them, so a plain file (no link) adds its folder as named once; a link is
// resolved to where its bytes are.
void AddFoldersAbove(const std::string& path, bool plainFile,
                     std::set<std::pair<uint64_t, uint64_t>>& folders,
                     std::set<std::string>& seen) {
  std::string resolve = path;
  if (plainFile) {
    resolve = std::filesystem::path(path).parent_path().string();
    if (resolve.empty()) resolve = ".";
    if (!seen.insert("\n" + resolve).second) return;
  }
  std::error_code error;
  std::filesystem::path at = std::filesystem::weakly_canonical(resolve, error);
  if (error) return;
  for (;;) {
    if (!seen.insert(at.string()).second) return;
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      folders.insert({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)});
    if (!at.has_parent_path() || at.parent_path() == at) return;
    at = at.parent_path();
  }
}

// Files extracted ahead would be read before the pass writes what it writes before them when
// an input file lies in an output folder (or is the log file): such a pass runs on one thread.
bool ExtractableAhead(const std::vector<TFileJob>& jobs) {
  std::set<std::pair<uint64_t, uint64_t>> inputFolders;
  std::set<std::string> seen;
  std::set<std::pair<uint64_t, uint64_t>> inputFiles;
  for (const TFileJob& job : jobs) {
    struct stat link {};
    const bool plain = ::lstat(job.Path.c_str(), &link) == 0 && S_ISREG(link.st_mode);
    AddFoldersAbove(job.Path, plain, inputFolders, seen);
    if (plain)
      inputFiles.insert({static_cast<uint64_t>(link.st_dev), static_cast<uint64_t>(link.st_ino)});
    else if (const auto identity = IdentityOfPath(job.Path))
      inputFiles.insert({identity->Device, identity->Inode});
  }
  std::set<std::string> checked;
  for (const TFileJob& job : jobs) {
    if (checked.insert(job.OutputFolder).second) {
      if (const auto identity = IdentityOfPath(job.OutputFolder);
          identity && inputFolders.contains({identity->Device, identity->Inode}))
        return false;
    }
    if (!job.LogFileName.empty() && checked.insert("\n" + job.LogFileName).second) {
      if (const auto identity = IdentityOfPath(job.LogFileName);
          identity && inputFiles.contains({identity->Device, identity->Inode}))
        return false;
    }
  }
  return true;
}

}  // namespace

int ProcessCommandLine(THarvaneApp& app, const std::vector<std::string>& arguments,
                       ICommandLineHost& host) {
  return RunCommandLine(app, arguments, host, TConsoleHooks{}, nullptr);
}

int ProcessCommandLine(THarvaneApp& app, const std::vector<std::string>& arguments,
                       ICommandLineHost& host, const std::atomic<bool>* stop) {
  TConsoleHooks hooks;
  hooks.Cancel = stop;
  return RunCommandLine(app, arguments, host, hooks, nullptr);
}

int RunCommandLine(THarvaneApp& app, const std::vector<std::string>& arguments,
                   ICommandLineHost& host, const TConsoleHooks& hooks, TCommandLineRun* result) {
  THarvaneLogs& logs = app.Logs;
  TCommandLineRun localRun;
  TCommandLineRun& run = result != nullptr ? *result : localRun;
  const bool console = HasConsoleOption(arguments);
  // A console run shows its lines to nobody but a log file: without one they are not kept, so a
  // hostile file cannot fill memory with them.
  if (console && !HasLogFileOption(arguments) && !hooks.FlushLogs) logs.KeepNoLines = true;
  if (app.Settings.VerboseMode && !arguments.empty())
    logs.AddLogLine(logSoundBank,
                    Format("Command Line Parameters (%d)", static_cast<int>(arguments.size())), 0,
                    kHeading, logBold);

  // The files of the run are counted first for the progress line: the file arguments and, once
  // /R is on, the files below folder arguments. Those of /J with more than one worker are handed
  // to the workers at once.
  TConsoleProgress progress(console && hooks.TerminalProgress && ::isatty(STDERR_FILENO) == 1,
                            hooks);
  std::vector<std::vector<std::string>> walked(arguments.size());
  std::unique_ptr<TParallelExtraction> ahead;
  if (console) {
    std::vector<TFileJob> jobs =
        PlanConsoleFiles(app, arguments, static_cast<bool>(hooks.FlushLogs), walked, progress);
    std::erase_if(jobs, [](const TFileJob& job) { return job.Workers < 2; });
    unsigned workers = 0;
    for (const TFileJob& job : jobs) workers = std::max(workers, job.Workers);
    if (jobs.size() > 1 && ExtractableAhead(jobs))
      ahead = std::make_unique<TParallelExtraction>(app, std::move(jobs), workers,
                                                    !logs.KeepNoLines, hooks.Cancel);
  }
  auto extract = [&](size_t argument, size_t walkedIndex, const std::string& file,
                     const std::string& subFolder) {
    if (ahead == nullptr || !ahead->Commit(argument, walkedIndex, app, run, hooks))
      ConsoleExtractFile(app, run, file, subFolder, hooks);
    if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
    progress.Done(file);
  };

  for (size_t i = 0; i < arguments.size() && !hooks.Cancelled(); ++i) {
    const std::string& argument = arguments[i];
    if (app.Settings.VerboseMode)
      logs.AddLogLine(logSoundBank,
                      Format("Parameter %.2d:  %s", static_cast<int>(i + 1), argument.c_str()), 1,
                      kHighlight, logPlain);
    if (IsOptionArgument(argument)) {
      ApplyOption(app, run, argument);
      continue;
    }
    run.ExitStatus = exitAllWritten;
    if (logs.ConsoleMode && run.Recurse && IsFolder(argument)) {
      // Each file below the folder is handled like a file argument.
      std::string folder = argument;
      if (folder.back() != '/') folder += '/';
      TClaimedReplacements claimed;
      const bool replacing = !run.ReplacementFolder.empty() || !run.NewBankFile.empty();
      if (replacing && !run.ReplacementFolder.empty() && !IsFolder(run.ReplacementFolder)) {
        // As for a single bank: no bank is written anew without the edits it was meant to take.
        std::string edits = run.ReplacementFolder;
        if (edits.back() != '/') edits += '/';
        logs.AddLogLine(logExtraction, "The folder of replacements could not be found  ->  " + edits,
                        0, kProblem, logBold);
        run.ExitStatus = exitSampleNotWritten;
        ++run.FilesFailed;
        FlushRunLogs(app, run, hooks, true);
        continue;
      }
      for (size_t k = 0; k < walked[i].size() && !hooks.Cancelled(); ++k) {
        const std::string& file = walked[i][k];
        run.ExitStatus = exitAllWritten;
        const size_t slash = file.rfind('/');
        if (!replacing) {
          extract(i, k, folder + file,
                  slash == std::string::npos ? std::string() : file.substr(0, slash + 1));
          continue;
        }
        run.ExitStatus = ConsoleReplaceFile(app, run, folder + file, hooks, file, &claimed);
        if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
        progress.Done(folder + file);
      }
      // Edited files that no bank of their folder took, and folders of edits the tree lacks.
      if (replacing) LogUnclaimedReplacements(app, claimed, run.ReplacementFolder, folder);
      if (!run.LogFileName.empty()) {
        logs.AppendLogToFile(logExtraction, run.LogFileName);
        logs.ClearLog(logExtraction);
      }
      continue;
    }
    if (!IsFile(argument)) {
      run.ExitStatus = exitFileNotFound;
      logs.AddLogLine(logSoundBank, "File could not be found  @  " + argument, 0, kProblem, logBold);
    } else if (!logs.ConsoleMode) {
      if (!host.OpenBank(argument))
        logs.AddLogLine(logSoundBank, "Failed to open file  @  " + argument, 0, kProblem, logBold);
    }
    FlushRunLogs(app, run, hooks, false);
    if (logs.ConsoleMode && run.ExitStatus == exitAllWritten &&
        (!run.ReplacementFolder.empty() || !run.NewBankFile.empty())) {
      run.ExitStatus = ConsoleReplaceFile(app, run, argument, hooks);
      if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
      progress.Done(argument);
    } else if (logs.ConsoleMode && run.ExitStatus == exitAllWritten) {
      extract(i, 0, argument, std::string());
    }
  }
  ahead.reset();
  if (logs.ConsoleMode) progress.Finish();

  if (!logs.ConsoleMode && app.Reader.FileName().empty()) host.ShowIdleWindow();
  return run.ExitStatus;
}

namespace {

// "name (k).ext" beside path for k = 2, 3, ...: the first that taken does not hold, and its k.
template <typename TTaken>
std::string TaggedPath(const std::string& path, const TTaken& taken, int& tag) {
  const size_t nameStart = path.rfind('/') + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int k = 2;; ++k) {
    std::string candidate = Format("%s (%d)%s", stem.c_str(), k, extension.c_str());
    if (taken(candidate)) continue;
    tag = k;
    return candidate;
  }
}

}  // namespace

std::string TExtractionRun::UnwrittenPath(const std::string& path, THarvaneLogs& logs,
                                          bool verbose) const {
  if (Journal != nullptr) {
    // The final name depends on what the files before this one wrote: a temporary name in the
    // same folder stands in for it until the run commits this file.
    const uint64_t number = Journal->NextName++;
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Name;
    item.Number = number;
    item.First = path;
    item.Second = Journal->TemporaryPrefix() + std::to_string(number) + ".part";
    Journal->Items.push_back(item);
    return item.Second;
  }
  if (!Paths_.contains(path)) return path;
  int tag = 0;
  std::string tagged = TaggedPath(
      path, [this](const std::string& candidate) { return Paths_.contains(candidate); }, tag);
  if (verbose)
    logs.AddLogLine(logExtraction,
                    Format("This run has already written a file of that name; extracted "
                           "filename has been tagged (%d) to avoid overwriting it",
                           tag),
                    0, ToneColor(TLogTone::Notice), logPlain);
  return tagged;
}

std::string TExtractionRun::PlannedPath(const std::string& path,
                                        const std::unordered_set<std::string>& also) const {
  auto taken = [&](const std::string& candidate) {
    return Paths_.contains(candidate) || also.contains(candidate);
  };
  if (!taken(path)) return path;
  int tag = 0;
  return TaggedPath(path, taken, tag);
}

void TExtractionRun::Written(const std::string& path) {
  if (Journal != nullptr) {
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Written;
    item.First = path;
    Journal->Items.push_back(std::move(item));
    return;
  }
  Paths_.insert(path);
}

void TExtractionRun::ReportRefusal(THarvaneLogs& logs, const std::string& folder,
                                   const std::string& reason) {
  if (Journal != nullptr) {
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Refusal;
    item.First = folder;
    item.Second = reason;
    Journal->Items.push_back(std::move(item));
    return;
  }
  if (!FirstRefusal(folder)) return;
  logs.AddLogLine(logExtraction,
                  Format("Refused to extract into the folder  ->  %s  (%s)", folder.c_str(),
                         reason.c_str()),
                  0, ToneColor(TLogTone::Problem), logBold | logErrorBox);
}

namespace {

void ExtractionLine(THarvaneApp& app, const std::string& text, int32_t indent, TLogTone tone,
                    uint32_t flags) {
  app.Logs.AddLogLine(logExtraction, text, indent, ToneColor(tone), flags);
}

// The path a sample's file of the given extension gets (codec's when empty) in target.
std::string SamplePath(THarvaneApp& app, int32_t index, const std::string& target,
                       TExtractionRun* run, const std::string& extension = std::string()) {
  const std::string name =
      app.Reader.SampleFileName(index, app.Settings.AddFileExtension, extension);
  if (name.empty()) return std::string();
  std::string path = target + name;
  if (run != nullptr) path = run->UnwrittenPath(path, app.Logs, app.Reader.Verbose);
  return path;
}

// The decoding library's view of the loaded bank, else null with the reason.
const TSoundBank* DecodedBank(THarvaneApp& app, std::string& why) {
  return app.DecodedBanks.Bank(app.Reader.FileName(), static_cast<uint64_t>(app.Reader.Offset()),
                               why, app.Reader.Key());
}

// Decodes a sample to a WAV file. Returns true when it took care of the sample (path then holds
// the file written, or is empty after a failure); false when the sample cannot be decoded and
// should be copied as stored instead.
bool ExtractDecoded(THarvaneApp& app, int32_t index, const std::string& target,
                    TExtractionRun* run, std::string& path) {
  std::string why;
  TStartedDecode decode;
  const TSoundBank* bank = DecodedBank(app, why);
  if (bank == nullptr || !StartDecode(*bank, static_cast<size_t>(index), decode, why)) {
    ExtractionLine(app, Format("Sample cannot be decoded (%s); extracting the stored data instead",
                               why.c_str()),
                   0, TLogTone::Notice, logPlain);
    return false;
  }
  path = SamplePath(app, index, target, run, ".wav");
  if (path.empty()) return true;
  const TExportResult result = WriteDecodedWave(decode, path, app.Reader.BankIdentity());
  if (result.Status != TExportStatus::Written) {
    ExtractionLine(app, Format("Failed to decode the sample  ->  %s  (%s)", path.c_str(),
                               result.Reason.c_str()),
                   0, TLogTone::Problem, logBold | logErrorBox);
    // A partly written file is still this run's: nothing later may overwrite it.
    if (run != nullptr && result.Bytes > 0) run->Written(path);
    path.clear();
    return true;
  }
  ExtractionLine(app, Format("File successfully decoded  ->  %s  (%s bytes)", path.c_str(),
                             FormatThousands(static_cast<int64_t>(result.Bytes)).c_str()),
                 0, TLogTone::Heading, logBold);
  if (run != nullptr) run->Written(path);
  return true;
}

// Rebuilds an FSB5 Vorbis sample as an Ogg Vorbis file at path. True when it took care of the
// sample (path emptied after a failure); false when the stored packets should be copied there.
bool ExtractRebuiltOgg(THarvaneApp& app, int32_t index, TExtractionRun* run, std::string& path) {
  std::string why;
  const TSoundBank* bank = DecodedBank(app, why);
  TExportResult result;
  if (bank != nullptr) {
    const TFsbSample& sample = app.Reader.Samples()[static_cast<size_t>(index)];
    result = RebuildOggFile(*bank, static_cast<size_t>(index), sample.NameText(), path,
                            app.Reader.BankIdentity());
    why = result.Reason;
  }
  if (bank == nullptr || result.Status == TExportStatus::NotPossible) {
    ExtractionLine(app, Format("Ogg Vorbis stream cannot be rebuilt (%s); extracting the stored "
                               "packets instead",
                               why.c_str()),
                   0, TLogTone::Notice, logPlain);
    return false;
  }
  if (result.Status == TExportStatus::Failed) {
    ExtractionLine(app, Format("Failed to rebuild the Ogg Vorbis stream  ->  %s  (%s)",
                               path.c_str(), result.Reason.c_str()),
                   0, TLogTone::Problem, logBold | logErrorBox);
    if (run != nullptr && result.Bytes > 0) run->Written(path);
    path.clear();
    return true;
  }
  ExtractionLine(app, Format("File successfully rebuilt as Ogg Vorbis  ->  %s  (%s bytes)",
                             path.c_str(),
                             FormatThousands(static_cast<int64_t>(result.Bytes)).c_str()),
                 0, TLogTone::Heading, logBold);
  if (!result.Reason.empty())
    ExtractionLine(app, result.Reason, 1, TLogTone::Notice, logPlain);
  if (run != nullptr) run->Written(path);
  return true;
}

constexpr const char* kNotPrivate = "the folder is not a private folder of this user";

// The output folder of a worker's sample: the refusal the pass will meet there, foreseen; false
// when the worker leaves the file to the pass (journal.Abandoned).
bool PlanWorkerFolder(const THarvaneApp& app, TExtractionJournal& journal,
                      const std::string& target, std::string& refusal) {
  if (journal.Abandoned) return false;
  if (!journal.FolderPlanned || journal.PlannedFolder != target) {
    bool usable = true;
    std::string foreseen = ForeseenFolderRefusal(app, target, journal.StagingDevice, usable);
    if (!usable) {
      journal.Abandoned = true;
      return false;
    }
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Folder;
    item.First = target;
    item.Second = foreseen;
    journal.Items.push_back(std::move(item));
    journal.FolderPlanned = true;
    journal.PlannedFolder = target;
    journal.PlannedRefusal = std::move(foreseen);
  }
  refusal = journal.PlannedRefusal;
  return true;
}

}  // namespace

std::string PrepareOutputFolder(THarvaneApp& app, const std::string& target) {
  if (!app.PrivateExtractionFolder.empty() && target == app.PrivateExtractionFolder) {
    if (MakePrivateFolder(target)) return std::string();
    return kNotPrivate;
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return FolderRefusal(info);
  // The whole path, not only its last level, so that a new nested output folder works; a
  // folder that cannot be made leaves the reader to fail on the file and report it.
  CreateFolderPath(target);
  return FolderRefusal(target);
}

std::string ForeseenFolderRefusal(const THarvaneApp& app, const std::string& target,
                                  uint64_t device, bool& usable) {
  usable = true;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    // A missing folder is made by this user, who may write into it; anything else in the way
    // (a file where a folder should be, a folder that cannot be searched) is the pass's to meet.
    usable = errno == ENOENT;
    return std::string();
  }
  if (!S_ISDIR(info.st_mode) || static_cast<uint64_t>(info.st_dev) != device) {
    usable = false;
    return std::string();
  }
  if (!app.PrivateExtractionFolder.empty() && target == app.PrivateExtractionFolder)
    return IsPrivateFolder(target) ? std::string() : kNotPrivate;
  return FolderRefusal(target);
}

std::string ExtractSampleToFolder(THarvaneApp& app, int32_t index, const std::string& folder,
                                  TExtractionRun* run) {
  std::string target = folder.empty() ? app.Settings.ExtractionPath : folder;
  if (!target.empty() && target.back() != '/') target += '/';
  if (!target.empty()) {
    // A worker of a console run makes no folder: the pass makes it when it puts the file there.
    std::string refusal;
    if (run == nullptr || run->Journal == nullptr)
      refusal = PrepareOutputFolder(app, target);
    else if (!PlanWorkerFolder(app, *run->Journal, target, refusal))
      return std::string();
    if (!refusal.empty()) {
      if (run != nullptr)
        run->ReportRefusal(app.Logs, target, refusal);
      else
        ExtractionLine(app, Format("Refused to extract into the folder  ->  %s  (%s)",
                                   target.c_str(), refusal.c_str()),
                       0, TLogTone::Problem, logBold | logErrorBox);
      return std::string();
    }
  }
  if (index < 0 || static_cast<size_t>(index) >= app.Reader.Samples().size()) return std::string();

  const bool decode = app.Settings.DecodeToWav || (run != nullptr && run->DecodeToWav);
  std::string path;
  if (decode && ExtractDecoded(app, index, target, run, path)) return path;

  path = SamplePath(app, index, target, run);
  if (path.empty()) return std::string();
  const TFsbSample& sample = app.Reader.Samples()[static_cast<size_t>(index)];
  if (!decode && app.Settings.RebuildOgg && sample.Format == fmtVorbis &&
      ExtractRebuiltOgg(app, index, run, path))
    return path;
  if (!app.Reader.ExtractSample(index, path, app.Settings.AddWaveHeader,
                                app.Settings.MP3FrameVerification))
    return std::string();
  if (run != nullptr) run->Written(path);
  return path;
}
