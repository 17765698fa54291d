// Opening a bank file and loading the bank in it, shared by the console and the window.
#include "shell/BankOpen.h"

#include "reader/TextFormat.h"

// Opens a bank file at its start or moves the already open reader to a later header, logging each
// step before loading, so the log shows what was tried even when loading fails.
std::string OffsetText(int64_t offset) {
  return Format("%s%.8llX", HexPrefix, static_cast<unsigned long long>(offset));
}

bool OpenBankFile(TBankReader& reader, THarvaneLogs& logs, const std::string& path) {
  logs.AddLogLine(logSoundBank, "Opening file  @  " + path, 0, ToneColor(TLogTone::Heading),
                  logBold);
  return reader.OpenFile(path) && reader.Load();
}

void LogNotABank(THarvaneLogs& logs, uint32_t fileId, uint32_t flags) {
  logs.AddLogLine(logSoundBank,
                  Format("Not a valid FSB file format (FileID: %s%.8X)", HexPrefix, fileId), 1,
                  ToneColor(TLogTone::Problem), flags);
}

bool LoadBankAt(TBankReader& reader, THarvaneLogs& logs, int64_t offset) {
  reader.SetOffset(offset);
  logs.AddLogLine(logSoundBank, "Found Valid FSB Header @ Offset " + OffsetText(offset), 0,
                  ToneColor(TLogTone::Heading), logBold);
  return reader.Load();
}

int64_t FindLoadableHeader(TBankReader& reader, THarvaneLogs& logs, int64_t start, int64_t length) {
  const int64_t end = length < 0 ? -1 : start + length;
  // Candidates are walked through the reader's opened file without loading them into it (the
  // bank it holds, which a window may be showing, stays as it is); the Load that follows a
  // candidate which loads takes the walk made here.
  while (end < 0 || start < end) {
    const int64_t found = reader.FindHeader(start, end < 0 ? -1 : end - start);
    if (found < 0) return -1;
    if (reader.LoadsAt(found)) return found;
    logs.AddLogLine(
        logSoundBank,
        "Passed over a header at offset " + OffsetText(found) + " that holds no bank that loads", 1,
        ToneColor(TLogTone::Notice), logPlain);
    start = found + 1;
  }
  return -1;
}
