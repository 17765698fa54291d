// Finding where the bank of a file starts and whether it is encrypted: the sound data of an FMOD
// Studio .bank through its SNDH chunk, and the key among the caller's under which the bank's
// header and sample table parse.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "decode/Decode.h"

// Absolute offset of the FSB5 of a Studio bank, when the source is one with sound data.
std::optional<uint64_t> StudioBankSoundOffset(IByteSource& source, uint64_t size);

struct TEncryptedBank {
  std::shared_ptr<IByteSource> Source;  // decrypting; null when no key was needed or none fits
  uint64_t Offset = 0;                  // of the bank in it
};

// When the bank at offset (kFirstBankInFile: at the start of the file or the Studio bank's sound
// data) does not parse as it is, the first of keys (both variants) under which it does.
TEncryptedBank FindEncryptedBank(const std::shared_ptr<IByteSource>& source, uint64_t size,
                                 uint64_t offset, const std::vector<std::vector<uint8_t>>& keys);
