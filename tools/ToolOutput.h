// What both console decoders share when they name and describe their output files.
#pragma once

#include <cstdint>
#include <string>

#include "format/FileNames.h"  // SafeFileName: output names are made safe by the one rule of all programs

// A frequency as whole Hz, toward zero; out-of-range values end at the limits.
uint32_t TruncatedRate(float frequency);
