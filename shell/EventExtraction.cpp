#include "shell/EventExtraction.h"

#include <memory>
#include <vector>

#include "reader/StudioProjectFiles.h"
#include "shell/BankOpen.h"
#include "shell/CommandLine.h"

namespace {

// The event's sub-sounds in the reader's open file, sorted by FSB and sub-sound; project gets
// the project of the file.
std::vector<TStudioSoundKey> EventSounds(THarvaneApp& app, int32_t event,
                                         const TStudioProject*& project) {
  std::vector<TStudioSoundKey> keys;
  const std::string& file = app.Reader.FileName();
  project = file.empty() ? nullptr : app.StudioNames.ProjectFor(file);
  LogStudioProblems(app);
  if (project == nullptr || event < 0 || static_cast<size_t>(event) >= project->Events.size())
    return keys;
  const auto bank = static_cast<uint32_t>(project->BankIndex(StudioFileName(file)));
  for (const TStudioSoundKey& key : project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == bank) keys.push_back(key);
  return keys;
}

// A reader of its own over the app's open file, decrypting as the app's does, with the app's
// settings; of its lines only the "Extraction" log's reach the app's logs (its loading lines
// would list banks the user did not open).
std::unique_ptr<THarvaneApp> SideApp(THarvaneApp& app) {
  auto side = std::make_unique<THarvaneApp>();
  side->Settings = app.Settings;
  side->ProgramDir = app.ProgramDir;
  side->PrivateExtractionFolder = app.PrivateExtractionFolder;
  side->Logs.ConsoleMode = app.Logs.ConsoleMode;
  side->Logs.LineSink = [&logs = app.Logs](uint8_t logIndex, TLogEntry line) {
    if (logIndex == logExtraction)
      logs.AddLogLine(logIndex, line.Text, line.Indent, line.Color, line.Flags);
  };
  side->BindReader();
  side->Settings.RecoverKeys = false;
  side->Settings.Keys.clear();
  if (app.Reader.Encrypted()) side->Settings.Keys = {app.Reader.Key()};
  if (!side->Reader.OpenFile(app.Reader.FileName())) return nullptr;
  return side;
}

}  // namespace

size_t EventSamplesInOpenFile(THarvaneApp& app, int32_t event) {
  const TStudioProject* project = nullptr;
  return EventSounds(app, event, project).size();
}

size_t ExtractEventSamples(THarvaneApp& app, int32_t event, const std::string& folder,
                           TExtractionRun& run, const std::atomic<bool>& cancel,
                           const TEventProgress& progress) {
  TEventExtractionState state;
  ContinueEventExtraction(app, event, folder, run, cancel, progress, state, {});
  return state.Written;
}

bool ContinueEventExtraction(THarvaneApp& app, int32_t event, const std::string& folder,
                             TExtractionRun& run, const std::atomic<bool>& cancel,
                             const TEventProgress& progress, TEventExtractionState& state,
                             const std::function<bool()>& stopAfter) {
  TEventExtractionState& s = state;
  if (!s.Started) {
    s.Started = true;
    const TStudioProject* project = nullptr;
    s.Keys = EventSounds(app, event, project);
    s.File = app.Reader.FileName();
    s.LoadedOffset = app.Reader.Offset();
  }
  if (s.Keys.empty()) return true;
  const std::string& file = s.File;
  while (s.Next < s.Keys.size()) {
    if (cancel.load()) break;
    const TStudioSoundKey& key = s.Keys[s.Next++];
    const int64_t offset = app.StudioNames.FsbOffset(file, key.Fsb);
    THarvaneApp* from = &app;
    if (offset != s.LoadedOffset) {
      // Another FSB of the file: loaded once by the side reader for all its samples.
      if (s.Side == nullptr && !s.SideFailed) {
        s.Side = SideApp(app);
        s.SideFailed = s.Side == nullptr;
      }
      if (s.Side != nullptr && offset != s.SideOffset) {
        s.SideOffset = offset;
        s.SideLoaded = offset >= 0 && LoadBankAt(*s.Side, offset);
        if (!s.SideLoaded)
          app.Logs.AddLogLine(logExtraction,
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
    }
    const auto index = static_cast<int32_t>(key.Subsound);
    std::string name;
    if (key.Subsound < from->Reader.Samples().size()) {
      name = from->Reader.Samples()[key.Subsound].NameText();
      if (!ExtractSampleToFolder(*from, index, folder, &run).empty()) ++s.Written;
    }
    ++s.Done;
    if (progress) progress(s.Done, name);
    if (stopAfter && stopAfter() && s.Next < s.Keys.size()) return false;
  }
  if (s.SideFailed)
    app.Logs.AddLogLine(logExtraction,
                        "The file  " + file + "  could not be opened a second time: the event's "
                        "samples in its other FSBs are not extracted",
                        0, ToneColor(TLogTone::Problem), logBold);
  return true;
}
