// A folder extracted as by "Harvane /C /R": the console's own driver with hooks.
#include "shell/FolderRun.h"

#include <filesystem>

#include "shell/CommandLine.h"
#include "shell/HarvaneApp.h"
#include "shell/internal/ConsoleRun.h"

TFolderRunResult RunFolderExtraction(
    const TFolderRunOptions& options, const std::atomic<bool>& cancel,
    const std::function<void(const TFolderRunProgress&)>& progress,
    const std::function<void(std::vector<TLogEntry> lines)>& lines) {
  THarvaneApp app;
  app.Settings = options.Settings;
  BindReader(app, app.Logs);

  TFolderRunResult result;
  std::error_code error;
  // An absolute name never reads as an option ("-x" is a folder here).
  const std::string folder = std::filesystem::absolute(options.Folder, error).string();
  const std::vector<std::string> arguments = {
      "/C",
      "/R",
      options.ScanSubBanks ? "/S1" : "/S0",
      "/J:" + std::to_string(options.Workers),
      "/O:" + options.OutputFolder,
      error ? options.Folder : folder};

  TConsoleHooks hooks;
  hooks.Cancel = &cancel;
  hooks.TerminalProgress = false;
  // The reader's lines are as verbose as the settings say; the command line made here is not
  // echoed into the logs.
  hooks.EchoCommandLine = false;
  hooks.FlushLogs = [&lines](THarvaneLogs& logs, bool withExtraction) {
    std::vector<TLogEntry> out = logs.Lines(logSoundBank);
    logs.ClearLog(logSoundBank);
    if (withExtraction) {
      const std::vector<TLogEntry>& extraction = logs.Lines(logExtraction);
      out.insert(out.end(), extraction.begin(), extraction.end());
      logs.ClearLog(logExtraction);
    }
    if (!out.empty() && lines) lines(std::move(out));
  };
  hooks.Progress = [&](const TRunProgress& done) {
    result.FilesDone = done.FilesDone;
    result.FilesTotal = done.FilesTotal;
    if (progress) progress(done);
  };
  THeadlessHost host(app.Reader, app.Logs);
  TCommandLineRun run;
  result.ExitStatus = RunCommandLine(app, app.Settings, app.Logs, arguments, host, hooks, &run);
  // Lines logged after the last bank (a folder that cannot be found) are handed on too.
  hooks.FlushLogs(app.Logs, true);
  result.FilesFailed = run.FilesFailed;
  result.Written = run.Extraction.WrittenCount();
  result.BanksFound = run.BanksFound;
  result.Cancelled = cancel.load();
  return result;
}
