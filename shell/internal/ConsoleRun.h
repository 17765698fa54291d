// The console extraction driver shared by the command line, its worker threads and the folder
// run of the window: the run state of one pass, how one file is extracted, and the journal in
// which a worker keeps what it did until the pass puts it in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/BankSession.h"
#include "shell/CommandLine.h"
#include "shell/FolderRun.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

// Where a pass reports its progress (after each file, in input order): what a folder run of the
// window reports, as it is.
using TRunProgress = TFolderRunProgress;

// What a pass does besides extracting. The defaults are those of a console run.
struct TConsoleHooks {
  // Hands the logs' lines on at the end of each bank (withExtraction: the "Extraction" log after
  // the "Sound Bank" one) and empties them. Unset: appended to the /L log file, if any.
  std::function<void(THarvaneLogs& logs, bool withExtraction)> FlushLogs;
  std::function<void(const TRunProgress&)> Progress;
  // Checked between files and between samples; a stopped pass writes nothing more.
  const std::atomic<bool>* Cancel = nullptr;
  // The progress line on standard error when that is a terminal.
  bool TerminalProgress = true;
  // In verbose mode, the lines about the command line itself: its arguments, and what each
  // option does. A run the program makes up itself leaves them out.
  bool EchoCommandLine = true;

  bool Cancelled() const { return Cancel != nullptr && Cancel->load(std::memory_order_relaxed); }
};

// The options that the arguments of a console run set for the files after them: the one list
// that the plan takes a copy of for each file, the pass puts in force again when it reaches the
// file, and a worker extracts the file with.
struct TRunOptions {
  std::string OutputFolder;       // /O
  std::string LogFileName;        // /L
  bool ScanSubBanks = false;      // /S
  bool DecodeToWav = false;       // /D
  std::string ReplacementFolder;  // /I
  std::string NewBankFile;        // /W
  bool ForceLarge = false;        // /F: new samples past the usual bounds, up to 1 GiB as 16-bit
  bool Recurse = false;           // /R
  unsigned Workers = 0;           // /J; 0: one for each core

  bool operator==(const TRunOptions&) const = default;
};

// Run state of one command-line pass.
struct TCommandLineRun : TRunOptions {
  int ExitStatus = exitAllWritten;
  TExtractionRun Extraction;
  // Files whose extraction ended with another status than exitAllWritten.
  size_t FilesFailed = 0;
  // Banks whose header the extraction read (each says "FileID is <...>" in the log).
  size_t BanksFound = 0;
};

// What a worker did, in order: the lines it logged (naming its files by their temporary paths),
// where the logs were handed on, the output folder it wrote into, the facts that name each of
// its samples' files, the files it wrote and the folders it was refused. A worker makes no output
// folder and names no file: its files stand under temporary names in the pass's private staging
// folder until the pass, in input order, makes their folders, names them by FinalName and puts
// them in place.
struct TJournalItem {
  enum class TKind : uint8_t { Line, Flush, Folder, Sample, Written, Refusal };
  TKind Kind = TKind::Line;
  uint8_t Log = 0;  // Line: the log; Flush: 1 when the "Extraction" log goes too
  uint64_t Number = 0;  // Sample, Written: the sample's number among the worker's files
  TLogEntry Entry;
  // Folder: the output folder; Sample: the facts' folder; Refusal: the folder.
  std::string First;
  // Folder: the refusal the worker foresaw (empty: none); Sample: the facts' file name;
  // Refusal: the reason.
  std::string Second;
};

struct TExtractionJournal {
  std::vector<TJournalItem> Items;
  // Temporary names are "<Staging><Job>-<n>.part". The staging folder is the pass's own (mode
  // 0700, a random name), so neither a sample name nor another user can pose as one.
  std::string Staging;
  uint64_t StagingDevice = 0;
  std::string Job;
  uint64_t NextName = 0;
  std::string TemporaryPrefix() const { return Staging + Job + "-"; }
  std::string TemporaryPath(uint64_t number) const {
    return TemporaryPrefix() + std::to_string(number) + ".part";
  }
  // The output folder of the samples so far and the refusal foreseen for it.
  bool FolderPlanned = false;
  std::string PlannedFolder;
  std::string PlannedRefusal;
  // The output folder cannot take files from the staging folder as the pass would write them
  // there itself (it cannot be made, or lies on another file system): the pass extracts the file.
  bool Abandoned = false;
};

// The output folder of the run, the current folder when none was named.
const std::string& ResolvedOutputFolder(TCommandLineRun& run);

// Makes the output folder of a sample (with every missing parent); empty when files may be
// written into it, else why not.
// privateFolder: the settings' PrivateExtractionPath.
std::string PrepareOutputFolder(const std::string& privateFolder, const std::string& target);
// What PrepareOutputFolder will say of target, foreseen without making anything: usable is false
// when the folder cannot be made or does not lie on the file system of device (a worker's files
// could not be renamed into it).
std::string ForeseenFolderRefusal(const std::string& privateFolder, const std::string& target,
                                  uint64_t device, bool& usable);

// Hands the logs on at the end of a bank: to hooks.FlushLogs, else to the /L file.
void FlushRunLogs(THarvaneLogs& logs, const TCommandLineRun& run, const TConsoleHooks& hooks,
                  bool withExtraction);

// Extracts every sample of every bank of one file; with a sub-folder (a file found below a
// folder of /R) into that folder of the output folder, so that the output mirrors the tree.
void ConsoleExtractFile(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                        TCommandLineRun& run, const std::string& fileName,
                        const std::string& subFolder, const TConsoleHooks& hooks);

// ProcessCommandLine with hooks.
int RunCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                   const std::vector<std::string>& arguments, ICommandLineHost& host,
                   const TConsoleHooks& hooks, TCommandLineRun* result);

// The options in force for the files after an option argument, shared by all of them: the
// output folder resolved (the current folder when none was named), and the workers counted
// (one for each core when none were).
struct TFileOptions : TRunOptions {
  TSettings Settings;  // with the reading options: verbose mode and the keys
  bool ConsoleMode = false;
  bool Flushes = false;  // the pass hands its logs on (a log file, or hooks.FlushLogs)
};

// One file of a pass handed to a worker, with the options in force for it.
struct TFileJob {
  size_t Argument = 0;  // the argument that named it
  size_t Walked = 0;    // its place below that folder argument (0 for a file argument)
  std::string Path;
  std::string SubFolder;
  uint64_t Bytes = 0;  // its size when planned
  std::shared_ptr<const TFileOptions> Options;
};

// Files of a pass extracted ahead on worker threads, each worker with its own reader, decoder
// and logs; Commit puts each file's results in place strictly in input order, so the files,
// their names and the logs are those of the same pass on one thread. Large files start first
// (so that one large bank does not leave the other workers waiting at its end), the rest in
// input order; what waits to be put in place is bounded (four files per worker, or more while
// their journals stay small).
class TParallelExtraction {
 public:
  TParallelExtraction(std::vector<TFileJob> jobs, unsigned workers, bool keepLines,
                      const std::atomic<bool>* cancel);
  ~TParallelExtraction();
  TParallelExtraction(const TParallelExtraction&) = delete;
  TParallelExtraction& operator=(const TParallelExtraction&) = delete;

  // Puts the file (argument, walked) in place as if it had been extracted here and now: true
  // when done, false when it was not extracted ahead (or cannot be put in place exactly), and
  // the caller extracts it itself. Jobs before it that were never asked for are dropped.
  bool Commit(size_t argument, size_t walked, const TSettings& settings, THarvaneLogs& logs,
              TCommandLineRun& run, const TConsoleHooks& hooks);

 private:
  struct TShared;
  std::unique_ptr<TShared> Shared_;
};
