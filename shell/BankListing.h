// "Harvane --list [--json] files...": one row per sample of every bank found in each file, with
// the events of its Studio project that play it, on standard output for scripts. Tab-separated
// columns (bank, index, name, codec, rate, channels, frames, loop, events), or one JSON object a
// line with --json. No log and no window; the exit code is that of a console run (the last file
// named decides).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "shell/BankSession.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

// The usage line "Harvane --help" prints for it.
inline constexpr const char* kListUsageLine =
    "Harvane --list [--json] files...   Prints one row per sample (bank, index, name, codec, rate, "
    "channels, frames, loop, events); JSON lines with --json. Exit codes as /C.";

// True when --list stands among the arguments.
bool HasListOption(const std::vector<std::string>& arguments);

// Lists the files named among the arguments into out; problems with a file go to err.
int ListBanks(TBankSession& bank, TSettings& settings, THarvaneLogs& logs,
              const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// text as a JSON string with its quotes; bytes that are no UTF-8 are taken as Latin-1.
std::string JsonString(const std::string& text);
