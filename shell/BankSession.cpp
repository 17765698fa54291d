// The bank the program has open: its reader bound to the logs.
#include "shell/BankSession.h"

void BindReader(TBankSession& bank, THarvaneLogs& logs) {
  TBankReader& reader = bank.Reader;
  reader.OnBankLog = logs.BankLogProc();
  reader.OnExtractLog = logs.ExtractLogProc();
  reader.SampleNote = [&bank, &logs](uint32_t sample) {
    TStudioSoundKey key;
    const TStudioProject* project =
        logs.ConsoleMode ? bank.StudioNames.SampleOf(bank.Reader, sample, key) : nullptr;
    LogStudioProblems(bank.StudioNames, logs);
    return project == nullptr ? std::string() : SampleEventsLine(*project, key);
  };
}
