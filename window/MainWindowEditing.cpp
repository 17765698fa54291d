// The main window's side of sample replacement: the editing controller's actions in the menus,
// its busy state, and the rows, waveform and details of replaced samples.
#include <QAction>
#include <QMenu>
#include <QProgressBar>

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
  Editing = new TBankEditing(App, Desk, this);
  EntriesMenu->addSeparator();
  EntriesMenu->addAction(Editing->ReplaceAction);
  EntriesMenu->addAction(Editing->RevertAction);
  Bank->addMenuSeparator();
  Bank->addMenuAction(Editing->ReplaceAction);
  Bank->addMenuAction(Editing->RevertAction);
  MainMenu->insertAction(CloseFileAction, Editing->SaveAsAction);

  connect(Editing->ReplaceAction, &QAction::triggered, this,
          [this] { Editing->replaceSample(Bank->firstSelectedSample()); });
  connect(Editing->RevertAction, &QAction::triggered, this,
          [this] { Editing->revertSample(Bank->firstSelectedSample()); });
  connect(Editing->SaveAsAction, &QAction::triggered, this, [this] { Editing->saveBankAs(); });
  connect(Editing, &TBankEditing::busyChanged, this, [this](bool busy) {
    if (busy) {
      Sound->stop();
      // An empty range makes the bar show activity without a percentage.
      Progress->setRange(0, 0);
    }
    setBusyLook(busy);
    updateEditActions();
    // A bank requested during the edit was held back by OpenBank; it is opened now, as after a
    // job.
    if (!busy && PendingOpen && !working()) {
      const std::string path = *PendingOpen;
      PendingOpen.reset();
      QMetaObject::invokeMethod(this, [this, path] { requestOpenBank(path); },
                                Qt::QueuedConnection);
    }
  });
  connect(Editing, &TBankEditing::sampleChanged, this, [this](int32_t index) {
    Bank->model()->SampleChanged(index);
    // The selected sample shows its new (or stored) waveform and details.
    const std::vector<int> rows = Bank->selectedRows();
    if (rows.size() == 1 && Bank->model()->SampleIndex(rows.front()) == index) {
      // Playback still has the audio from before the change, so it stops before the selection is
      // shown anew.
      Sound->stop();
      sampleSelectionChanged();
    }
    updateEditActions();
  });
  connect(Editing, &TBankEditing::bankSaved, this, [this] { Bank->model()->SampleChanged(-1); });
  // The model and sound panel ask the controller at the time of need, so they keep no copy of the
  // replacements here.
  Bank->model()->ReplacedTip = [this](int32_t index) { return Editing->replacedTip(index); };
  Bank->model()->ReplacedRow = [this](int32_t index, TFsbSample& shown) {
    return Editing->replacedRow(index, shown);
  };
  Sound->ReplacedAudio = [this](int32_t index) { return Editing->replacedAudio(index); };
}

void TMainWindow::updateEditActions() {
  if (Editing != nullptr) Editing->updateActions(Bank->firstSelectedSample(), working());
}
