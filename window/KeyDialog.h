// Encrypted banks in the window: the dialog that asks for a bank's key, and the round of asking
// until a key fits or the user gives up.
#pragma once

#include <QString>

#include "reader/BankReader.h"
#include "shell/Settings.h"

class IWindowDesk;
class QWidget;

// The key dialog: fileName names the bank; problem, when not empty, says why it asks again.
// True on OK; key then holds the text typed and remember the "Remember this key" box.
bool KeyDialog(QWidget* owner, const QString& fileName, const QString& problem, QString& key,
               bool& remember);

// Whether to ask the user for the key of the open file: the reader found neither a bank nor a
// key for one (KeyNeeded), and the file is named like a bank (".fsb" or ".bank", also inside a
// longer name such as "music.fsb.bytes"), so that any other file dropped on the window is
// refused as before instead of raising a key dialog.
bool ShouldAskForKey(const TBankReader& reader);

// Asks for the key of the open file through desk until one fits (true) or the user cancels
// (false). A key that fits decrypts the file in the reader, whose Load then reads the bank; with
// "Remember this key" it joins the settings, which are saved with it at once.
bool AskForBankKey(TBankReader& reader, TSettings& settings, const std::string& programDir,
                   IWindowDesk& desk, QWidget* owner);

// After an encrypted bank was opened: its key (given, remembered or recovered) joins the
// reader's keys for the session, so that the other banks of the game list and open with it.
// True when the key was new to the session.
bool KeepKeyForSession(TBankReader& reader);
