// The key dialog of encrypted banks and the round of asking for a key.
#include "window/KeyDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "format/BankCipher.h"
#include "shell/Settings.h"
#include "window/WindowDesk.h"

namespace {

// Longer than any game's key; a pasted file is not a key.
constexpr int kMaxKeyLength = 1024;

QString BankName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return QFile::decodeName(
      QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
}

bool AddKey(std::vector<TBankKey>& keys, const TBankKey& key) {
  if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
  keys.push_back(key);
  return true;
}

}  // namespace

bool KeyDialog(QWidget* owner, const QString& fileName, const QString& problem, QString& key,
               bool& remember) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("KeyDialog"));
  dialog.setWindowTitle(QStringLiteral("Encrypted Sound Bank"));
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* prompt = new QLabel(
      QStringLiteral("\"%1\" is encrypted. None of the known keys fits it, and its key could not "
                     "be recovered from the file.\n\nEnter the game's key for this bank. Both "
                     "variants of the encryption are tried; write \\xNN for a byte that is not "
                     "a character.")
          .arg(fileName),
      &dialog);
  prompt->setObjectName(QStringLiteral("Prompt"));
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  auto* problemLabel = new QLabel(problem, &dialog);
  problemLabel->setObjectName(QStringLiteral("Problem"));
  problemLabel->setTextFormat(Qt::PlainText);
  problemLabel->setWordWrap(true);
  QFont bold = problemLabel->font();
  bold.setBold(true);
  problemLabel->setFont(bold);
  problemLabel->setVisible(!problem.isEmpty());
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("Key"));
  edit->setMaxLength(kMaxKeyLength);
  edit->setText(key);
  auto* rememberBox = new QCheckBox(QStringLiteral("&Remember this key"), &dialog);
  rememberBox->setObjectName(QStringLiteral("RememberKey"));
  rememberBox->setChecked(remember);
  rememberBox->setToolTip(QStringLiteral("Keeps the key in the settings, in section [Keys], so "
                                         "that the game's banks open without asking"));
  auto* okButton = new QPushButton(QStringLiteral("&OK"), &dialog);
  okButton->setObjectName(QStringLiteral("OK"));
  okButton->setDefault(true);
  auto* cancelButton = new QPushButton(QStringLiteral("&Cancel"), &dialog);
  cancelButton->setObjectName(QStringLiteral("Cancel"));
  cancelButton->setAutoDefault(false);
  okButton->setEnabled(!key.isEmpty());
  QObject::connect(edit, &QLineEdit::textChanged, okButton,
                   [okButton](const QString& text) { okButton->setEnabled(!text.isEmpty()); });
  QObject::connect(okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(rememberBox);
  buttons->addStretch(1);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(prompt);
  layout->addWidget(problemLabel);
  layout->addWidget(edit);
  layout->addLayout(buttons);
  dialog.setMinimumWidth(480);

  edit->selectAll();
  edit->setFocus(Qt::OtherFocusReason);
  if (dialog.exec() != QDialog::Accepted) return false;
  key = edit->text();
  remember = rememberBox->isChecked();
  return true;
}

bool ShouldAskForKey(const TBankReader& reader) {
  if (!reader.KeyNeeded()) return false;
  const QString name = BankName(reader.FileName()).toLower();
  const QStringList parts = name.split(u'.');
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (parts[i] == QStringLiteral("fsb") || parts[i] == QStringLiteral("bank")) return true;
  return false;
}

bool AskForBankKey(TBankReader& reader, TSettings& settings, const std::string& programDir,
                   IWindowDesk& desk, QWidget* owner) {
  const QString fileName = BankName(reader.FileName());
  QString problem;
  QString text;
  bool remember = false;
  for (;;) {
    if (!desk.AskKey(owner, fileName, problem, text, remember)) return false;
    const std::string typed = text.toStdString();
    const TBankKey key = KeyFromText(typed);
    if (key.empty()) {
      problem = QStringLiteral("Enter a key.");
      continue;
    }
    if (!reader.TryKey(key)) {
      problem = QStringLiteral("The key \"%1\" does not fit this bank in either variant.").arg(text);
      continue;
    }
    if (remember && RememberKey(settings, typed)) {
      const std::string ini = SettingsWritePath(programDir);
      if (!SaveRememberedKeys(settings, ini))
        desk.MessageBox(owner,
                        QStringLiteral("The key could not be saved in \"%1\".")
                            .arg(QFile::decodeName(QByteArray::fromStdString(ini))),
                        TMessageBoxKind::Warning);
    }
    return true;
  }
}

bool KeepKeyForSession(TBankReader& reader) {
  return reader.Encrypted() && AddKey(reader.Options().Keys, reader.Key());
}
