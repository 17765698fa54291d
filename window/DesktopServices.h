// Support routines that need the desktop: message boxes, opening files through the desktop,
// the clipboard, fonts and their text form, colours of the settings, bank texts for display.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <string>

#include "shell/LogStyleTable.h"

class QPalette;
class QWidget;

// One OK button, with the icon of its kind.
int MsgBox(const QString& text, const QString& caption, TMessageBoxKind kind,
           QWidget* owner = nullptr);
// Opens a file, folder, or mail/web address with the desktop's handler (no shell in between);
// false when the desktop has nothing that opens it.
bool ShellOpen(const QString& fileName);
bool CopyTextToClipboard(const QString& text);

int ScreenDpi();  // logical dpi of the primary screen, 96 without a screen
QFont CreateSystemFont();
// The build date (year-2000, month, day packed in the three low bytes) in the user's long date
// format, or "Unknown Date".
std::string LongBuildDate(uint32_t packed);
std::string FontToText(const QFont& font);
QFont TextToFont(const std::string& description);

// A settings colour: below 0x80000000 an RGB 0x00BBGGRR value, 0x80000000 + n a system colour
// resolved through the palette (2/13 highlight, 9/14 highlighted text, 5 base, 8 text, other
// n window / window text).
QColor ColorFromSetting(uint32_t value, const QPalette& palette);
// Registers the window's resources (the program icon ":/icons/harvane.png"); the library is
// static, so they are linked in only through this call. It runs at start-up already; calling it
// again is harmless.
void InitWindowResources();

// The hourglass for the length of one command.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Bank bytes for display: UTF-8 when valid, else Latin-1.
QString BankText(const std::string& bytes);
