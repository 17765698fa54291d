// The main window's side of sample replacement: the editing controller's actions in the menus,
// its busy state, and the rows, waveform and details of replaced samples.
#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTreeView>

#include "window/BankEditing.h"
#include "window/MainWindow.h"

bool TMainWindow::working() const {
  return Job != nullptr || (Editing != nullptr && Editing->busy());
}

void TMainWindow::createEditing() {
  Editing = new TBankEditing(App, Desk, this);
  EntriesMenu->addSeparator();
  EntriesMenu->addAction(Editing->ReplaceAction);
  EntriesMenu->addAction(Editing->RevertAction);
  SampleMenu->addSeparator();
  SampleMenu->addAction(Editing->ReplaceAction);
  SampleMenu->addAction(Editing->RevertAction);
  MainMenu->insertAction(CloseFileAction, Editing->SaveAsAction);

  connect(Editing->ReplaceAction, &QAction::triggered, this,
          [this] { Editing->replaceSample(firstSelectedSample()); });
  connect(Editing->RevertAction, &QAction::triggered, this,
          [this] { Editing->revertSample(firstSelectedSample()); });
  connect(Editing->SaveAsAction, &QAction::triggered, this, [this] { Editing->saveBankAs(); });
  connect(Editing, &TBankEditing::busyChanged, this, [this](bool busy) {
    if (busy) {
      stopPlaying();
      Progress->setRange(0, 0);
    }
    setBusyLook(busy);
    updateEditActions();
    if (!busy && PendingOpen && !working()) {
      const std::string path = *PendingOpen;
      PendingOpen.reset();
      QMetaObject::invokeMethod(this, [this, path] { requestOpenBank(path); },
                                Qt::QueuedConnection);
    }
  });
  connect(Editing, &TBankEditing::sampleChanged, this, [this](int32_t index) {
    SampleModel->SampleChanged(index);
    // The selected sample shows its new (or stored) waveform and details.
    const QModelIndexList rows = SampleView->selectionModel()->selectedRows();
    if (rows.size() == 1 && SampleModel->SampleIndex(rows.first().row()) == index) {
      stopPlaying();
      sampleSelectionChanged();
    }
    updateEditActions();
  });
  connect(Editing, &TBankEditing::bankSaved, this, [this] { SampleModel->SampleChanged(-1); });
  SampleModel->ReplacedTip = [this](int32_t index) { return Editing->replacedTip(index); };
}

void TMainWindow::updateEditActions() {
  if (Editing != nullptr) Editing->updateActions(firstSelectedSample(), working());
}
