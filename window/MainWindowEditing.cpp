// The main window's side of sample replacement: the editing controller's actions in the menus,
// its busy state, and the rows, waveform and details of replaced samples.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>

#include "shell/BankOpen.h"
#include "shell/BankReplace.h"

#include "window/BankEditing.h"
#include "window/BankView.h"
#include "window/MainWindow.h"
#include "window/SoundPanel.h"

// Connects the editing controller to the window and defines when the window counts as working:
// during a reader job, while a key is asked for, or while the controller is busy. createEditing
// must run before anything uses Editing unguarded; working() and updateEditActions() allow for it
// being null. Signals from the controller then refresh rows, sound and actions, while the list and
// sound panel fetch replaced data through callbacks.
bool TMainWindow::working() const {
  return Job != nullptr || AskingKey || (Editing != nullptr && Editing->busy());
}

void TMainWindow::createEditing() {
  Editing = new TBankEditing(App.Logs, App.Reader, Desk, this);
  EntriesMenu->addSeparator();
  EntriesMenu->addAction(Editing->ReplaceAction);
  EntriesMenu->addAction(Editing->RevertAction);
  EntriesMenu->addAction(Editing->ReplaceFolderAction);
  Bank->addMenuSeparator();
  Bank->addMenuAction(Editing->ReplaceAction);
  Bank->addMenuAction(Editing->RevertAction);
  MainMenu->insertAction(CloseFileAction, Editing->SaveAction);
  MainMenu->insertAction(CloseFileAction, Editing->SaveAsAction);

  connect(Editing->ReplaceAction, &QAction::triggered, this,
          [this] { Editing->replaceSample(Bank->firstSelectedSample()); });
  connect(Editing->ReplaceFolderAction, &QAction::triggered, this, [this] { replaceFromFolder(); });
  connect(Editing->RevertAction, &QAction::triggered, this,
          [this] { Editing->revertSample(Bank->firstSelectedSample()); });
  connect(Editing->SaveAction, &QAction::triggered, this, [this] { Editing->saveBank(); });
  connect(Editing->SaveAsAction, &QAction::triggered, this, [this] { Editing->saveBankAs(); });
  connect(Editing, &TBankEditing::busyChanged, this, [this](bool busy) {
    if (busy) {
      Sound->stop();
      Progress->setRange(0, 0);
    }
    setBusyLook(busy);
    updateEditActions();
    if (!busy) openPendingBank();
  });
  connect(Editing, &TBankEditing::sampleChanged, this, [this](int32_t index) {
    Bank->model()->SampleChanged(index);
    // The selected sample shows its new (or stored) waveform and details.
    const std::vector<int> rows = Bank->selectedRows();
    if (rows.size() == 1 && Bank->model()->SampleIndex(rows.front()) == index) {
      Sound->stop();
      sampleSelectionChanged();
    }
    updateEditActions();
    updateTitle();
  });
  connect(Editing, &TBankEditing::bankSaved, this,
          [this](const QString& path, bool, const QString& what) {
            reopenSavedBank(QFile::encodeName(path).toStdString(), App.Reader.Offset(),
                            Bank->firstSelectedSample(), what);
          });
  Bank->model()->ReplacedTip = [this](int32_t index) { return Editing->replacedTip(index); };
  Bank->model()->ReplacedRow = [this](int32_t index, TSampleRow& shown) {
    return Editing->replacedRow(index, shown);
  };
  Sound->ReplacedAudio = [this](int32_t index) { return Editing->replacedAudio(index); };
}

void TMainWindow::updateTitle() {
  const std::string& file = App.Reader.FileName();
  const bool shown = Editing != nullptr && Editing->hasBank() && !file.empty();
  if (!shown) {
    setWindowModified(false);
    setWindowTitle(ProgramCaption);
    return;
  }
  const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).fileName();
  // "[*]" is where Qt shows the "*" of a modified window.
  setWindowTitle(name + "[*] - " + ProgramCaption);
  setWindowModified(Editing->unsaved());
}

void TMainWindow::reopenSavedBank(const std::string& path, int64_t offset, int32_t sample,
                                  const QString& what) {
  if (Closed) return;
  std::function<void()> then = Editing->takeAfterSave();
  clearLog(logSoundBank);
  App.Logs.SuspendLogRefresh = true;
  Opening = true;
  Sound->stop();
  Bank->clearRows();
  clearBankEvents();
  // The bank where it was: at the start of the file, at a Studio bank's sound data, or inside a
  // larger file at the same place (the bytes before it are kept as they were).
  auto loaded = std::make_shared<bool>(false);
  auto work = [this, path, offset, loaded](TReaderWorker&) {
    TBankReader& reader = App.Reader;
    *loaded = OpenBankFile(App.Reader, App.Logs, path) && reader.Offset() == offset;
    if (!*loaded && !reader.FileName().empty() && offset >= 0 &&
        static_cast<uint64_t>(offset) < reader.FileSize())
      *loaded = LoadBankAt(App.Reader, App.Logs, offset);
    if (*loaded) readStudioProject();
  };
  runJob(work, 0, [this, loaded, sample, what, then = std::move(then)](bool) {
    if (dropSupersededOpen()) return;
    if (*loaded) showBank();
    finishOpen(*loaded, App.Reader.FileId(), false);
    if (*loaded && sample >= 0) Bank->selectSamples({sample});
    if (*loaded) setPanel(0, what);
    if (then) then();
  });
}

void TMainWindow::replaceFromFolder() {
  if (working() || !Editing->readyToReplace()) return;
  QString chosen = ReplaceFolder;
  if (!Desk.BrowseFolder(this, "Replace from Folder: the folder of edited samples", chosen)) return;
  ReplaceFolder = chosen;
  const std::string folder = QFile::encodeName(chosen).toStdString();
  // The files are matched to the samples as the console's replacement run matches them, which
  // extracts each sample for the comparison: on the worker, with the reader.
  auto match = std::make_shared<TFolderReplacements>();
  auto work = [&app = App, match, folder](TReaderWorker&) {
    *match = MatchFolderReplacements(app, app.Settings, app.Logs, folder);
  };
  runJob(work, 0, [this, match, folder](bool cancelled) {
    showWaitingBoxes();
    if (!cancelled) Editing->replaceFromFolder(folder, *match);
  });
}

void TMainWindow::updateEditActions() {
  if (Editing != nullptr) Editing->updateActions(Bank->firstSelectedSample(), working());
}
