// Small dialogs of the window: one-line input box, folder picker, Open dialog wrapper.
#include "KoDialogs.h"

bool InputValueDialog(QWidget*, const QString&, QString&, const QString&) { return false; }
bool BrowseFolderDialog(QWidget*, const QString&, QString&, bool) { return false; }

TKoFileDialog::TKoFileDialog(QWidget* owner) : Owner(owner) {}
void TKoFileDialog::SetFilter(const QString& filter) { Filter = filter; }
bool TKoFileDialog::Execute() { return false; }
QString TKoFileDialog::QtFilter(const QString&) { return {}; }
