// What whoever runs a reader tells it: how much it logs, and which keys it tries on a bank that
// is encrypted. Held once by the one who decides (the program's settings) and lent to the reader.
#pragma once

#include <vector>

#include "format/BankCipher.h"

struct TReadingOptions {
  // Load and extraction log the details of every sample.
  bool VerboseMode = false;
  // Keys of encrypted banks, as typed (each is tried in both variants).
  std::vector<TBankKey> Keys;
  // When no known key fits the bank at the start of the file, Load recovers one from the
  // bank's own structure (bounded to about a second). Only a file whose first bytes may be
  // those of an encrypted bank is worked on (MayBeEncryptedBank); a file that is not named like
  // a bank and fails that test costs one read of its first bytes and gets no line about keys.
  bool RecoverKeys = true;
};
