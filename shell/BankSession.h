// The bank the program has open: its reader, and what is worked out from it when first asked
// for (the decoding library's view, the Studio project of its folder).
#pragma once

#include "reader/BankReader.h"
#include "shell/SampleExport.h"
#include "shell/Logs.h"
#include "shell/StudioNaming.h"

struct TBankSession {
  TBankSession() = default;
  TBankSession(const TBankSession&) = delete;
  TBankSession& operator=(const TBankSession&) = delete;

  TBankReader Reader;
  // The decoding library's view of the loaded bank, for decoded and rebuilt extraction.
  TDecodedBankCache DecodedBanks;
  // The Studio project of the open bank's folder, read when first asked for.
  TStudioNameCache StudioNames;
};

// Installs the reader's two log callbacks (and, in console mode, the events line of each sample
// of a Studio project).
void BindReader(TBankSession& bank, THarvaneLogs& logs);
