// Finding a sound bank in a file and reading its sample table into sub-sound descriptions.
#pragma once

#include "Decoder.h"
#include "fmod.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// Position of the first "FSB3", "FSB4" or "FSB5" in the file, if any.
std::optional<uint64_t> FindBank(TByteSource& source, uint64_t fileSize);

// Reads the bank at offset. FMOD_OK with one entry per sample; FMOD_ERR_FORMAT when the
// header is not one of ours or its numbers are out of range; FMOD_ERR_FILE_BAD when the
// tables reach outside the file or contradict themselves.
FMOD_RESULT ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds);
