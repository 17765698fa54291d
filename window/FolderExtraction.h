// "Extract Folder...": every file below a folder the user chooses, extracted as the console's
// /R run extracts it (shell/FolderRun.h) with the window's current options, into the extraction
// folder with the tree mirrored below it. The work runs as a reader job on a worker thread; its
// log lines reach the "Extraction" log in the order of a console run's log file.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "shell/FolderRun.h"
#include "shell/Settings.h"
#include "window/ReaderJob.h"

class TFolderExtraction {
 public:
  // The progress bar's range: the share of the folder's bytes done.
  static constexpr int kSteps = 1000;

  // Takes the options as they are now: later changes in the window do not reach the run.
  TFolderExtraction(const TSettings& settings, const std::string& folder);

  // The folder the run writes into (the private extraction folder when no path is set).
  std::string OutputFolder() const;
  // The work for a reader job: reports progress (bar value and status text) at most every
  // refresh interval, and writes the run's lines into logs from the worker thread.
  TReaderWorker::TWork Work(THarvaneLogs& logs);
  // The line that opens the run in the "Extraction" log; the run's time starts here.
  void Started(THarvaneLogs& logs);
  // After the job: the summary line (files read, banks found, samples written, failures, time),
  // and the status text.
  QString Finished(THarvaneLogs& logs, bool cancelled) const;

 private:
  TFolderRunOptions RunOptions;
  std::shared_ptr<TFolderRunResult> RunResult = std::make_shared<TFolderRunResult>();
  std::chrono::steady_clock::time_point Start;
};
