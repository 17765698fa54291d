// Opening a bank file and loading the bank in it, the same way for the console and the window.
#pragma once

#include <cstdint>
#include <string>

#include "reader/BankReader.h"
#include "shell/Logs.h"

// A file position as the logs print it: "0x" and at least eight hexadecimal digits, all 64 bits
// of it (a bank found past 4 GiB keeps its high digits).
std::string OffsetText(int64_t offset);

// Logs "Opening file  @  <path>" in the "Sound Bank" log, opens the file in the reader and loads
// the bank at its start. False when the file cannot be opened or holds no bank there; the file
// then stays open (when it could be opened) so that a bank inside it can be looked for.
bool OpenBankFile(TBankReader& reader, THarvaneLogs& logs, const std::string& path);

// The line that says the start of the open file is no bank, with its first four bytes; flags
// decide the message box (a bank found further on takes the box away).
void LogNotABank(THarvaneLogs& logs, uint32_t fileId, uint32_t flags);

// Moves the reader to a bank header found at offset, logs "Found Valid FSB Header @ Offset ..."
// and loads the bank there. False when the bank could not be loaded (the caller says so in its
// own words).
bool LoadBankAt(TBankReader& reader, THarvaneLogs& logs, int64_t offset);

// The first bank header from start on (length bytes, -1 for the rest of the file) where a bank
// loads: a candidate that does not load (the bytes "FSB1" in other data, a header whose numbers
// are out of range) is passed over with one line in the "Sound Bank" log, and the scan goes on
// after it. -1 when none is found or the scan is stopped (OnScanProgress returning false). The
// reader's bank is left as it was (its LoadsAt tries the candidates without loading them):
// LoadBankAt loads and logs the one found.
int64_t FindLoadableHeader(TBankReader& reader, THarvaneLogs& logs, int64_t start, int64_t length);
