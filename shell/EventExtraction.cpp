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
  side->Reader.RecoverKeys = false;
  side->Reader.Keys.clear();
  if (app.Reader.Encrypted()) side->Reader.Keys = {app.Reader.Key()};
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
  const TStudioProject* project = nullptr;
  const std::vector<TStudioSoundKey> keys = EventSounds(app, event, project);
  if (keys.empty()) return 0;
  const std::string file = app.Reader.FileName();
  const int64_t loadedOffset = app.Reader.Offset();
  std::unique_ptr<THarvaneApp> side;
  bool sideFailed = false;
  int64_t sideOffset = -1;
  bool sideLoaded = false;
  size_t done = 0;
  size_t written = 0;
  for (const TStudioSoundKey& key : keys) {
    if (cancel.load()) break;
    const int64_t offset = app.StudioNames.FsbOffset(file, key.Fsb);
    THarvaneApp* from = &app;
    if (offset != loadedOffset) {
      // Another FSB of the file: loaded once by the side reader for all its samples.
      if (side == nullptr && !sideFailed) {
        side = SideApp(app);
        sideFailed = side == nullptr;
      }
      if (side != nullptr && offset != sideOffset) {
        sideOffset = offset;
        sideLoaded = offset >= 0 && LoadBankAt(*side, offset);
        if (!sideLoaded)
          app.Logs.AddLogLine(logExtraction,
                              "The FSB at offset " + OffsetText(offset) + " of  " + file +
                                  "  could not be loaded: its samples of the event are not "
                                  "extracted",
                              0, ToneColor(TLogTone::Problem), logBold);
      }
      if (side == nullptr || !sideLoaded) {
        ++done;
        continue;
      }
      from = side.get();
    }
    const auto index = static_cast<int32_t>(key.Subsound);
    std::string name;
    if (key.Subsound < from->Reader.Samples().size()) {
      name = from->Reader.Samples()[key.Subsound].NameText();
      if (!ExtractSampleToFolder(*from, index, folder, &run).empty()) ++written;
    }
    ++done;
    if (progress) progress(done, name);
  }
  if (sideFailed)
    app.Logs.AddLogLine(logExtraction,
                        "The file  " + file + "  could not be opened a second time: the event's "
                        "samples in its other FSBs are not extracted",
                        0, ToneColor(TLogTone::Problem), logBold);
  return written;
}
