// The owner of the program's parts, for main and the window: the settings, the logs, the bank
// open in the program and the program's folder. Routines below take the parts they use.
#pragma once

#include <string>

#include "shell/BankSession.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

struct THarvaneApp : TBankSession {
  // The reader reads with the settings' options: verbose mode and the keys.
  THarvaneApp() { Reader.ReadWith(Settings); }

  TSettings Settings;
  THarvaneLogs Logs;
  std::string ProgramDir;  // ends in "/"
};

// An empty ExtractionPath becomes the private folder $XDG_RUNTIME_DIR/Harvane/ (or
// <temp>/Harvane-<uid>/), as does one that names either place, and PrivateExtractionPath names
// it; any other gets a trailing "/". The private folder is never saved as ExtractionPath.
void CompleteExtractionPath(TSettings& settings);
// A line in the "Sound Bank" log when the settings file read (fileName) does not lie in the
// program's folder because other users may write there, and one when it was larger than
// kMaxIniBytes.
void ReportSettingsFile(THarvaneLogs& logs, const TSettings& settings,
                        const std::string& programDir, const std::string& fileName);
