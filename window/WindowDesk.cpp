// The desktop's dialogs, programs and sound output for the main window.
#include "window/WindowDesk.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "window/DesktopServices.h"
#include "window/Dialogs.h"
#include "window/KeyDialog.h"
#include "window/ReplacementPreview.h"
#include "window/audio/AudioOutput.h"

void TDesktopDesk::MessageBox(QWidget* owner, const QString& text, TMessageBoxKind kind) {
  MsgBox(text, "Harvane", kind, owner);
}

bool TDesktopDesk::MessageBoxWithAction(QWidget* owner, const QString& text,
                                        TMessageBoxKind kind, const QString& action) {
  // Kinds other than Error and Warning get the information icon.
  QMessageBox box(kind == TMessageBoxKind::Error     ? QMessageBox::Critical
                  : kind == TMessageBoxKind::Warning ? QMessageBox::Warning
                                                     : QMessageBox::Information,
                  "Harvane", text, QMessageBox::Ok, owner);
  QPushButton* go = box.addButton(action, QMessageBox::AcceptRole);
  box.setDefaultButton(go);
  box.exec();
  // Both buttons have the accept role, so only the clicked button itself tells them apart; OK
  // gives false.
  return box.clickedButton() == go;
}

bool TDesktopDesk::ConfirmReplacement(QWidget* owner, const QString& text, bool& dontAskAgain) {
  return ShowReplacementPreview(owner, text, dontAskAgain);
}

// Enter answers Yes, the preset button. Whatever is not Yes, closing the box included, counts as
// No.
bool TDesktopDesk::Question(QWidget* owner, const QString& text) {
  return QMessageBox::question(owner, "Harvane", text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

bool TDesktopDesk::InputValue(QWidget* owner, const QString& prompt, QString& value) {
  return InputValueDialog(owner, prompt, value);
}

bool TDesktopDesk::BrowseFolder(QWidget* owner, const QString& title, QString& folder) {
  return BrowseFolderDialog(owner, title, folder);
}

bool TDesktopDesk::OpenFile(QWidget* owner, const QString& title, const QString& filter,
                            QString& fileName) {
  TOpenFileDialog dialog(owner);
  dialog.Title = title;
  dialog.SetFilter(filter);
  dialog.FileName = fileName;
  // The dialog works on its own copy of the name, so after a cancel the caller's fileName is
  // unchanged.
  if (!dialog.Execute()) return false;
  fileName = dialog.FileName;
  return true;
}

bool TDesktopDesk::SaveFile(QWidget* owner, const QString& title, const QString& filter,
                            QString& fileName) {
  QFileDialog dialog(owner, title);
  // AnyFile accepts a name that does not exist yet, which a new bank needs.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString qtFilter = TOpenFileDialog::QtFilter(filter);
  // QtFilter joins its filters with ";;", while setNameFilters wants a list. An empty string is
  // skipped because splitting it would give a list with one empty filter.
  if (!qtFilter.isEmpty()) dialog.setNameFilters(qtFilter.split(QStringLiteral(";;")));
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  // The check for an empty list also guards first() below, which must not be called on one.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().first();
  return true;
}

TUnsavedAnswer TDesktopDesk::AskUnsaved(QWidget* owner, const QString& text) {
  switch (QMessageBox::warning(owner, "Harvane", text,
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                               QMessageBox::Save)) {
    case QMessageBox::Save: return TUnsavedAnswer::Save;
    case QMessageBox::Discard: return TUnsavedAnswer::Discard;
    // Closing the box or pressing Escape ends here as well, so unsaved changes are given up only
    // by an explicit Discard.
    default: return TUnsavedAnswer::Cancel;
  }
}

bool TDesktopDesk::AskKey(QWidget* owner, const QString& fileName, const QString& problem,
                          QString& key, bool& remember) {
  return KeyDialog(owner, fileName, problem, key, remember);
}

void TDesktopDesk::StartProgram(const QString& program, const QString& argument) {
  // The argument goes over as one list entry, so a file name with spaces is not split. Being
  // detached, the program runs on after the window closes.
  QProcess::startDetached(program, {argument});
}

// The leading :: is needed: inside the class the plain name finds this method, which would call
// itself without end.
bool TDesktopDesk::ShellOpen(const QString& target) { return ::ShellOpen(target); }

// Each call makes a new output, which the caller owns; TSoundPanel takes such an output and passes
// it on to its player.
std::unique_ptr<IAudioOutput> TDesktopDesk::AudioOutput() {
  return std::make_unique<TQtAudioOutput>();
}
