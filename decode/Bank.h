// Finding a sound bank in a file and turning its sample table into sub-sound descriptions. The
// bank is read by the one walker of format/BankModel.h; the decoding library is strict with what
// the walk finds: a table that reaches outside the file or its section, or contradicts itself,
// refuses the bank.
#pragma once

#include "decode/Decoder.h"

#include <cstdint>
#include <optional>
#include <vector>

// Position of the first "FSB3", "FSB4" or "FSB5" in the file, if any.
std::optional<uint64_t> FindBank(TByteSource& source, uint64_t fileSize);

enum class TBankStatus {
  Ok,
  NotABank,  // the header is not one of ours or its numbers are out of range
  Damaged,   // the tables reach outside the file or contradict themselves
};

struct TBankModel;

// The sub-sounds of a walked bank, held strictly: one entry per sample.
TBankStatus SubSoundsOf(const TBankModel& model, std::vector<TSubSound>& sounds);
// Walks the bank at offset: one entry per sample.
TBankStatus ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds);
