// Flag tables of the FSB formats: a name and a description for every known bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TFsbFlagInfo {
  const char* Name;
  uint32_t Value;
  const char* Description;
};

extern const TFsbFlagInfo FsbGlobalFlags[7];
extern const TFsbFlagInfo FsbSampleModeFlags[33];
extern const TFsbFlagInfo Fsb5SampleFlags[7];

// The rows of table whose bits are all set in value, in the table's order: the flags a log lists
// for a value (a bit may have more than one name).
std::vector<TFsbFlagInfo> FlagRowsOf(std::span<const TFsbFlagInfo> table, uint32_t value);
// The sample flags of a sample's mode word: FSB5's own table, else the FSB3/FSB4 one.
std::vector<TFsbFlagInfo> SampleFlagRows(bool fsb5, uint32_t flags);
