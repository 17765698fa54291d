// A whole folder extracted as the console's /R run does it, for the window: every file below
// the folder, on worker threads, with progress reports and a cancel flag. The console and this
// share one implementation, so the files, their names and the log lines are the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/BankCipher.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

struct TFolderRunOptions {
  std::string Folder;        // walked: every regular file below it, links to folders not followed
  std::string OutputFolder;  // the output mirrors the tree below this folder
  // The extraction options: wave header, file extensions, MP3 frame check, decoding to WAV, the
  // Ogg rebuild, verbose lines, the keys of the settings, and the private folder an empty
  // extraction path stands for (checked as the window checks it).
  TSettings Settings;  // with every key the window knows
  bool ScanSubBanks = false;   // look for banks inside each file, as /S
  unsigned Workers = 0;        // 0: one for each core
};

struct TFolderRunProgress {
  size_t FilesDone = 0;
  size_t FilesTotal = 0;
  uint64_t BytesDone = 0;
  uint64_t BytesTotal = 0;
  std::string File;  // the file just done
};

struct TFolderRunResult {
  int ExitStatus = 0;      // as a console run's (the last file decides)
  size_t FilesTotal = 0;   // files found below the folder
  size_t FilesDone = 0;    // files handled before the end or the cancel
  size_t FilesFailed = 0;  // files not extracted in full (unreadable, no bank, a sample failed)
  size_t Written = 0;      // files written
  size_t BanksFound = 0;   // banks whose header was read
  bool Cancelled = false;
};

// Runs on the calling thread (and its workers) until done or cancelled; cancel is looked at
// between files and between samples, and once it is set nothing more is written. progress is
// called after each file, lines with the log lines of each bank in the order of a console run's
// log file ("Sound Bank" lines, then "Extraction" lines); both on the calling thread.
TFolderRunResult RunFolderExtraction(
    const TFolderRunOptions& options, const std::atomic<bool>& cancel,
    const std::function<void(const TFolderRunProgress&)>& progress,
    const std::function<void(std::vector<TLogEntry> lines)>& lines);
