// The command line: options, the console extraction driver and the usage text.
#include "shell/CommandLine.h"

#include <fcntl.h>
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

#include "format/FileNames.h"
#include "reader/FolderListing.h"
#include "reader/OutputTree.h"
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

void WriteToStandardError(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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

// echo: the option's lines are logged in verbose mode.
void ApplyOption(TSettings& settings, THarvaneLogs& logs, TCommandLineRun& run,
                 const std::string& argument, bool echo) {
  const bool verbose = echo && settings.VerboseMode;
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
      settings.VerboseMode = on;
      if (on && echo)
        logs.AddLogLine(logSoundBank, "Verbose logging mode has been enabled", 2, kSuccess,
                        logPlain);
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
      run.DecodeToWav = SwitchValue(argument);
      if (run.DecodeToWav && verbose)
        logs.AddLogLine(logSoundBank, "Decoding samples to WAV files", 2, kSuccess, logPlain);
      break;
    case 'N':
      settings.NameByEvent = SwitchValue(argument);
      if (settings.NameByEvent && verbose)
        logs.AddLogLine(logSoundBank, "Naming extracted files by event", 2, kSuccess, logPlain);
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
        settings.Keys.push_back(KeyFromText(argument.substr(3)));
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
    case 'F':
      run.ForceLarge = SwitchValue(argument);
      if (run.ForceLarge && verbose)
        logs.AddLogLine(logSoundBank, "Replacing samples whatever their new size", 2, kSuccess,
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
// links to folders are not followed, and a link to a file counts as that file. Their identities
// and sizes go to the vectors given, in the same order.
std::vector<std::string> FilesBelow(const std::string& folder,
                                    std::vector<TFileIdentity>* identities = nullptr,
                                    std::vector<uint64_t>* sizes = nullptr) {
  std::vector<std::string> files;
  if (folder.empty()) return files;
  TFolderListing listing;
  listing.Depth = TFolderListing::kUnbounded;
  // Name order decides which name of a file reached by several is used.
  std::unordered_set<TFileIdentity, TOutputScope::THash> seen;
  for (TFolderEntry& file : ListFolder(folder, listing)) {
    const TFileIdentity identity = IdentityOf(file.Info);
    if (!seen.insert(identity).second) continue;
    files.push_back(std::move(file.Name));
    if (identities != nullptr) identities->push_back(identity);
    if (sizes != nullptr) sizes->push_back(static_cast<uint64_t>(file.Info.st_size));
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
  // Shows the progress line from now on (or not).
  void Show(bool on) { On_ = on; }
  void Plan(uint64_t bytes) {
    ++Total_;
    TotalBytes_ += bytes;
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
  static void Print(const std::string& text) { WriteToStandardError(text); }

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
int ConsoleReplaceFile(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                       TCommandLineRun& run, const std::string& fileName,
                       const TConsoleHooks& hooks, const std::string& below = std::string(),
                       TClaimedReplacements* claimed = nullptr) {
  TSuspendGuard suspend(logs);
  std::string folder = run.ReplacementFolder;
  std::string newFile = run.NewBankFile;
  if (!below.empty() && !folder.empty() && !newFile.empty()) {
    const size_t slash = below.rfind('/');
    const std::string sub = slash == std::string::npos ? std::string() : below.substr(0, slash + 1);
    if (folder.back() != '/') folder += '/';
    if (newFile.back() != '/') newFile += '/';
    folder += sub;
    // Made level by level below the /W folder, never through a link planted in that tree.
    OpenOutputFolderOnce(newFile + sub, true);
    newFile += below;
  }
  const int status =
      ReplaceSamplesOfFile(bank, settings, logs, run.ScanSubBanks, fileName, folder, newFile,
                           claimed, TReplaceOptions{run.ForceLarge, hooks.Cancel});
  FlushRunLogs(logs, run, hooks, true);
  return status;
}

}  // namespace

const std::array<const char*, 14> kUsageLines = {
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
    "/F[0|1]        Takes new samples larger than 16 times the ones they replace or than 256 MiB "
    "(as 16-bit audio), which are refused without it.",
    "/N[0|1]        Names the files of a Studio project's samples by event: <event path>/<sample "
    "name>, the event's folders below the output path (with /I, edits are found there too).",
};

const std::array<const char*, 4> kExitCodeLines = {
    "Exit codes of /C: 0 all written, 2 file not found, 11 file not readable, 13 a sample was not "
    "written,",
    "14 no bank could be read in the file. The last file named decides.",
    "A folder of /R counts as one file: 13 when any file below it failed or any sample was not",
    "written, 14 only when no file below it held a bank.",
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

bool THeadlessHost::OpenBank(const std::string& path) {
  TSuspendGuard suspend(Logs);
  const bool opened = OpenBankFile(Reader, Logs, path);
  if (!opened) LogNotABank(Logs, Reader.FileId(), logBold | logWarningBox);
  return opened;
}

const std::string& ResolvedOutputFolder(TCommandLineRun& run) {
  if (run.OutputFolder.empty()) run.OutputFolder = CurrentFolder();
  return run.OutputFolder;
}

void FlushRunLogs(THarvaneLogs& logs, const TCommandLineRun& run, const TConsoleHooks& hooks,
                  bool withExtraction) {
  if (hooks.FlushLogs) {
    hooks.FlushLogs(logs, withExtraction);
    return;
  }
  if (run.LogFileName.empty()) return;
  logs.AppendLogToFile(logSoundBank, run.LogFileName);
  logs.ClearLog(logSoundBank);
  // A file that wrote nothing (most files of a game's folder) has nothing to append.
  if (!withExtraction || logs.Lines(logExtraction).empty()) return;
  logs.AppendLogToFile(logExtraction, run.LogFileName);
  logs.ClearLog(logExtraction);
}

void ConsoleExtractFile(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                        TCommandLineRun& run, const std::string& fileName,
                        const std::string& subFolder, const TConsoleHooks& hooks) {
  if (hooks.Cancelled()) return;
  TBankReader& reader = bank.Reader;
  if (!reader.OpenFile(fileName)) {
    run.ExitStatus = exitFileNotReadable;
    logs.AddLogLine(logSoundBank, "Failed to open file  @  " + fileName, 0, kProblem, logBold);
    return;
  }
  logs.AddLogLine(logSoundBank, "Opened file  @  " + fileName, 0, kHeading, logBold);
  const uint64_t headersBefore = reader.HeadersRead();

  // The folder is made when the first sample is written there: a file without samples leaves
  // no empty folder behind.
  std::string outputFolder = ResolvedOutputFolder(run);
  if (!subFolder.empty()) {
    if (outputFolder.back() != '/') outputFolder += '/';
    outputFolder += subFolder;
  }

  // A scan through a large file stops as soon as the run is cancelled.
  reader.OnScanProgress = [&hooks](int64_t, const uint8_t*, int32_t) { return !hooks.Cancelled(); };
  // The samples are decoded as /D says for this file.
  run.Extraction.DecodeToWav = run.DecodeToWav;
  TSuspendGuard suspend(logs);
  // The reader starts at the bank of the file: its first byte, or a Studio bank's sound data.
  int64_t position = reader.Offset();
  bool anyBank = false;
  for (;;) {
    reader.SetOffset(position);
    const bool loaded = position == 0 ? reader.Load() : LoadBankAt(reader, logs, position);
    if (loaded)
      anyBank = true;
    else
      logs.AddLogLine(logSoundBank, "Failed to load any samples from offset " + OffsetText(position),
                      1, kProblem, logPlain);
    const int32_t count = static_cast<int32_t>(reader.Samples().size());
    for (int32_t index = 0; index < count && !hooks.Cancelled(); ++index)
      if (ExtractSampleToFolder(bank, settings, logs, index, outputFolder, &run.Extraction).empty())
        run.ExitStatus = exitSampleNotWritten;
    FlushRunLogs(logs, run, hooks, true);
    if (!run.ScanSubBanks || hooks.Cancelled()) break;
    position = FindLoadableHeader(reader, logs, position + 1, -1);
    if (position < 0) {
      FlushRunLogs(logs, run, hooks, false);  // the headers passed over on the way
      break;
    }
  }
  reader.OnScanProgress = nullptr;
  run.BanksFound += reader.HeadersRead() - headersBefore;
  // A file that holds no bank at all is not a run in which every sample was written; a Studio
  // bank whose sound data lies in another file is read as it should be.
  const bool soundElsewhere = reader.StudioSound().Status == TStudioBankStatus::NoSoundData;
  if (!anyBank && !soundElsewhere && run.ExitStatus == exitAllWritten)
    run.ExitStatus = exitNoBank;
}

namespace {

// What a console run reads and where it writes, gathered before anything is written.
struct TRunSurvey {
  std::set<std::string> OutputRoots;  // /O of the files extracted
  std::set<std::string> LogFiles;     // /L
  std::set<std::string> NewBanks;     // /W of a bank named alone
  std::set<std::string> NewTrees;     // /W of a folder of /R
  std::set<std::string> EditFolders;  // /I
  std::set<std::string> InputPaths;   // file arguments, absolute and clean
  std::vector<TFileIdentity> InputFiles;
  std::vector<TFileIdentity> InputFolders;
};

// One argument of the command line as the plan saw it.
struct TRunStep {
  size_t Argument = 0;
  bool IsOption = false;
  bool IsTree = false;  // a folder walked by /R in console mode
  bool IsFile = false;  // an existing file
  // Logged when the run reaches the argument: its echo in verbose mode, an option's own lines.
  std::vector<std::pair<uint8_t, TLogEntry>> Lines;
  std::shared_ptr<const TFileOptions> Options;  // files and folders: the options in force
  std::vector<std::string> Walked;              // a tree: its files, relative to it
};

// The command line read once: every argument with the options in force for it, the files the
// workers may extract ahead, and what the run reads and writes. Nothing of it changes while the
// run goes.
struct TRunPlan {
  bool Console = false;  // /C stands among the arguments
  bool LogFile = false;  // an /L with a file name stands among them
  std::vector<std::pair<uint8_t, TLogEntry>> Heading;
  std::vector<TRunStep> Steps;
  std::shared_ptr<const TFileOptions> Final;  // in force after the last argument
  std::vector<TFileJob> Jobs;
  TRunSurvey Survey;
};

// Applies the options to a scratch copy of the program's state, argument by argument, keeping
// the lines they log; walks the folders of /R (counted for the progress line) and takes a copy of
// the options once after each option argument, shared by the files after it.
TRunPlan BuildRunPlan(const TSettings& settings, const THarvaneLogs& logs,
                      const std::vector<std::string>& arguments, bool flushes, bool echo,
                      TConsoleProgress& progress) {
  TRunPlan plan;
  TSettings scratchSettings = settings;
  THarvaneLogs scratchLogs;
  scratchLogs.ConsoleMode = logs.ConsoleMode;
  std::vector<std::pair<uint8_t, TLogEntry>>* lines = &plan.Heading;
  scratchLogs.LineSink = [&lines](uint8_t log, TLogEntry line) {
    lines->emplace_back(log, std::move(line));
  };
  TCommandLineRun run;
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxWorkers));
  bool replaces = false;
  std::shared_ptr<const TFileOptions> options;
  auto snapshot = [&] {
    if (options) return options;
    auto made = std::make_shared<TFileOptions>();
    static_cast<TRunOptions&>(*made) = run;
    made->OutputFolder = ResolvedOutputFolder(run);
    made->Workers = run.Workers == 0 ? cores : run.Workers;
    made->Settings = scratchSettings;
    made->ConsoleMode = scratchLogs.ConsoleMode;
    made->Flushes = flushes || !run.LogFileName.empty();
    options = std::move(made);
    return options;
  };
  auto add = [&](size_t argument, size_t walkedIndex, const std::string& path,
                 const std::string& subFolder, uint64_t bytes) {
    if (options->Workers < 2) return;
    TFileJob job;
    job.Argument = argument;
    job.Walked = walkedIndex;
    job.Path = path;
    job.SubFolder = subFolder;
    job.Bytes = bytes;
    job.Options = options;
    plan.Jobs.push_back(std::move(job));
  };
  TRunSurvey& survey = plan.Survey;
  // The options in force for a file (or folder) argument, as the run will write.
  auto note = [&](bool tree) {
    if (!run.LogFileName.empty()) survey.LogFiles.insert(run.LogFileName);
    const bool replacing = !run.ReplacementFolder.empty() || !run.NewBankFile.empty();
    if (!replacing) {
      survey.OutputRoots.insert(ResolvedOutputFolder(run));
      return;
    }
    if (!run.NewBankFile.empty()) (tree ? survey.NewTrees : survey.NewBanks).insert(run.NewBankFile);
    if (!run.ReplacementFolder.empty() && IsFolder(run.ReplacementFolder) &&
        survey.EditFolders.insert(run.ReplacementFolder).second) {
      if (const auto folder = IdentityOfPath(run.ReplacementFolder))
        survey.InputFolders.push_back(*folder);
      FilesBelow(run.ReplacementFolder, &survey.InputFiles);
    }
  };
  if (echo && scratchSettings.VerboseMode && !arguments.empty())
    scratchLogs.AddLogLine(
        logSoundBank, Format("Command Line Parameters (%d)", static_cast<int>(arguments.size())), 0,
        kHeading, logBold);
  plan.Steps.reserve(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    TRunStep& step = plan.Steps.emplace_back();
    step.Argument = i;
    lines = &step.Lines;
    if (echo && scratchSettings.VerboseMode)
      scratchLogs.AddLogLine(
          logSoundBank, Format("Parameter %.2d:  %s", static_cast<int>(i + 1), argument.c_str()), 1,
          kHighlight, logPlain);
    if (IsOptionArgument(argument)) {
      step.IsOption = true;
      const char letter = OptionLetter(argument);
      if (letter == 'C') plan.Console = true;
      if (letter == 'L' && argument.size() > 3) plan.LogFile = true;
      ApplyOption(scratchSettings, scratchLogs, run, argument, echo);
      options.reset();
      // A bank written by /W may be read by a file after it: such a run keeps to one thread.
      if (!run.ReplacementFolder.empty() || !run.NewBankFile.empty()) replaces = true;
      continue;
    }
    step.Options = snapshot();
    if (scratchLogs.ConsoleMode && run.Recurse && IsFolder(argument)) {
      step.IsTree = true;
      std::string folder = argument;
      if (folder.back() != '/') folder += '/';
      std::vector<uint64_t> sizes;
      step.Walked = FilesBelow(folder, &survey.InputFiles, &sizes);
      if (const auto identity = IdentityOfPath(folder)) survey.InputFolders.push_back(*identity);
      note(true);
      for (size_t k = 0; k < step.Walked.size(); ++k) {
        const std::string& file = step.Walked[k];
        progress.Plan(sizes[k]);
        const size_t slash = file.rfind('/');
        add(i, k, folder + file,
            slash == std::string::npos ? std::string() : file.substr(0, slash + 1), sizes[k]);
      }
      continue;
    }
    survey.InputPaths.insert(AbsoluteCleanPath(argument));
    struct stat info {};
    if (::stat(argument.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    step.IsFile = true;
    survey.InputFiles.push_back(IdentityOf(info));
    if (!scratchLogs.ConsoleMode) continue;
    note(false);
    progress.Plan(static_cast<uint64_t>(info.st_size));
    if (run.ReplacementFolder.empty() && run.NewBankFile.empty())
      add(i, 0, argument, std::string(), static_cast<uint64_t>(info.st_size));
  }
  plan.Final = snapshot();
  if (replaces || !plan.Console) plan.Jobs.clear();
  if (!plan.Console) plan.Survey = TRunSurvey();
  return plan;
}

// The identities of the folder path lies in (the deepest part of it that exists, links
// resolved) and of every folder above it.
std::vector<TFileIdentity> FoldersHolding(const std::string& path) {
  std::vector<TFileIdentity> folders;
  std::string at = AbsoluteCleanPath(path);
  struct stat info {};
  while (::stat(at.c_str(), &info) != 0 && at != "/" && at != ".") at = ParentPath(at);
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(at, error);
  if (error) return folders;
  for (;;) {
    if (::stat(real.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      folders.push_back(IdentityOf(info));
    if (!real.has_parent_path() || real.parent_path() == real) break;
    real = real.parent_path();
  }
  return folders;
}

// The lines refusing a run that would write over what it reads (its banks, edits or log file),
// or into a folder it reads; empty when nothing is in the way. The inputs and the output roots
// go into scope, which keeps every file of the run from replacing an input.
std::vector<std::string> SurveyRefusals(const TRunSurvey& survey, TOutputScope& scope) {
  for (const TFileIdentity& file : survey.InputFiles) scope.AddInputFile(file);
  for (const TFileIdentity& folder : survey.InputFolders) scope.AddInputFolder(folder);
  std::vector<std::string> lines;
  auto read = [&](const std::string& path) {
    const auto identity = IdentityOfPath(path);
    return (identity && scope.HasInputFile(*identity)) ||
           survey.InputPaths.contains(AbsoluteCleanPath(path));
  };
  auto inside = [&](const std::string& path) {
    for (const TFileIdentity& folder : FoldersHolding(path))
      if (scope.HasInputFolder(folder)) return true;
    return false;
  };
  std::set<std::string> newPaths;
  std::vector<TFileIdentity> newFiles;
  for (const std::set<std::string>* set : {&survey.NewBanks, &survey.NewTrees})
    for (const std::string& bank : *set) {
      newPaths.insert(AbsoluteCleanPath(bank));
      if (const auto identity = IdentityOfPath(bank)) newFiles.push_back(*identity);
    }
  for (const std::string& log : survey.LogFiles) {
    struct stat info {};
    const bool exists = ::lstat(log.c_str(), &info) == 0;
    const auto identity = IdentityOfPath(log);
    std::string why;
    if (exists && S_ISLNK(info.st_mode))
      why = "a symbolic link stands at that name";
    else if (exists && !S_ISREG(info.st_mode))
      why = "it is not a regular file";
    else if (exists && info.st_uid != ::getuid() && info.st_uid != 0)
      why = "it belongs to another user";
    else if (const std::string folder = FolderRefusal(ParentPath(AbsoluteCleanPath(log)));
             !folder.empty())
      why = folder;
    else if (read(log))
      why = "it is a file this run reads";
    else if (newPaths.contains(AbsoluteCleanPath(log)) ||
             (identity && std::find(newFiles.begin(), newFiles.end(), *identity) != newFiles.end()))
      why = "it is the file the new bank is written to";
    else if (inside(log))
      why = "it would lie inside a folder this run reads";
    if (!why.empty())
      lines.push_back(Format("Refused to write the log file  ->  %s  (%s)", log.c_str(), why.c_str()));
  }
  for (const std::set<std::string>* set : {&survey.NewBanks, &survey.NewTrees})
    for (const std::string& bank : *set) {
      std::string why;
      if (read(bank) || survey.LogFiles.contains(bank))
        why = "it is a file this run reads";
      else if (inside(set == &survey.NewTrees ? bank : bank + "/.."))
        why = "it would lie inside a folder this run reads";
      if (!why.empty())
        lines.push_back(
            Format("Refused to write the new bank  ->  %s  (%s)", bank.c_str(), why.c_str()));
      else
        scope.AddRoot(set == &survey.NewTrees ? bank : bank + "/..");
    }
  for (const std::string& root : survey.OutputRoots) {
    if (inside(root))
      lines.push_back(Format("Refused to extract into the folder  ->  %s  (it lies inside a "
                             "folder this run reads: name another with /O)",
                             root.c_str()));
    else
      scope.AddRoot(root);
  }
  if (!lines.empty()) return lines;
  // The log files are made now, empty, so that no file of the run can take their names.
  for (const std::string& log : survey.LogFiles) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                                           O_CLOEXEC, 0666);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
      scope.AddInputFile(IdentityOf(info));
    if (fd >= 0) ::close(fd);
  }
  return lines;
}

}  // namespace

int ProcessCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments, ICommandLineHost& host) {
  return RunCommandLine(bank, settings, logs, arguments, host, TConsoleHooks{}, nullptr);
}

int ProcessCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments, ICommandLineHost& host,
                       const std::atomic<bool>* stop) {
  TConsoleHooks hooks;
  hooks.Cancel = stop;
  return RunCommandLine(bank, settings, logs, arguments, host, hooks, nullptr);
}

namespace {

// Puts the options of the plan in force in the program's state: what the options change, and
// nothing else (the window may have changed the rest meanwhile). Keys are only ever added.
class TOptionsInForce {
 public:
  TOptionsInForce(TSettings& settings, THarvaneLogs& logs, TCommandLineRun& run)
      : Settings_(settings), Logs_(logs), Run_(run), KeysApplied_(settings.Keys.size()) {}
  void Apply(const TFileOptions& options) {
    if (Applied_ == &options) return;
    Applied_ = &options;
    Settings_.VerboseMode = options.Settings.VerboseMode;
    Settings_.NameByEvent = options.Settings.NameByEvent;
    Settings_.RecoverKeys = options.Settings.RecoverKeys;
    for (; KeysApplied_ < options.Settings.Keys.size(); ++KeysApplied_)
      Settings_.Keys.push_back(options.Settings.Keys[KeysApplied_]);
    Logs_.ConsoleMode = options.ConsoleMode;
    static_cast<TRunOptions&>(Run_) = options;
  }

 private:
  TSettings& Settings_;
  THarvaneLogs& Logs_;
  TCommandLineRun& Run_;
  const TFileOptions* Applied_ = nullptr;
  size_t KeysApplied_ = 0;
};

// The lines refusing a run, logged and shown: nothing of the run is written. They go to standard
// error, and to the log file unless that is what was refused.
int RefuseRun(THarvaneLogs& logs, TCommandLineRun& run, const TConsoleHooks& hooks,
              const TRunPlan& plan, const std::vector<std::string>& refusals) {
  bool logRefused = false;
  for (const std::string& line : refusals) {
    logs.AddLogLine(logSoundBank, line, 0, kProblem, logBold | logErrorBox);
    if (!hooks.FlushLogs) WriteToStandardError("Harvane: " + line + "\n");
    logRefused = logRefused || line.rfind("Refused to write the log file", 0) == 0;
  }
  if (hooks.FlushLogs)
    hooks.FlushLogs(logs, true);
  else if (!logRefused && !plan.Final->LogFileName.empty())
    logs.AppendLogToFile(logSoundBank, plan.Final->LogFileName);
  logs.ClearLog(logSoundBank);
  run.ExitStatus = exitSampleNotWritten;
  ++run.FilesFailed;
  return run.ExitStatus;
}

}  // namespace

struct TWindowedCommandLine::TState {
  TState(TSettings& settings, THarvaneLogs& logs, const std::vector<std::string>& arguments,
         const TConsoleHooks& hooks)
      : Logs(logs),
        Arguments(arguments),
        Hooks(hooks),
        Progress(false, Hooks),
        Plan(BuildRunPlan(settings, logs, arguments, static_cast<bool>(Hooks.FlushLogs),
                          Hooks.EchoCommandLine, Progress)),
        InForce(settings, logs, Run) {}

  THarvaneLogs& Logs;
  std::vector<std::string> Arguments;
  TConsoleHooks Hooks;
  TConsoleProgress Progress;
  TRunPlan Plan;
  TCommandLineRun Run;
  TOptionsInForce InForce;
  size_t NextStep = 0;
  std::optional<size_t> Opening;  // the argument whose bank is opening
  bool Over = false;
};

TWindowedCommandLine::TWindowedCommandLine(TSettings& settings, THarvaneLogs& logs,
                                           const std::vector<std::string>& arguments)
    : TWindowedCommandLine(settings, logs, arguments, TConsoleHooks{}) {}

TWindowedCommandLine::TWindowedCommandLine(TSettings& settings, THarvaneLogs& logs,
                                           const std::vector<std::string>& arguments,
                                           const TConsoleHooks& hooks)
    : State_(std::make_unique<TState>(settings, logs, arguments, hooks)) {
  for (const auto& [log, line] : State_->Plan.Heading)
    logs.AddLogLine(log, line.Text, line.Indent, line.Color, line.Flags);
}

TWindowedCommandLine::~TWindowedCommandLine() = default;

std::optional<std::string> TWindowedCommandLine::NextBank() {
  TState& s = *State_;
  if (s.Opening || s.Over) return std::nullopt;
  while (s.NextStep < s.Plan.Steps.size() && !s.Hooks.Cancelled()) {
    const TRunStep& step = s.Plan.Steps[s.NextStep++];
    const std::string& argument = s.Arguments[step.Argument];
    for (const auto& [log, line] : step.Lines)
      s.Logs.AddLogLine(log, line.Text, line.Indent, line.Color, line.Flags);
    if (step.IsOption) continue;
    s.InForce.Apply(*step.Options);
    s.Run.ExitStatus = exitAllWritten;
    if (step.IsFile) {
      s.Opening = step.Argument;
      return argument;
    }
    s.Run.ExitStatus = exitFileNotFound;
    s.Logs.AddLogLine(logSoundBank, "File could not be found  @  " + argument, 0, kProblem,
                      logBold);
    FlushRunLogs(s.Logs, s.Run, s.Hooks, false);
  }
  GiveUpBanks();
  return std::nullopt;
}

bool TWindowedCommandLine::Opening() const { return State_->Opening.has_value(); }

void TWindowedCommandLine::BankOpened(bool fileOpened) {
  TState& s = *State_;
  if (!s.Opening) return;
  const std::string& argument = s.Arguments[*s.Opening];
  s.Opening.reset();
  if (!fileOpened)
    s.Logs.AddLogLine(logSoundBank, "Failed to open file  @  " + argument, 0, kProblem, logBold);
  FlushRunLogs(s.Logs, s.Run, s.Hooks, false);
}

void TWindowedCommandLine::GiveUpBanks() {
  TState& s = *State_;
  if (s.Over) return;
  s.Over = true;
  s.Opening.reset();
  if (!s.Hooks.Cancelled()) s.InForce.Apply(*s.Plan.Final);
}

int TWindowedCommandLine::ExitStatus() const { return State_->Run.ExitStatus; }

int RunCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                   const std::vector<std::string>& arguments, ICommandLineHost& host,
                   const TConsoleHooks& hooks, TCommandLineRun* result) {
  if (!logs.ConsoleMode && !HasConsoleOption(arguments)) {
    // A pass without /C opens the banks it names, one after the other.
    TWindowedCommandLine pass(settings, logs, arguments, hooks);
    while (const std::optional<std::string> path = pass.NextBank())
      pass.BankOpened(host.OpenBank(*path));
    if (bank.Reader.FileName().empty()) host.ShowIdleWindow();
    if (result != nullptr) result->ExitStatus = pass.ExitStatus();
    return pass.ExitStatus();
  }
  TCommandLineRun localRun;
  TCommandLineRun& run = result != nullptr ? *result : localRun;
  const bool terminal = hooks.TerminalProgress && ::isatty(STDERR_FILENO) == 1;
  // The files of the run are counted first for the progress line: the file arguments and, once
  // /R is on, the files below folder arguments.
  TConsoleProgress progress(false, hooks);
  TRunPlan plan = BuildRunPlan(settings, logs, arguments, static_cast<bool>(hooks.FlushLogs),
                               hooks.EchoCommandLine, progress);
  progress.Show(plan.Console && terminal);
  // A console run shows its lines to nobody but a log file: without one they are not kept, so a
  // hostile file cannot fill memory with them.
  if (plan.Console && !plan.LogFile && !hooks.FlushLogs) logs.KeepNoLines = true;
  for (const auto& [log, line] : plan.Heading)
    logs.AddLogLine(log, line.Text, line.Indent, line.Color, line.Flags);

  std::unique_ptr<TParallelExtraction> ahead;
  TOutputScope scope;
  // Each output folder is walked once for the run, not once for each of its files.
  TOutputFolderCache folders;
  if (plan.Console) {
    const std::vector<std::string> refusals = SurveyRefusals(plan.Survey, scope);
    if (!refusals.empty()) return RefuseRun(logs, run, hooks, plan, refusals);
    unsigned workers = 0;
    for (const TFileJob& job : plan.Jobs) workers = std::max(workers, job.Options->Workers);
    // Nothing the run writes can replace what it reads (the scope refuses it), so files may be
    // read ahead of what the pass writes before them.
    if (plan.Jobs.size() > 1)
      ahead = std::make_unique<TParallelExtraction>(std::move(plan.Jobs), workers,
                                                    !logs.KeepNoLines, hooks.Cancel);
  }
  auto extract = [&](size_t argument, size_t walkedIndex, const std::string& file,
                     const std::string& subFolder) {
    if (ahead == nullptr || !ahead->Commit(argument, walkedIndex, settings, logs, run, hooks))
      ConsoleExtractFile(bank, settings, logs, run, file, subFolder, hooks);
    if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
    progress.Done(file);
  };

  TOptionsInForce inForce(settings, logs, run);
  for (const TRunStep& step : plan.Steps) {
    if (hooks.Cancelled()) break;
    const std::string& argument = arguments[step.Argument];
    const size_t i = step.Argument;
    for (const auto& [log, line] : step.Lines)
      logs.AddLogLine(log, line.Text, line.Indent, line.Color, line.Flags);
    if (step.IsOption) continue;
    inForce.Apply(*step.Options);
    run.ExitStatus = exitAllWritten;
    if (step.IsTree) {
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
        FlushRunLogs(logs, run, hooks, true);
        continue;
      }
      // The folder counts as one file named: 13 when any file below it failed, 14 when none
      // held a bank (files that are not banks are no failure of the tree).
      bool anyBank = false;
      bool anyFailed = false;
      for (size_t k = 0; k < step.Walked.size() && !hooks.Cancelled(); ++k) {
        const std::string& file = step.Walked[k];
        run.ExitStatus = exitAllWritten;
        const size_t slash = file.rfind('/');
        if (!replacing) {
          extract(i, k, folder + file,
                  slash == std::string::npos ? std::string() : file.substr(0, slash + 1));
        } else {
          run.ExitStatus =
              ConsoleReplaceFile(bank, settings, logs, run, folder + file, hooks, file, &claimed);
          if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
          progress.Done(folder + file);
        }
        if (run.ExitStatus != exitNoBank) anyBank = true;
        if (run.ExitStatus != exitNoBank && run.ExitStatus != exitAllWritten) anyFailed = true;
      }
      run.ExitStatus = anyFailed ? exitSampleNotWritten : anyBank ? exitAllWritten : exitNoBank;
      // Edited files that no bank of their folder took, and folders of edits the tree lacks.
      if (replacing) LogUnclaimedReplacements(logs, claimed, run.ReplacementFolder, folder);
      if (!run.LogFileName.empty()) {
        logs.AppendLogToFile(logExtraction, run.LogFileName);
        logs.ClearLog(logExtraction);
      }
      continue;
    }
    if (!step.IsFile) {
      run.ExitStatus = exitFileNotFound;
      logs.AddLogLine(logSoundBank, "File could not be found  @  " + argument, 0, kProblem, logBold);
    } else if (!logs.ConsoleMode) {
      if (!host.OpenBank(argument))
        logs.AddLogLine(logSoundBank, "Failed to open file  @  " + argument, 0, kProblem, logBold);
    }
    FlushRunLogs(logs, run, hooks, false);
    if (logs.ConsoleMode && run.ExitStatus == exitAllWritten &&
        (!run.ReplacementFolder.empty() || !run.NewBankFile.empty())) {
      run.ExitStatus = ConsoleReplaceFile(bank, settings, logs, run, argument, hooks);
      if (run.ExitStatus != exitAllWritten) ++run.FilesFailed;
      progress.Done(argument);
    } else if (logs.ConsoleMode && run.ExitStatus == exitAllWritten) {
      extract(i, 0, argument, std::string());
    }
  }
  // Options after the last file stay in force, as the window goes on with them.
  if (!hooks.Cancelled()) inForce.Apply(*plan.Final);
  ahead.reset();
  if (logs.ConsoleMode) progress.Finish();

  if (!logs.ConsoleMode && bank.Reader.FileName().empty()) host.ShowIdleWindow();
  return run.ExitStatus;
}

std::string FinalName(const TSampleFacts& facts,
                      const std::function<bool(const std::string&)>& taken, int& tag) {
  tag = 0;
  std::string path = facts.Folder + facts.FileName;
  if (!taken(path)) return path;
  return TaggedFileName(path, taken, tag);
}

void LogRunTag(THarvaneLogs& logs, int tag) {
  logs.AddLogLine(logExtraction,
                  Format("This run has already written a file of that name; extracted "
                         "filename has been tagged (%d) to avoid overwriting it",
                         tag),
                  0, ToneColor(TLogTone::Notice), logPlain);
}

std::string TExtractionRun::UnwrittenPath(const TSampleFacts& facts, THarvaneLogs& logs,
                                          bool verbose) const {
  if (Journal != nullptr) {
    // The final name depends on what the files before this one wrote: the file is written
    // under a temporary name until the run commits this file and names it.
    const uint64_t number = Journal->NextName++;
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Sample;
    item.Number = number;
    item.First = facts.Folder;
    item.Second = facts.FileName;
    Journal->Items.push_back(std::move(item));
    return Journal->TemporaryPath(number);
  }
  int tag = 0;
  std::string path = FinalName(
      facts, [this](const std::string& candidate) { return Paths_.contains(candidate); }, tag);
  if (verbose && tag > 0) LogRunTag(logs, tag);
  return path;
}

std::string TExtractionRun::PlannedPath(const std::string& path) const {
  int tag = 0;
  return FinalName({std::string(), path},
                   [&](const std::string& candidate) { return Paths_.contains(candidate); }, tag);
}

void TExtractionRun::Written(const std::string& path) {
  if (Journal != nullptr) {
    // Always the sample named last.
    TJournalItem item;
    item.Kind = TJournalItem::TKind::Written;
    item.Number = Journal->NextName - 1;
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

void ExtractionLine(THarvaneLogs& logs, const std::string& text, int32_t indent, TLogTone tone,
                    uint32_t flags) {
  logs.AddLogLine(logExtraction, text, indent, ToneColor(tone), flags);
}

// The path a sample's file of the given extension gets (codec's when empty) in target.
std::string SamplePath(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                       int32_t index, const std::string& target, TExtractionRun* run,
                       const std::string& extension = std::string()) {
  TSampleFacts facts{target,
                     bank.Reader.SampleFileName(index, settings.AddFileExtension, extension)};
  if (facts.FileName.empty()) return std::string();
  if (run != nullptr) return run->UnwrittenPath(facts, logs, settings.VerboseMode);
  return facts.Folder + facts.FileName;
}

// The decoding library's view of the loaded bank, else null with the reason.
const TSoundBank* DecodedBank(TBankSession& bank, std::string& why) {
  return bank.DecodedBanks.Bank(bank.Reader.OpenedBank(),
                                static_cast<uint64_t>(bank.Reader.Offset()), why);
}

// Decodes a sample to a WAV file. Returns true when it took care of the sample (path then holds
// the file written, or is empty after a failure); false when the sample cannot be decoded and
// should be copied as stored instead.
bool ExtractDecoded(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                    int32_t index, const std::string& target, TExtractionRun* run,
                    std::string& path) {
  std::string why;
  TStartedDecode decode;
  const TSoundBank* decoded = DecodedBank(bank, why);
  if (decoded == nullptr || !StartDecode(*decoded, static_cast<size_t>(index), decode, why)) {
    ExtractionLine(
        logs,
        Format("Sample cannot be decoded (%s); extracting the stored data instead", why.c_str()), 0,
        TLogTone::Notice, logPlain);
    return false;
  }
  path = SamplePath(bank, settings, logs, index, target, run, ".wav");
  if (path.empty()) return true;
  const TExportResult result = WriteDecodedWave(decode, path, bank.Reader.BankIdentity());
  if (result.Status != TExportStatus::Written) {
    ExtractionLine(
        logs,
        Format("Failed to decode the sample  ->  %s  (%s)", path.c_str(), result.Reason.c_str()), 0,
        TLogTone::Problem, logBold | logErrorBox);
    // A partly written file is still this run's: nothing later may overwrite it.
    if (run != nullptr && result.Bytes > 0) run->Written(path);
    path.clear();
    return true;
  }
  ExtractionLine(logs,
                 Format("File successfully decoded  ->  %s  (%s bytes)", path.c_str(),
                        FormatThousands(static_cast<int64_t>(result.Bytes)).c_str()),
                 0, TLogTone::Heading, logBold);
  if (run != nullptr) run->Written(path);
  return true;
}

// Rebuilds an FSB5 Vorbis sample as an Ogg Vorbis file at path. True when it took care of the
// sample (path emptied after a failure); false when the stored packets should be copied there.
bool ExtractRebuiltOgg(TBankSession& bank, THarvaneLogs& logs, int32_t index, TExtractionRun* run,
                       std::string& path) {
  std::string why;
  const TSoundBank* decoded = DecodedBank(bank, why);
  TExportResult result;
  if (decoded != nullptr) {
    const TSampleRow sample = bank.Reader.Samples()[static_cast<size_t>(index)];
    result = RebuildOggFile(*decoded, static_cast<size_t>(index), sample.NameText(), path,
                            bank.Reader.BankIdentity());
    why = result.Reason;
  }
  if (decoded == nullptr || result.Status == TExportStatus::NotPossible) {
    ExtractionLine(logs,
                   Format("Ogg Vorbis stream cannot be rebuilt (%s); extracting the stored "
                          "packets instead",
                          why.c_str()),
                   0, TLogTone::Notice, logPlain);
    return false;
  }
  if (result.Status == TExportStatus::Failed) {
    ExtractionLine(logs,
                   Format("Failed to rebuild the Ogg Vorbis stream  ->  %s  (%s)", path.c_str(),
                          result.Reason.c_str()),
                   0, TLogTone::Problem, logBold | logErrorBox);
    if (run != nullptr && result.Bytes > 0) run->Written(path);
    path.clear();
    return true;
  }
  ExtractionLine(logs,
                 Format("File successfully rebuilt as Ogg Vorbis  ->  %s  (%s bytes)", path.c_str(),
                        FormatThousands(static_cast<int64_t>(result.Bytes)).c_str()),
                 0, TLogTone::Heading, logBold);
  if (!result.Reason.empty()) ExtractionLine(logs, result.Reason, 1, TLogTone::Notice, logPlain);
  if (run != nullptr) run->Written(path);
  return true;
}

constexpr const char* kNotPrivate = "the folder is not a private folder of this user";

// The output folder of a worker's sample: the refusal the pass will meet there, foreseen; false
// when the worker leaves the file to the pass (journal.Abandoned).
bool PlanWorkerFolder(const std::string& privateFolder, TExtractionJournal& journal,
                      const std::string& target, std::string& refusal) {
  if (journal.Abandoned) return false;
  if (!journal.FolderPlanned || journal.PlannedFolder != target) {
    bool usable = true;
    std::string foreseen =
        ForeseenFolderRefusal(privateFolder, target, journal.StagingDevice, usable);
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

std::string PrepareOutputFolder(const std::string& privateFolder, const std::string& target) {
  const std::string& own = privateFolder;
  if (!own.empty() && target.compare(0, own.size(), own) == 0) {
    // A folder below it (a bank's, an event's) is made once the private folder itself is.
    if (!MakePrivateFolder(own)) return kNotPrivate;
    if (target == own) return std::string();
  }
  // Every missing level is made, none reached through a link below the output root; a folder
  // that cannot be made leaves the reader to fail on the file and report it.
  return OpenOutputFolderOnce(target, true)->Refusal;
}

std::string ForeseenFolderRefusal(const std::string& privateFolder, const std::string& target,
                                  uint64_t device, bool& usable) {
  usable = true;
  if (!privateFolder.empty() && target == privateFolder) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
      usable = errno == ENOENT;
      return std::string();
    }
    usable = S_ISDIR(info.st_mode) && static_cast<uint64_t>(info.st_dev) == device;
    return IsPrivateFolder(target) ? std::string() : kNotPrivate;
  }
  const TOutputFolder folder = OpenOutputFolder(target, false);
  if (!folder.Refusal.empty()) return folder.Refusal;
  if (!folder.IsOpen()) {
    // A missing folder is made by this user, who may write into it; anything else in the way
    // (a file where a folder should be, a folder that cannot be searched) is the pass's to meet.
    usable = folder.Error == ENOENT;
    return std::string();
  }
  struct stat info {};
  usable = ::fstat(folder.Fd, &info) == 0 && static_cast<uint64_t>(info.st_dev) == device;
  return std::string();
}

std::string ExtractSampleToFolder(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                                  int32_t index, const std::string& folder, TExtractionRun* run) {
  std::string target = folder.empty() ? settings.ExtractionPath : folder;
  if (!target.empty() && target.back() != '/') target += '/';
  if (settings.NameByEvent && !target.empty())
    target += EventFolderOfSample(bank.StudioNames, bank.Reader, logs, index);
  if (!target.empty()) {
    // A worker of a console run makes no folder: the pass makes it when it puts the file there.
    std::string refusal;
    if (run == nullptr || run->Journal == nullptr)
      refusal = PrepareOutputFolder(settings.PrivateExtractionPath, target);
    else if (!PlanWorkerFolder(settings.PrivateExtractionPath, *run->Journal, target, refusal))
      return std::string();
    if (!refusal.empty()) {
      if (run != nullptr)
        run->ReportRefusal(logs, target, refusal);
      else
        ExtractionLine(logs,
                       Format("Refused to extract into the folder  ->  %s  (%s)", target.c_str(),
                              refusal.c_str()),
                       0, TLogTone::Problem, logBold | logErrorBox);
      return std::string();
    }
  }
  if (index < 0 || static_cast<size_t>(index) >= bank.Reader.Samples().size()) return std::string();

  const bool decode = settings.DecodeToWav || (run != nullptr && run->DecodeToWav);
  std::string path;
  if (decode && ExtractDecoded(bank, settings, logs, index, target, run, path)) return path;

  path = SamplePath(bank, settings, logs, index, target, run);
  if (path.empty()) return std::string();
  const TSampleRow sample = bank.Reader.Samples()[static_cast<size_t>(index)];
  if (!decode && settings.RebuildOgg && sample.Format() == fmtVorbis &&
      ExtractRebuiltOgg(bank, logs, index, run, path))
    return path;
  if (!bank.Reader.ExtractSample(index, path, settings.AddWaveHeader,
                                 settings.MP3FrameVerification))
    return std::string();
  if (run != nullptr) run->Written(path);
  return path;
}
