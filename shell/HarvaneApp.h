// The program-wide objects of the main program: settings, logs and the long-lived reader.
#pragma once

#include <string>

#include "reader/BankReader.h"
#include "shell/Logs.h"
#include "shell/SampleExport.h"
#include "shell/Settings.h"
#include "shell/StudioNaming.h"

struct THarvaneApp {
  // The reader reads with the settings' options: verbose mode and the keys.
  THarvaneApp() { Reader.ReadWith(Settings); }
  THarvaneApp(const THarvaneApp&) = delete;
  THarvaneApp& operator=(const THarvaneApp&) = delete;

  TSettings Settings;
  THarvaneLogs Logs;
  TBankReader Reader;
  // The decoding library's view of the loaded bank, for decoded and rebuilt extraction.
  TDecodedBankCache DecodedBanks;
  std::string ProgramDir;  // ends in "/"
  // The private folder an empty ExtractionPath stands for; made with mode 0700 and checked
  // before anything is written into it.
  std::string PrivateExtractionFolder;
  // The Studio project of the open bank's folder, read when first asked for.
  TStudioNameCache StudioNames;

  bool ConsoleMode() const { return Logs.ConsoleMode; }
  // Installs the two log callbacks (and, in console mode, the events line of each sample of a
  // Studio project).
  void BindReader();
  // An empty ExtractionPath becomes the private folder $XDG_RUNTIME_DIR/Harvane/ (or
  // <temp>/Harvane-<uid>/), as does one that names either place; any other gets a trailing
  // "/". The private folder is never saved as ExtractionPath.
  void CompleteExtractionPath();
  // A line in the "Sound Bank" log when the settings file read (fileName) does not lie in the
  // program's folder because other users may write there, and one when it was larger than
  // kMaxIniBytes.
  void ReportSettingsFile(const std::string& fileName);
};
