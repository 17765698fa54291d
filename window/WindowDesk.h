// What the main window asks of the user and the desktop: message boxes and questions, the small
// dialogs, starting the player program, opening files with the desktop, and the sound output.
// The window uses the desktop's own unless it is given another (tests answer for the user).
#pragma once

#include <QString>
#include <memory>

#include "shell/LogStyleTable.h"

class IAudioOutput;
class QWidget;

// The answers to unsaved changes.
enum class TUnsavedAnswer { Save, Discard, Cancel };

class IWindowDesk {
 public:
  virtual ~IWindowDesk() = default;
  // A box with caption "Harvane" and one OK button.
  virtual void MessageBox(QWidget* owner, const QString& text, TMessageBoxKind kind) = 0;
  // A box with caption "Harvane", an OK button and a button captioned action; true when that one
  // was pressed. A desk without it shows the plain box.
  virtual bool MessageBoxWithAction(QWidget* owner, const QString& text, TMessageBoxKind kind,
                                    const QString& action) {
    (void)action;
    MessageBox(owner, text, kind);
    return false;
  }
  // A Yes/No question with caption "Harvane"; true for Yes.
  virtual bool Question(QWidget* owner, const QString& text) = 0;
  // "Set Offset...": true on OK, value then holds the text entered.
  virtual bool InputValue(QWidget* owner, const QString& prompt, QString& value) = 0;
  // "Extract to Folder...": true when a folder was chosen.
  virtual bool BrowseFolder(QWidget* owner, const QString& title, QString& folder) = 0;
  // "Open..." and "Select Player App...": fileName is the preset and the choice.
  virtual bool OpenFile(QWidget* owner, const QString& title, const QString& filter,
                        QString& fileName) = 0;
  // "Save Bank As...": fileName is the preset and the choice (a file that need not exist).
  virtual bool SaveFile(QWidget* owner, const QString& title, const QString& filter,
                        QString& fileName) = 0;
  // Unsaved changes are about to go: Save, Discard or Cancel, with caption "Harvane".
  virtual TUnsavedAnswer AskUnsaved(QWidget* owner, const QString& text) = 0;
  // Before a replacement is encoded: text says what it will do; true to go on. dontAskAgain is
  // the dialog's "Don't ask again" box. A desk without the dialog goes on.
  virtual bool ConfirmReplacement(QWidget* owner, const QString& text, bool& dontAskAgain) {
    (void)owner, (void)text, (void)dontAskAgain;
    return true;
  }
  // The key of an encrypted bank (the key dialog): fileName names the bank; problem, when not
  // empty, says why it asks again. True on OK; key then holds the text typed and remember the
  // "Remember this key" box. A desk without dialogs cancels.
  virtual bool AskKey(QWidget* owner, const QString& fileName, const QString& problem,
                      QString& key, bool& remember) {
    (void)owner, (void)fileName, (void)problem, (void)key, (void)remember;
    return false;
  }
  // The player program with the file as its one argument (never a shell command line).
  virtual void StartProgram(const QString& program, const QString& argument) = 0;
  // False when nothing on the desktop opens the target.
  virtual bool ShellOpen(const QString& target) = 0;
  virtual std::unique_ptr<IAudioOutput> AudioOutput() = 0;
};

// The real dialogs, programs and sound output.
class TDesktopDesk : public IWindowDesk {
 public:
  void MessageBox(QWidget* owner, const QString& text, TMessageBoxKind kind) override;
  bool MessageBoxWithAction(QWidget* owner, const QString& text, TMessageBoxKind kind,
                            const QString& action) override;
  bool Question(QWidget* owner, const QString& text) override;
  bool InputValue(QWidget* owner, const QString& prompt, QString& value) override;
  bool BrowseFolder(QWidget* owner, const QString& title, QString& folder) override;
  bool OpenFile(QWidget* owner, const QString& title, const QString& filter,
                QString& fileName) override;
  bool SaveFile(QWidget* owner, const QString& title, const QString& filter,
                QString& fileName) override;
  TUnsavedAnswer AskUnsaved(QWidget* owner, const QString& text) override;
  bool AskKey(QWidget* owner, const QString& fileName, const QString& problem, QString& key,
              bool& remember) override;
  bool ConfirmReplacement(QWidget* owner, const QString& text, bool& dontAskAgain) override;
  void StartProgram(const QString& program, const QString& argument) override;
  bool ShellOpen(const QString& target) override;
  std::unique_ptr<IAudioOutput> AudioOutput() override;
};
