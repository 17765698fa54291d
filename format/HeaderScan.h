// Bank header recognition: "F", "S", "B", then a digit "1" to "9". The match state (how many of
// "FSB" are matched, 0 to 3) carries from one block to the next so a split header is found.
#pragma once

#include <cstddef>
#include <cstdint>

// The version digit of a bank id: "1" to "9".
constexpr bool IsVersionDigit(uint8_t c) { return c >= '1' && c <= '9'; }
// True when the 4 bytes at p are a bank id: "FSB" and a version digit.
constexpr bool IsBankId(const uint8_t* p) {
  return p[0] == 'F' && p[1] == 'S' && p[2] == 'B' && IsVersionDigit(p[3]);
}

// Returns true and the position of the header's "F" relative to the block start (-3 to -1 when
// it began in an earlier block) for the first complete header in the block; otherwise false,
// with the state updated for the next block.
bool ScanBlockForHeader(const uint8_t* block, size_t count, int& state, int64_t& found);
// The scan uses 32-byte vector compares where the processor has them; tests turn it off to
// cover the 16-byte path too.
extern bool HeaderScanUsesAvx2;
