// The program-wide objects: binding the reader to the logs and completing the extraction folder.
#include "shell/HarvaneApp.h"

#include <unistd.h>

#include "shell/LogStyleTable.h"
#include "shell/Support.h"

void THarvaneApp::BindReader() {
  Reader.OnBankLog = Logs.BankLogProc();
  Reader.OnExtractLog = Logs.ExtractLogProc();
  Reader.SampleNote = [this](uint32_t sample) {
    TStudioSoundKey key;
    const TStudioProject* project =
        Logs.ConsoleMode ? StudioNames.SampleOf(Reader, sample, key) : nullptr;
    LogStudioProblems(*this);
    return project == nullptr ? std::string() : SampleEventsLine(*project, key);
  };
}

void THarvaneApp::CompleteExtractionPath() {
  std::string& path = Settings.ExtractionPath;
  if (!path.empty() && path.back() != '/') path += '/';
  // Never a folder in the shared temporary folder that another user could make first and fill
  // with links named like our samples. A path that names where the private folder goes (saved
  // by an earlier version as if chosen) is the private folder too, and checked as it is.
  const std::string inTemp = TempFolder() + "/Harvane-" +
                             std::to_string(static_cast<unsigned>(getuid())) + "/";
  const std::string standIn = PrivateFolderPath("Harvane", "Harvane");
  if (path.empty()) path = standIn;
  if (path == standIn || path == inTemp) PrivateExtractionFolder = path;
  Settings.PrivateExtractionPath = PrivateExtractionFolder;
}

void THarvaneApp::ReportSettingsFile(const std::string& fileName) {
  const std::string passedOver = PassedOverSettingsFolder(ProgramDir);
  if (!passedOver.empty())
    Logs.AddLogLine(logSoundBank,
                    "The program folder  @  " + ProgramDir + "  holds no settings (" + passedOver +
                        "): they are read from  @  " + fileName,
                    0, ToneColor(TLogTone::Notice), logPlain);
  if (!Settings.SettingsFileCut) return;
  Logs.AddLogLine(logSoundBank,
                  "The settings file  @  " + fileName + "  is larger than 1 MiB: the rest of it is "
                  "ignored, and it is not written back",
                  0, ToneColor(TLogTone::Notice), logPlain);
}
