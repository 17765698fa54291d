// Support routines that need the desktop: message boxes, shell open, clipboard, fonts, colours.
#include "KoLibDesktop.h"

#include <QPalette>

int MsgBox(const QString&, const QString&, uint32_t, QWidget*) { return 1; }
void ShellOpen(const QString&) {}
bool CopyTextToClipboard(const QString&) { return false; }
int ScreenDpi() { return 96; }
QFont CreateSystemFont() { return QFont(); }
std::string FontToText(const QFont&) { return {}; }
QFont TextToFont(const std::string&) { return QFont(); }
QColor ColorFromSetting(uint32_t, const QPalette&) { return QColor(); }
QString BankText(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }
