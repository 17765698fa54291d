// Finding a sound bank in a file and reading its sample table into sub-sound descriptions: the
// strict walker of the decoding library.
//
// The reader has a walker of its own on purpose: it is lenient (it reads on past damage and
// reports every oddity to the log, as the browser shows it), while this one refuses a table that
// reaches outside the file and keeps what decoding needs and the reader never shows (GC DSP
// coefficients, the Vorbis setup CRC and seek table, the MPEG frame alignment). Both take the
// layouts from format/ and the FSB5 data sizes from the one rule there (Fsb5DataSize).
#pragma once

#include "Decoder.h"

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

// Reads the bank at offset: one entry per sample.
TBankStatus ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds);
