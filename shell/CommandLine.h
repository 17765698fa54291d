// The command line: options, console mode with its extraction driver, and the usage text.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "shell/BankSession.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

// What the command line needs from the face that runs it. The window implements it; console
// runs and tests use THeadlessHost.
class ICommandLineHost {
 public:
  virtual ~ICommandLineHost() = default;
  // Opens a bank in the window; true when a bank was parsed, or when the window goes on looking
  // for one inside the file.
  virtual bool OpenBank(const std::string& path) = 0;
  // End of a windowed pass with no bank open: show the window, BrowseFolder(bmRefresh),
  // RefreshLogView.
  virtual void ShowIdleWindow() = 0;
};

// OpenBank without a window: the log lines of opening a bank, the reader's OpenFile and Load.
class THeadlessHost : public ICommandLineHost {
 public:
  THeadlessHost(TBankReader& reader, THarvaneLogs& logs) : Reader(reader), Logs(logs) {}
  bool OpenBank(const std::string& path) override;
  void ShowIdleWindow() override {}

 private:
  TBankReader& Reader;
  THarvaneLogs& Logs;
};

// Exit codes of a console run (the last file named decides), and of a start whose window cannot
// be loaded.
enum TExitCode : int {
  exitAllWritten = 0,         // every sample of every bank written
  exitWindowUnavailable = 1,  // no console option, and the window module cannot be loaded
  exitFileNotFound = 2,       // a named file does not exist
  exitFileNotReadable = 11,   // a named file cannot be opened
  exitSampleNotWritten = 13,  // a sample could not be written
  exitNoBank = 14,            // no bank could be read anywhere in the file
};

// The lines "Harvane --help" prints after the usage text: the exit codes of a console run.
extern const std::array<const char*, 4> kExitCodeLines;

extern const std::array<const char*, 14> kUsageLines;

// An option is longer than one character and starts with "/" or "-"; an argument starting
// with "/" is a file name instead when it names an existing file or folder, or when the part
// before its first ":" holds another "/".
bool IsOptionArgument(const std::string& argument);
// True when /C stands among the arguments.
bool HasConsoleOption(const std::vector<std::string>& arguments);

// Runs the arguments (program path not included); returns the exit status of a console run.
int ProcessCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments, ICommandLineHost& host);
// The same, stopping between samples once stop is set (a signal handler may set it): what is
// under way is finished or removed, and nothing more is written.
int ProcessCommandLine(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments, ICommandLineHost& host,
                       const std::atomic<bool>* stop);

struct TConsoleHooks;

// The command line's pass in the window, one bank at a time. A bank opens in the window on a
// worker, so the pass stops at each bank it names and goes on at the next argument once that
// open has ended: each bank opens with the options named before it, and with /L its lines go
// to the log file as that argument's.
class TWindowedCommandLine {
 public:
  TWindowedCommandLine(TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments);
  // With the hooks of a run that hands its lines on or can be stopped.
  TWindowedCommandLine(TSettings& settings, THarvaneLogs& logs,
                       const std::vector<std::string>& arguments, const TConsoleHooks& hooks);
  ~TWindowedCommandLine();
  TWindowedCommandLine(const TWindowedCommandLine&) = delete;
  TWindowedCommandLine& operator=(const TWindowedCommandLine&) = delete;

  // Goes through the arguments up to the next bank to open and puts its options in force: its
  // name as given, or nothing once the arguments are over (the options after the last one then
  // stay in force, as the window goes on with them).
  std::optional<std::string> NextBank();
  // True from NextBank naming a bank until BankOpened.
  bool Opening() const;
  // The open of the bank NextBank named has ended; fileOpened is false when the file itself
  // could not be opened (or held no bytes).
  void BankOpened(bool fileOpened);
  // No more banks of the command line open (one asked for from elsewhere takes their place);
  // the options after the last argument are put in force.
  void GiveUpBanks();
  int ExitStatus() const;

 private:
  struct TState;
  std::unique_ptr<TState> State_;
};

struct TExtractionJournal;

// What naming a sample's file takes from the sample: the folder the file goes into (the file's
// output folder, with the sample's event folder below it under /N) and the bank's name for it
// (cleaned, tagged among the bank's own samples, with the extension of what is written).
struct TSampleFacts {
  std::string Folder;
  std::string FileName;
};

// The path of a sample's file in a run that has written the paths taken(path) holds already:
// Folder + FileName, or else the first "name (k).ext" with k = 2, 3, ... that is not taken, with
// k in tag (0 without a tag). The one naming rule of a run, on one thread or several.
std::string FinalName(const TSampleFacts& facts,
                      const std::function<bool(const std::string&)>& taken, int& tag);

// The verbose "Extraction" line of a file name tagged (k) by FinalName.
void LogRunTag(THarvaneLogs& logs, int tag);

// The files one extraction run has written (a console run, or one Extract Selected or Extract to
// Folder command), so that no later sample of the same run overwrites one of them. Files that
// were in the folder before the run are overwritten as usual.
class TExtractionRun {
 public:
  // The FinalName of the sample after the files this run has written, with the LogRunTag line
  // when verbose and tagged.
  std::string UnwrittenPath(const TSampleFacts& facts, THarvaneLogs& logs, bool verbose) const;
  void Written(const std::string& path);
  bool HasWritten(const std::string& path) const { return Paths_.contains(path); }
  size_t WrittenCount() const { return Paths_.size(); }
  // True the first time a refused folder is named in this run, so it is reported once.
  bool FirstRefusal(const std::string& folder) { return Refused_.insert(folder).second; }
  // The "Refused to extract into the folder" line, the first time the folder is refused.
  void ReportRefusal(THarvaneLogs& logs, const std::string& folder, const std::string& reason);
  // The path UnwrittenPath would give; logs nothing.
  std::string PlannedPath(const std::string& path) const;

  // /D of a console run: decode every sample that can be decoded, whatever the settings say.
  bool DecodeToWav = false;
  // A worker of a console run: its samples' facts, writes and refusals go into this journal
  // (files stand under temporary names) and the run that commits it names them in order.
  TExtractionJournal* Journal = nullptr;

 private:
  std::unordered_set<std::string> Paths_;
  std::unordered_set<std::string> Refused_;
};

// Extracts one sample of the open bank into folder (ExtractionPath when empty); returns the
// path written, or an empty text when the reader reported failure. With a run, a path the run
// already wrote gets a " (k)" tag instead of being overwritten. A folder that belongs to another
// user, or that others may write into without a sticky bit (or the private default folder when
// it is not private), is refused with a log line (once per run) and nothing is written there.
std::string ExtractSampleToFolder(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                                  int32_t index, const std::string& folder,
                                  TExtractionRun* run = nullptr);
