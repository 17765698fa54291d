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

#include "format/BankCipher.h"
#include "reader/BankReader.h"
#include "shell/BankEdits.h"
#include "shell/BankReplace.h"
#include "shell/Logs.h"
#include "window/WindowDesk.h"
#include "window/WindowJob.h"

class QAction;
class QWidget;
class TSampleRow;

// The replacement dialog's text: the file's format, the sample now and as it will be, and the
// changes made to fit.
QString ReplacementPlanText(int32_t index, const QString& sampleName, const QString& file,
                            const TReplacementPlan& plan);

class TBankEditing : public QObject {
  Q_OBJECT

 public:
  // The dialogs and boxes come from desk; owner is the window they belong to (it owns this).
  // The logs and the reader outlive it.
  TBankEditing(THarvaneLogs& logs, const TBankReader& reader, IWindowDesk& desk, QWidget* owner);
  ~TBankEditing() override;

  // The bank the window now shows (any replacements of the one before are gone: the caller has
  // asked with confirmDiscard). The session itself is opened with the first replacement.
  void setBank(std::shared_ptr<TOpenedBank> opened, uint64_t offset);
  void clearBank();
  bool hasBank() const { return Opened != nullptr; }
  // While a replacement is encoded or the bank is written on the worker.
  bool busy() const { return Job.Running(); }

  bool isReplaced(int32_t index) const;
  // What the list's tooltip says of a replaced row; empty for the others.
  QString replacedTip(int32_t index) const;
  // A replaced sample's row: shows in shown (the stored sample's row) what the new audio
  // changes, as the saved bank will be read (data size, frames, rate, channels, loop, the loop
  // mode of FSB3/FSB4), and returns true; false for the others.
  bool replacedRow(int32_t index, TSampleRow& shown) const;
  // The new audio of a replaced sample (empty for the others).
  TReplacedAudio replacedAudio(int32_t index) const;
  // Lines for the "Sample" page after the sample's details.
  void addDetails(int32_t index);
  bool unsaved() const { return Edits.IsOpen() && Edits.Unsaved(); }

  // Commands, for the selected sample (-1 for none).
  void replaceSample(int32_t index);
  // "Replace from Folder...": true when the bank may have samples replaced (else a box said why).
  bool readyToReplace();
  // Replaces the samples that the files of folder were matched to, then says in the log and a
  // box which were replaced and which files were ignored.
  void replaceFromFolder(const std::string& folder, const TFolderReplacements& match);
  bool revertSample(int32_t index);
  // "Save Bank": writes over the open bank, the old file kept as "<name>.bak".
  void saveBank();
  void saveBankAs();
  // The name "Save Bank As..." suggests for a bank file: " (edited)" before the whole chain of
  // extensions ("fastgh3 (edited).fsb.xen").
  static QString suggestedSaveName(const QString& bankPath);
  // Before the bank goes (closing it or the window, opening another): with unsaved replacements
  // asks Save / Discard / Cancel, after waiting for the encode or write in progress. True when the
  // caller may go on now; false when it must not (cancelled, or a save started: then, when the
  // save succeeds, then runs).
  bool confirmDiscard(std::function<void()> then);
  // After bankSaved: what waited for the save (empty when nothing did), for the window to run
  // once it shows the bank saved.
  std::function<void()> takeAfterSave();

  // Enables the actions for the sample selected (-1 for none) and whether the window is busy.
  void updateActions(int32_t selected, bool windowBusy);

  QAction* ReplaceAction = nullptr;
  QAction* RevertAction = nullptr;
  QAction* ReplaceFolderAction = nullptr;
  QAction* SaveAction = nullptr;
  QAction* SaveAsAction = nullptr;

 signals:
  void busyChanged(bool busy);
  // Sample index was replaced or reverted.
  void sampleChanged(int32_t index);
  // The bank was written to path (over the open bank when inPlace); what says so in words. The
  // window shows the bank from path next, then runs what takeAfterSave hands it.
  void bankSaved(const QString& path, bool inPlace, const QString& what);

 private:
  bool openSession();
  // Runs work on the worker, then done on this thread.
  void startWork(std::function<void()> work, std::function<void()> done);
  void replaced(TPreparedReplacement prepared);
  // Encodes file for sample index on the worker, then takes it into the bank.
  // force takes a sample of any size (the user was told its size).
  void startReplacement(size_t index, const std::string& file, bool force = false);
  // Shows what replacing will do and asks to go on; true to go on.
  bool confirmReplacement(size_t index, const std::string& file, const TReplacementPlan& plan);
  // Writes the bank to path on the worker; over the open bank when inPlace.
  void startSave(const std::string& path, bool inPlace);
  void saved(const std::string& path, bool inPlace, bool backupMade,
             const TBankWriteResult& result);
  // A new sample too large to be taken unasked: true when the user wants it all the same.
  bool confirmLargeSample(const TPreparedReplacement& prepared);

  THarvaneLogs& Logs;
  const TBankReader& Reader;
  IWindowDesk& Desk;
  QWidget* Owner;
  std::shared_ptr<TOpenedBank> Opened;
  std::string bankPath() const { return Opened != nullptr ? Opened->Path() : std::string(); }
  uint64_t Offset = 0;
  TBankEdits Edits;
  TWindowJob Job;
  std::function<void()> AfterSave;
  QString LastSavePath;
  // "Don't ask again" was ticked in the replacement dialog: it stays away until the window closes.
  bool SkipReplacementPreview = false;
  QString LastAudioFile;
};
