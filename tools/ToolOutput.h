// What both console decoders share when they name and describe their output files.
#pragma once

#include <cstdint>
#include <string>

// A frequency as whole Hz, toward zero; out-of-range values end at the limits.
uint32_t TruncatedRate(float frequency);

// Backslashes, slashes, colons and control characters become "_", so the name cannot move the
// file elsewhere nor carry a line break or an escape sequence.
std::string SafeFileName(std::string name);
