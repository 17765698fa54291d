// The main window and the Studio project of the open bank: the "Event" column of the sample
// list, the "Events" page, an event's samples in another FSB of the bank file, and a metadata
// bank opened at the assets bank that holds its sound.
#include <QTabWidget>
#include <memory>

#include "reader/StudioProjectFiles.h"
#include "shell/BankOpen.h"
#include "window/BankEditing.h"
#include "window/BankView.h"
#include "window/EventsPage.h"
#include "window/LogPages.h"
#include "window/MainWindow.h"
#include "window/SoundPanel.h"

void TMainWindow::createEventsPage() {
  Events = new TEventsPage(Pages);
  Pages->addTab(Events, "Events");
  connect(Events, &TEventsPage::samplesChosen, this,
          [this](const std::vector<int32_t>& samples) { Bank->selectSamples(samples); });
  connect(Events, &TEventsPage::playRequested, this, [this](int32_t sample) {
    Bank->selectSamples({sample});
    playSelected(0);
  });
  connect(Events, &TEventsPage::fsbRequested, this,
          [this](int32_t event, uint32_t fsb, bool play) { showEventFsb(event, fsb, play); });
  connect(Events, &TEventsPage::extractRequested, this,
          [this](int32_t event) { extractEvent(event); });
}

void TMainWindow::showEventFsb(int32_t event, uint32_t fsb, bool play) {
  if (working()) return;
  const std::string file = App.Reader.FileName();
  const int64_t shown = App.Reader.Offset();
  const int64_t offset = App.StudioNames.FsbOffset(file, fsb);
  if (offset < 0 || offset == shown) return;
  // Replacements belong to the FSB shown: asked about before it goes. After a save the move
  // follows only when the same FSB is shown again (a save in place).
  if (!Editing->confirmDiscard([this, event, fsb, play, file, shown] {
        if (App.Reader.FileName() == file && App.Reader.Offset() == shown)
          showEventFsb(event, fsb, play);
      }))
    return;
  // The rows show the reader's samples, which the worker's load replaces.
  Sound->stop();
  Bank->clearRows();
  App.Logs.SuspendLogRefresh = true;
  auto loaded = std::make_shared<bool>(false);
  auto work = [&app = App, offset, loaded](TReaderWorker&) {
    *loaded = LoadBankAt(app.Reader, app.Logs, offset);
  };
  runJob(work, 0, [this, event, play, loaded](bool) {
    THarvaneLogs& logs = App.Logs;
    if (!*loaded)
      logs.AddLogLine(logSoundBank, "Failed to load any samples from that offset", 1,
                      ToneColor(TLogTone::Problem), logPlain);
    showBank();
    setPanel(0, QString::fromStdString(App.Reader.FileName()));
    Events->selectEvent(event);
    const std::vector<int32_t> samples = Events->selectedSamples();
    if (samples.empty())
      Bank->selectFirstRow();
    else
      Bank->selectSamples(play ? std::vector<int32_t>{samples.front()} : samples);
    logs.SuspendLogRefresh = false;
    logs.RefreshLogView();
    RefreshLogView();
    showWaitingBoxes();
    if (play && !samples.empty()) playSelected(0);
  });
}

std::string TMainWindow::soundFileOf(const std::string& path) {
  const std::string assets = StudioAssetsBankFor(path);
  if (assets.empty()) return path;
  App.Logs.AddLogLine(logSoundBank,
                      "The sound data of  " + StudioFileName(path) + "  lies in  " + assets +
                          "  (its samples are shown with the events of the project)",
                      0, ToneColor(TLogTone::Notice), logBold);
  return assets;
}

bool TMainWindow::studioProjectBeside(const std::string& file) {
  if (StudioBeside.first != file) StudioBeside = {file, HasStudioStringsBeside(file)};
  return StudioBeside.second;
}

void TMainWindow::readStudioProject() {
  // Reading a project's banks takes a while: done here on the worker, it is kept for the window
  // (which reads it, and StudioBeside, only once the job has ended).
  const TBankReader& reader = App.Reader;
  if (reader.StudioSound().Status == TStudioBankStatus::SoundData &&
      studioProjectBeside(reader.FileName()))
    App.StudioNames.ProjectFor(reader.FileName());
}

void TMainWindow::showBankEvents() {
  const TBankReader& reader = App.Reader;
  const std::string& file = reader.FileName();
  std::vector<QString> texts;
  const TStudioProject* project = nullptr;
  std::optional<TStudioSoundKey> shown;
  if (reader.StudioSound().Status == TStudioBankStatus::SoundData && studioProjectBeside(file)) {
    project = App.StudioNames.ProjectFor(file);
    if (project != nullptr) shown = App.StudioNames.KeyOf(file, reader.Offset(), 0);
    if (shown) {
      texts.resize(reader.Samples().size());
      for (uint32_t i = 0; i < texts.size(); ++i) {
        const TStudioSoundKey key{shown->Bank, shown->Fsb, i};
        texts[i] = QString::fromStdString(JoinedEventPaths(*project, key));
        // Localized dialogue and other programmer sounds: no event names them.
        const TStudioSoundUse* use = project->SoundUse(key);
        if (texts[i].isEmpty() && use != nullptr && use->AudioTable) texts[i] = "(audio table)";
      }
    }
  }
  LogStudioProblems(App.StudioNames, App.Logs);
  Bank->model()->SetEventTexts(std::move(texts));
  Events->showProject(shown ? project : nullptr, shown);
}

void TMainWindow::clearBankEvents() {
  Bank->model()->SetEventTexts({});
  Events->showProject(nullptr, std::nullopt);
}
