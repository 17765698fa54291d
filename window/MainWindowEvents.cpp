// The main window and the Studio project of the open bank: the "Event" column of the sample
// list, the "Events" page, and a metadata bank opened at the assets bank that holds its sound.
#include <QTabWidget>

#include "reader/StudioProjectFiles.h"
#include "window/BankView.h"
#include "window/EventsPage.h"
#include "window/LogPages.h"
#include "window/MainWindow.h"

void TMainWindow::createEventsPage() {
  Events = new TEventsPage(Pages);
  Pages->addTab(Events, "Events");
  connect(Events, &TEventsPage::samplesChosen, this,
          [this](const std::vector<int32_t>& samples) { Bank->selectSamples(samples); });
  connect(Events, &TEventsPage::playRequested, this, [this](int32_t sample) {
    Bank->selectSamples({sample});
    playSelected(0);
  });
  connect(Events, &TEventsPage::extractRequested, this, [this](const std::vector<int32_t>& samples) {
    Bank->selectSamples(samples);
    extractSelected(false);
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

void TMainWindow::showBankEvents() {
  const TBankReader& reader = App.Reader;
  const std::string& file = reader.FileName();
  std::vector<QString> texts;
  const TStudioProject* project = nullptr;
  std::optional<TStudioSoundKey> shown;
  if (reader.StudioSound().Status == TStudioBankStatus::SoundData && HasStudioStringsBeside(file)) {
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
  LogStudioProblems(App);
  Bank->model()->SetEventTexts(std::move(texts));
  Events->showProject(shown ? project : nullptr, shown);
}

void TMainWindow::clearBankEvents() {
  Bank->model()->SetEventTexts({});
  Events->showProject(nullptr, std::nullopt);
}
