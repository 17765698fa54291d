// Flag tables of the FSB formats: a name and a description for every known bit.
#pragma once

#include <cstdint>

struct TFsbFlagInfo {
  const char* Name;
  uint32_t Value;
  const char* Description;
};

extern const TFsbFlagInfo FsbGlobalFlags[7];
extern const TFsbFlagInfo FsbSampleModeFlags[33];
extern const TFsbFlagInfo Fsb5SampleFlags[7];
