// The command line: options, the console extraction driver and the usage text.
#include "shell/CommandLine.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <set>
#include <vector>

#include "reader/TextFormat.h"
#include "shell/BankOpen.h"
#include "shell/BankReplace.h"
#include "shell/SampleExport.h"
#include "shell/Support.h"

namespace {

constexpr uint32_t kHeading = ToneColor(TLogTone::Heading);
constexpr uint32_t kSuccess = ToneColor(TLogTone::Success);
constexpr uint32_t kProblem = ToneColor(TLogTone::Problem);
constexpr uint32_t kHighlight = ToneColor(TLogTone::Highlight);

// Run state of one ProcessCommandLine pass.
struct TCommandLineRun {
  std::string OutputFolder;
  std::string LogFileName;
  bool ScanSubBanks = false;
  std::string ReplacementFolder;  // /I
  std::string NewBankFile;        // /W
  bool Recurse = false;
  int ExitStatus = exitAllWritten;
  TExtractionRun Extraction;
};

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
// never in the logs.
class TConsoleProgress {
 public:
  explicit TConsoleProgress(bool on) : On_(on), Start_(std::chrono::steady_clock::now()) {}
  bool On() const { return On_; }
  void Plan(const std::string& file) {
    ++Total_;
    TotalBytes_ += FileBytes(file);
  }
  void Done(const std::string& file) {
    if (!On_) return;
    ++Done_;
    DoneBytes_ += FileBytes(file);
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
  std::chrono::steady_clock::time_point Start_;
  size_t Total_ = 0;
  size_t Done_ = 0;
  uint64_t TotalBytes_ = 0;
  uint64_t DoneBytes_ = 0;
};

// Extracts one file; with a sub-folder (a file found below a folder of /R) into that folder of
// the output folder, so that the output mirrors the tree.
void ConsoleExtractFile(THarvaneApp& app, TCommandLineRun& run, const std::string& fileName,
                        const std::string& subFolder = std::string()) {
  THarvaneLogs& logs = app.Logs;
  TBankReader& reader = app.Reader;
  if (!reader.OpenFile(fileName)) {
    run.ExitStatus = exitFileNotReadable;
    logs.AddLogLine(logSoundBank, "Failed to open file  @  " + fileName, 0, kProblem, logBold);
    return;
  }
  logs.AddLogLine(logSoundBank, "Opened file  @  " + fileName, 0, kHeading, logBold);

  if (run.OutputFolder.empty()) run.OutputFolder = CurrentFolder();
  std::string outputFolder = run.OutputFolder;
  if (!subFolder.empty()) {
    if (outputFolder.back() != '/') outputFolder += '/';
    outputFolder += subFolder;
  }
  CreateFolderPath(outputFolder);

  reader.OnScanProgress = nullptr;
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
    for (int32_t index = 0; index < count; ++index)
      if (ExtractSampleToFolder(app, index, outputFolder, &run.Extraction).empty())
        run.ExitStatus = exitSampleNotWritten;
    if (!run.LogFileName.empty()) {
      logs.AppendLogToFile(logSoundBank, run.LogFileName);
      logs.ClearLog(logSoundBank);
      logs.AppendLogToFile(logExtraction, run.LogFileName);
      logs.ClearLog(logExtraction);
    }
    if (!run.ScanSubBanks) break;
    position = reader.FindHeader(position + 1, -1);
    if (position < 0) break;
  }
  // A file that holds no bank at all is not a run in which every sample was written; a Studio
  // bank whose sound data lies in another file is read as it should be.
  const bool soundElsewhere = reader.StudioSound().Status == TStudioBankStatus::NoSoundData;
  if (!anyBank && !soundElsewhere && run.ExitStatus == exitAllWritten)
    run.ExitStatus = exitNoBank;
}

// below: the file's path under a folder of /R, whose edits and new file lie at the same place of
// the /I and /W trees.
int ConsoleReplaceFile(THarvaneApp& app, TCommandLineRun& run, const std::string& fileName,
                       const std::string& below = std::string(),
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
  if (!run.LogFileName.empty()) {
    app.Logs.AppendLogToFile(logSoundBank, run.LogFileName);
    app.Logs.ClearLog(logSoundBank);
    app.Logs.AppendLogToFile(logExtraction, run.LogFileName);
    app.Logs.ClearLog(logExtraction);
  }
  return status;
}

}  // namespace

const std::array<const char*, 11> kUsageLines = {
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

int ProcessCommandLine(THarvaneApp& app, const std::vector<std::string>& arguments,
                       ICommandLineHost& host) {
  THarvaneLogs& logs = app.Logs;
  TCommandLineRun run;
  // A console run shows its lines to nobody but a log file: without one they are not kept, so a
  // hostile file cannot fill memory with them.
  if (HasConsoleOption(arguments) && !HasLogFileOption(arguments)) logs.KeepNoLines = true;
  if (app.Settings.VerboseMode && !arguments.empty())
    logs.AddLogLine(logSoundBank,
                    Format("Command Line Parameters (%d)", static_cast<int>(arguments.size())), 0,
                    kHeading, logBold);

  // The files of the run are counted first for the progress line: the file arguments and, once
  // /R is on, the files below folder arguments.
  const bool console = HasConsoleOption(arguments);
  TConsoleProgress progress(console && ::isatty(STDERR_FILENO) == 1);
  std::vector<std::vector<std::string>> walked(arguments.size());
  bool recurse = false;
  for (size_t i = 0; console && i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsOptionArgument(argument)) {
      if (OptionLetter(argument) == 'R') recurse = SwitchValue(argument);
    } else if (recurse && IsFolder(argument)) {
      std::string folder = argument;
      if (folder.back() != '/') folder += '/';
      walked[i] = FilesBelow(folder);
      for (const std::string& file : walked[i]) progress.Plan(folder + file);
    } else if (IsFile(argument)) {
      progress.Plan(argument);
    }
  }

  for (size_t i = 0; i < arguments.size(); ++i) {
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
      for (const std::string& file : walked[i]) {
        run.ExitStatus = exitAllWritten;
        const size_t slash = file.rfind('/');
        if (!run.ReplacementFolder.empty() || !run.NewBankFile.empty())
          run.ExitStatus = ConsoleReplaceFile(app, run, folder + file, file, &claimed);
        else
          ConsoleExtractFile(app, run, folder + file,
                             slash == std::string::npos ? std::string() : file.substr(0, slash + 1));
        progress.Done(folder + file);
      }
      // Edited files that no bank of their folder took.
      LogUnclaimedReplacements(app, claimed);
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
    if (!run.LogFileName.empty()) {
      logs.AppendLogToFile(logSoundBank, run.LogFileName);
      logs.ClearLog(logSoundBank);
    }
    if (logs.ConsoleMode && run.ExitStatus == exitAllWritten &&
        (!run.ReplacementFolder.empty() || !run.NewBankFile.empty())) {
      run.ExitStatus = ConsoleReplaceFile(app, run, argument);
      progress.Done(argument);
    } else if (logs.ConsoleMode && run.ExitStatus == exitAllWritten) {
      ConsoleExtractFile(app, run, argument);
      progress.Done(argument);
    }
  }
  if (logs.ConsoleMode) progress.Finish();

  if (!logs.ConsoleMode && app.Reader.FileName().empty()) host.ShowIdleWindow();
  return run.ExitStatus;
}

std::string TExtractionRun::UnwrittenPath(const std::string& path, THarvaneLogs& logs,
                                          bool verbose) const {
  if (!Paths_.contains(path)) return path;
  const size_t nameStart = path.rfind('/') + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int k = 2;; ++k) {
    std::string candidate = Format("%s (%d)%s", stem.c_str(), k, extension.c_str());
    if (Paths_.contains(candidate)) continue;
    if (verbose)
      logs.AddLogLine(logExtraction,
                      Format("This run has already written a file of that name; extracted "
                             "filename has been tagged (%d) to avoid overwriting it",
                             k),
                      0, ToneColor(TLogTone::Notice), logPlain);
    return candidate;
  }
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

// Makes the output folder; empty when files may be written into it, else why not.
std::string PrepareOutputFolder(THarvaneApp& app, const std::string& target) {
  if (!app.PrivateExtractionFolder.empty() && target == app.PrivateExtractionFolder) {
    if (MakePrivateFolder(target)) return std::string();
    return "the folder is not a private folder of this user";
  }
  // The whole path, not only its last level, so that a new nested output folder works; a
  // folder that cannot be made leaves the reader to fail on the file and report it.
  CreateFolderPath(target);
  return FolderRefusal(target);
}

}  // namespace

std::string ExtractSampleToFolder(THarvaneApp& app, int32_t index, const std::string& folder,
                                  TExtractionRun* run) {
  std::string target = folder.empty() ? app.Settings.ExtractionPath : folder;
  if (!target.empty() && target.back() != '/') target += '/';
  if (!target.empty()) {
    const std::string refusal = PrepareOutputFolder(app, target);
    if (!refusal.empty()) {
      if (run == nullptr || run->FirstRefusal(target))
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
