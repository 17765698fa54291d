// Encrypted copies of banks, made the way a game's tools make them (written here from the
// format's rule, not with the code under test), and bank contents that look like a game's.
#pragma once

#include <string>

#include "tests/support/BankWriter.h"

enum class CipherVariant { Standard, Alternative };

// Standard: cipher = reverse_bits(plain ^ k); alternative: cipher = reverse_bits(plain) ^ k;
// k = key[(i - start) mod length] for every byte i from start on.
Bytes Encrypted(const Bytes& plain, const std::string& key, CipherVariant variant,
                size_t start = 0);

// 16-bit mono PCM of a short sound effect: a quiet decaying tone, then silence.
Bytes SoundEffectPcm(size_t frames, uint32_t seed);

// Small banks of a few sound effects in each layout: FSB3, FSB4, FSB5 (version 1 and 0).
Bytes EffectsFsb3();
Bytes EffectsFsb4();
Bytes EffectsFsb5(uint32_t version = 1);
