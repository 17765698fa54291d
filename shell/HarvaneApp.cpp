// The program-wide objects: binding the reader to the logs and completing the extraction folder.
#include "HarvaneApp.h"

#include "Support.h"

void THarvaneApp::BindReader() {
  Reader.OnBankLog = Logs.BankLogProc();
  Reader.OnExtractLog = Logs.ExtractLogProc();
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
  std::string temp = TempFolder();
  if (temp.empty()) {
    path = ProgramDir + "Dumps/";
    return;
  }
  if (temp.back() != '/') temp += '/';
  path = temp + "Harvane/";
}
