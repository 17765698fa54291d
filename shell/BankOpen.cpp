// Opening a bank file and loading the bank in it, shared by the console and the window.
#include "shell/BankOpen.h"

#include "reader/TextFormat.h"

// Opens a bank file at its start or moves the already open reader to a later header, logging each
// step before loading, so the log shows what was tried even when loading fails.
std::string OffsetText(int64_t offset) {
  return Format("%s%.8llX", HexPrefix, static_cast<unsigned long long>(offset));
}

bool OpenBankFile(THarvaneApp& app, const std::string& path) {
  app.Logs.AddLogLine(logSoundBank, "Opening file  @  " + path, 0, ToneColor(TLogTone::Heading),
                      logBold);
  // Load runs only if the file could be opened.
  return app.Reader.OpenFile(path) && app.Reader.Load();
}

void LogNotABank(THarvaneApp& app, uint32_t fileId, uint32_t flags) {
  app.Logs.AddLogLine(logSoundBank,
                      Format("Not a valid FSB file format (FileID: %s%.8X)", HexPrefix, fileId), 1,
                      ToneColor(TLogTone::Problem), flags);
}

bool LoadBankAt(THarvaneApp& app, int64_t offset) {
  // The offset must be set before Load, which takes no position itself.
  app.Reader.SetOffset(offset);
  app.Logs.AddLogLine(logSoundBank, "Found Valid FSB Header @ Offset " + OffsetText(offset), 0,
                      ToneColor(TLogTone::Heading), logBold);
  return app.Reader.Load();
}
