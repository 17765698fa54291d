// The program-wide objects: binding the reader to the logs and completing the extraction folder.
#include "shell/HarvaneApp.h"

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
  Reader.Verbose = Settings.VerboseMode;
  Reader.Keys.clear();
  for (const std::string& key : Settings.Keys) Reader.Keys.push_back(KeyFromText(key));
}

void THarvaneApp::CompleteExtractionPath() {
  std::string& path = Settings.ExtractionPath;
  if (!path.empty()) {
    if (path.back() != '/') path += '/';
    return;
  }
  // Never a folder in the shared temporary folder that another user could make first and fill
  // with links named like our samples.
  PrivateExtractionFolder = PrivateFolderPath("Harvane", "Harvane");
  path = PrivateExtractionFolder;
}
