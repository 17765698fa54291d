/*
 * Asks whether a replacement should go ahead: the caller's text, a check box and two buttons go
 * into a modal dialog, and the call blocks until the user answers.
 */
#include "window/ReplacementPreview.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

bool ShowReplacementPreview(QWidget* owner, const QString& text, bool& dontAskAgain) {
  QDialog dialog(owner);
  dialog.setObjectName("ReplacementPreview");
  dialog.setWindowTitle("Replace Sample");
  auto* layout = new QVBoxLayout(&dialog);
  auto* facts = new QLabel(text, &dialog);
  facts->setObjectName("ReplacementFacts");
  // Plain text keeps a "<" or "&" in the facts from being read as markup.
  facts->setTextFormat(Qt::PlainText);
  facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(facts);
  auto* again = new QCheckBox("&Don't ask again until Harvane is closed", &dialog);
  again->setObjectName("DontAskAgain");
  layout->addWidget(again);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  QPushButton* replace = buttons->addButton("&Replace", QDialogButtonBox::AcceptRole);
  replace->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  const bool go = dialog.exec() == QDialog::Accepted;
  // The box counts only together with Replace: ticking it and then cancelling stores false,
  // overwriting whatever the caller had there.
  dontAskAgain = go && again->isChecked();
  return go;
}
