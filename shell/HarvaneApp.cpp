// The start-up steps of the program's parts: completing the extraction folder, and the lines
// about the settings file.
#include "shell/HarvaneApp.h"

#include <unistd.h>

#include "shell/LogStyleTable.h"
#include "shell/Support.h"

void CompleteExtractionPath(TSettings& settings) {
  std::string& path = settings.ExtractionPath;
  if (!path.empty() && path.back() != '/') path += '/';
  // Never a folder in the shared temporary folder that another user could make first and fill
  // with links named like our samples. A path that names where the private folder goes (saved
  // by an earlier version as if chosen) is the private folder too, and checked as it is.
  const std::string inTemp = TempFolder() + "/Harvane-" +
                             std::to_string(static_cast<unsigned>(getuid())) + "/";
  const std::string standIn = PrivateFolderPath("Harvane", "Harvane");
  if (path.empty()) path = standIn;
  settings.PrivateExtractionPath = path == standIn || path == inTemp ? path : std::string();
}

void ReportSettingsFile(THarvaneLogs& logs, const TSettings& settings,
                        const std::string& programDir, const std::string& fileName) {
  const std::string passedOver = PassedOverSettingsFolder(programDir);
  if (!passedOver.empty())
    logs.AddLogLine(logSoundBank,
                    "The program folder  @  " + programDir + "  holds no settings (" + passedOver +
                        "): they are read from  @  " + fileName,
                    0, ToneColor(TLogTone::Notice), logPlain);
  if (!settings.SettingsFileCut) return;
  logs.AddLogLine(logSoundBank,
                  "The settings file  @  " + fileName +
                      "  is larger than 1 MiB: the rest of it is "
                      "ignored, and it is not written back",
                  0, ToneColor(TLogTone::Notice), logPlain);
}
