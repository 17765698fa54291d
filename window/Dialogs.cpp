// Small dialogs of the window: one-line input box, folder picker, Open dialog wrapper.
#include "window/Dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Wraps three modal dialogs in plain calls that return true only when the user confirms. The
// caller's text, path or FileName is written after that confirmation, so a cancelled dialog leaves
// the old value in place. For the Open dialog the caller fills the public fields first and then
// calls Execute, which passes the stored filter through QtFilter, works out the starting folder
// and replaces FileName with the chosen file.
constexpr int kMaxInputLength = 32766;
// The Open dialog's preset name buffer holds 259 characters and a terminating zero.
constexpr int kMaxPresetLength = 259;

}  // namespace

bool InputValueDialog(QWidget* owner, const QString& prompt, QString& value, const QString& title) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("InputValueDialog"));
  dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("Please Enter a Value") : title);
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* promptLabel = new QLabel(prompt, &dialog);
  promptLabel->setObjectName(QStringLiteral("Prompt"));
  // Plain text keeps a prompt that contains "<" or "&lt;" from being taken for rich text.
  promptLabel->setTextFormat(Qt::PlainText);
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("Value"));
  edit->setMaxLength(kMaxInputLength);
  edit->setText(value);
  auto* okButton = new QPushButton(QStringLiteral("&OK"), &dialog);
  okButton->setObjectName(QStringLiteral("OK"));
  okButton->setDefault(true);
  okButton->setAutoDefault(true);
  auto* cancelButton = new QPushButton(QStringLiteral("&Cancel"), &dialog);
  cancelButton->setObjectName(QStringLiteral("Cancel"));
  // With auto-default off, Cancel does not take over the default role when it gets the focus, so
  // Enter still means OK.
  cancelButton->setAutoDefault(false);
  QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(promptLabel);
  layout->addWidget(edit);
  layout->addLayout(buttons);
  dialog.setMinimumWidth(450);

  // The old value starts out selected, so typing replaces it at once.
  edit->selectAll();
  edit->setFocus(Qt::OtherFocusReason);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = edit->text();
  return true;
}

bool BrowseFolderDialog(QWidget* owner, const QString& title, QString& path, bool startAtComputer) {
  // An empty start folder lets Qt begin in the current working directory.
  const QString start = startAtComputer ? QDir::rootPath() : QString();
  const QString chosen =
      QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
  // A cancelled picker returns an empty string; path is left untouched then.
  if (chosen.isEmpty()) return false;
  QString cleaned = QDir::cleanPath(chosen);  // no trailing "/" except for the root
  path = cleaned;
  return true;
}

TOpenFileDialog::TOpenFileDialog(QWidget* owner) : Owner(owner) {}

void TOpenFileDialog::SetFilter(const QString& filter) { Filter = filter; }

QString TOpenFileDialog::QtFilter(const QString& filter) {
  // "desc|pattern|desc|pattern|": pairs of fields, patterns separated by ";". Qt wants
  // "desc (patterns)" entries joined by ";;", patterns separated by blanks, and reads the
  // patterns from the last bracket of the entry, so a bracket the description already shows is
  // replaced by ours. "*.*" means every file to the Windows dialog; here it is "*".
  static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*[*?][^()]*\\)\\s*$"));
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  // The closing "|" leaves an empty last part, which has no partner and is dropped: "a|b|" splits
  // into three parts and only the pair at 0 and 1 is used.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';')) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (description.isEmpty() && patterns.isEmpty()) continue;
    // A description without patterns would give Qt an empty bracket, so it gets "*" instead.
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    patterns.removeDuplicates();
    // "All files (*.*)" with "*.*" loses its bracket here and becomes "All files (*)". A bracket
    // without a wildcard, as in "Banks (old)", stays.
    description.remove(shownPatterns);
    const QString patternText = patterns.join(u' ');
    entries << (description.isEmpty() ? patternText : description) + QStringLiteral(" (") +
                   patternText + u')';
  }
  return entries.join(QStringLiteral(";;"));
}

bool TOpenFileDialog::Execute() {
  QFileDialog dialog(Owner, Title);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QString filter = QtFilter(Filter);
  // QtFilter joins its entries with ";;", so splitting there gives back one name filter per entry.
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
  const QString preset = FileName.left(kMaxPresetLength);
  // InitialDir wins over the preset. Without it the preset is used: a folder opens itself, a file
  // opens its parent if that exists, and otherwise Qt's own starting folder stays.
  if (!InitialDir.isEmpty()) {
    dialog.setDirectory(InitialDir);
  } else if (!preset.isEmpty()) {
    const QFileInfo info(preset);
    if (info.isDir()) {
      dialog.setDirectory(preset);
    } else if (info.dir().exists()) {
      dialog.setDirectory(info.dir());
    }
  }
  // Only the bare name is selected, so this has to follow the choice of directory above.
  if (!preset.isEmpty() && !QFileInfo(preset).isDir()) dialog.selectFile(QFileInfo(preset).fileName());
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  FileName = files.first();
  return true;
}
