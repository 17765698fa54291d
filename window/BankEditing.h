// Replacing samples of the bank the window shows and saving it anew: the editing session, the
// encodes and saves on a worker thread, the actions ("Replace Sample...", "Revert Sample",
// "Save Bank As...") and the questions and messages around them.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "format/BankCipher.h"
#include "shell/BankEdits.h"
#include "shell/HarvaneApp.h"
#include "window/WindowDesk.h"

class QAction;
class QWidget;
struct TFsbSample;

class TBankEditing : public QObject {
  Q_OBJECT

 public:
  // The dialogs and boxes come from desk; owner is the window they belong to (it owns this).
  TBankEditing(THarvaneApp& app, IWindowDesk& desk, QWidget* owner);
  ~TBankEditing() override;

  // The bank the window now shows (any replacements of the one before are gone: the caller has
  // asked with confirmDiscard). The session itself is opened with the first replacement.
  void setBank(std::shared_ptr<TOpenedBank> opened, uint64_t offset);
  void clearBank();
  bool hasBank() const { return Opened != nullptr; }
  // While a replacement is encoded or the bank is written on the worker.
  bool busy() const { return Worker.joinable(); }

  bool isReplaced(int32_t index) const;
  // What the list's tooltip says of a replaced row; empty for the others.
  QString replacedTip(int32_t index) const;
  // A replaced sample's row: sets in shown (the stored sample) what the new audio changes, as the
  // saved bank will be read (data size, frames, rate, channels, loop, the loop mode of FSB3/FSB4),
  // and returns true; false for the others.
  bool replacedRow(int32_t index, TFsbSample& shown) const;
  // The new audio of a replaced sample (empty for the others).
  TReplacedAudio replacedAudio(int32_t index) const;
  // Lines for the "Sample" page after the sample's details.
  void addDetails(int32_t index);
  bool unsaved() const { return Edits.IsOpen() && Edits.Unsaved(); }

  // Commands, for the selected sample (-1 for none).
  void replaceSample(int32_t index);
  bool revertSample(int32_t index);
  void saveBankAs();
  // Before the bank goes (closing it or the window, opening another): with unsaved replacements
  // asks Save / Discard / Cancel, after waiting for the encode or write in progress. True when the
  // caller may go on now; false when it must not (cancelled, or a save started: then, when the
  // save succeeds, then runs).
  bool confirmDiscard(std::function<void()> then);

  // Enables the actions for the sample selected (-1 for none) and whether the window is busy.
  void updateActions(int32_t selected, bool windowBusy);

  QAction* ReplaceAction = nullptr;
  QAction* RevertAction = nullptr;
  QAction* SaveAsAction = nullptr;

 signals:
  void busyChanged(bool busy);
  // Sample index was replaced or reverted.
  void sampleChanged(int32_t index);
  // The bank was written to path.
  void bankSaved(const QString& path);

 private:
  bool openSession();
  // Runs work on the worker, then done on this thread.
  void startWork(std::function<void()> work, std::function<void()> done);
  void workDone();
  void replaced(TPreparedReplacement prepared);
  // A new sample too large to be taken unasked: true when the user wants it all the same.
  bool confirmLargeSample(const TPreparedReplacement& prepared);
  void saved(const std::string& path, const TBankWriteResult& result);

  THarvaneApp& App;
  IWindowDesk& Desk;
  QWidget* Owner;
  std::shared_ptr<TOpenedBank> Opened;
  uint64_t Offset = 0;
  TBankEdits Edits;
  std::thread Worker;
  std::function<void()> Done;
  std::function<void()> AfterSave;
  QString LastSavePath;
  QString LastAudioFile;
};
