// Small dialogs of the window: one-line input box, folder picker, Open dialog wrapper.
#pragma once

#include <QString>

class QWidget;

// "Please Enter a Value" when title is empty. True on OK; value then holds the edited text.
bool InputValueDialog(QWidget* owner, const QString& prompt, QString& value,
                      const QString& title = QString());
// True when a folder was chosen; path then holds it (no trailing "/" except for the root).
bool BrowseFolderDialog(QWidget* owner, const QString& title, QString& path,
                        bool startAtComputer = false);

// The Open dialog's filter for banks: sound banks and FMOD Studio banks together first, then
// sound banks alone and every file.
inline constexpr const char* kBankFileFilter =
    "Sound banks (*.fsb *.bank)|*.fsb;*.bank|FMOD Sample Banks (*.fsb)|*.fsb|"
    "All files (*.*)|*.*|";

class TOpenFileDialog {
 public:
  explicit TOpenFileDialog(QWidget* owner);
  // "desc|pattern|desc|pattern|" form.
  void SetFilter(const QString& filter);
  // True when the user chose a file; FileName then holds its full path.
  bool Execute();

  QString Title;
  QString Filter;
  QString FileName;
  QString DefaultExt;
  QString InitialDir;

  // The filter turned into Qt's "desc (patterns);;desc (patterns)" form.
  static QString QtFilter(const QString& filter);

 private:
  QWidget* Owner;
};
