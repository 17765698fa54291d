#include "shell/EventExtraction.h"

#include <memory>
#include <vector>

#include "reader/StudioProjectFiles.h"
#include "shell/BankOpen.h"
#include "shell/CommandLine.h"

namespace {

// The event's sub-sounds in the reader's open file, sorted by FSB and sub-sound.
std::vector<TStudioSoundKey> EventSounds(TBankSession& bank, THarvaneLogs& logs, int32_t event) {
  std::vector<TStudioSoundKey> keys;
  const std::string& file = bank.Reader.FileName();
  const TStudioProject* project = file.empty() ? nullptr : bank.StudioNames.ProjectFor(file);
  LogStudioProblems(bank.StudioNames, logs);
  if (project == nullptr || event < 0 || static_cast<size_t>(event) >= project->Events.size())
    return keys;
  const auto own = static_cast<uint32_t>(project->BankIndex(StudioFileName(file)));
  for (const TStudioSoundKey& key : project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == own) keys.push_back(key);
  return keys;
}

// A reader of its own over the open file (the same handle and walks), decrypting as the bank's
// reader does, as verbose as the settings say; of its lines only the "Extraction" log's reach
// the logs (its loading lines would list banks the user did not open).
std::unique_ptr<TEventSideBank> SideBank(const TBankSession& bank, const TSettings& settings,
                                         THarvaneLogs& logs) {
  const TBankReader& reader = bank.Reader;
  auto side = std::make_unique<TEventSideBank>();
  // The project the file lies in, as already read.
  side->StudioNames = bank.StudioNames;
  side->Logs.ConsoleMode = logs.ConsoleMode;
  side->Logs.LineSink = [&logs](uint8_t logIndex, TLogEntry line) {
    if (logIndex == logExtraction)
      logs.AddLogLine(logIndex, line.Text, line.Indent, line.Color, line.Flags);
  };
  BindReader(*side, side->Logs);
  TReadingOptions& options = side->Reader.Options();
  options.VerboseMode = settings.VerboseMode;
  options.RecoverKeys = false;
  if (!side->Reader.OpenFile(reader.OpenedBank())) return nullptr;
  return side;
}

}  // namespace

size_t EventSamplesInOpenFile(TBankSession& bank, THarvaneLogs& logs, int32_t event) {
  return EventSounds(bank, logs, event).size();
}

size_t ExtractEventSamples(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                           int32_t event, const std::string& folder, TExtractionRun& run,
                           const std::atomic<bool>& cancel, const TEventProgress& progress) {
  TEventExtractionState state;
  ContinueEventExtraction(bank, settings, logs, event, folder, run, cancel, progress, state, {});
  return state.Written;
}

bool ContinueEventExtraction(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                             int32_t event, const std::string& folder, TExtractionRun& run,
                             const std::atomic<bool>& cancel, const TEventProgress& progress,
                             TEventExtractionState& state, const std::function<bool()>& stopAfter) {
  TEventExtractionState& s = state;
  if (!s.Started) {
    s.Started = true;
    s.Keys = EventSounds(bank, logs, event);
    s.File = bank.Reader.FileName();
    s.LoadedOffset = bank.Reader.Offset();
  }
  if (s.Keys.empty()) return true;
  const std::string& file = s.File;
  while (s.Next < s.Keys.size()) {
    if (cancel.load()) break;
    const TStudioSoundKey& key = s.Keys[s.Next++];
    const int64_t offset = bank.StudioNames.FsbOffset(file, key.Fsb);
    TBankSession* from = &bank;
    THarvaneLogs* fromLogs = &logs;
    if (offset != s.LoadedOffset) {
      // Another FSB of the file: loaded once by the side reader for all its samples.
      if (s.Side == nullptr && !s.SideFailed) {
        s.Side = SideBank(bank, settings, logs);
        s.SideFailed = s.Side == nullptr;
      }
      if (s.Side != nullptr && offset != s.SideOffset) {
        s.SideOffset = offset;
        s.SideLoaded = offset >= 0 && LoadBankAt(s.Side->Reader, s.Side->Logs, offset);
        if (!s.SideLoaded)
          logs.AddLogLine(logExtraction,
                          "The FSB at offset " + OffsetText(offset) + " of  " + file +
                              "  could not be loaded: its samples of the event are not "
                              "extracted",
                          0, ToneColor(TLogTone::Problem), logBold);
      }
      if (s.Side == nullptr || !s.SideLoaded) {
        ++s.Done;
        continue;
      }
      from = s.Side.get();
      fromLogs = &s.Side->Logs;
    }
    const auto index = static_cast<int32_t>(key.Subsound);
    std::string name;
    if (key.Subsound < from->Reader.Samples().size()) {
      name = from->Reader.Samples()[key.Subsound].NameText();
      if (!ExtractSampleToFolder(*from, settings, *fromLogs, index, folder, &run).empty())
        ++s.Written;
    }
    ++s.Done;
    if (progress) progress(s.Done, name);
    if (stopAfter && stopAfter() && s.Next < s.Keys.size()) return false;
  }
  if (s.SideFailed)
    logs.AddLogLine(logExtraction,
                    "The file  " + file +
                        "  could not be opened a second time: the event's "
                        "samples in its other FSBs are not extracted",
                    0, ToneColor(TLogTone::Problem), logBold);
  return true;
}
