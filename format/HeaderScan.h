// Bank header recognition: "F", "S", "B", then a digit "1" to "9". The match state (how many of
// "FSB" are matched, 0 to 3) carries from one block to the next so a split header is found.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns true and the position of the header's "F" relative to the block start (-3 to -1 when
// it began in an earlier block) for the first complete header in the block; otherwise false,
// with the state updated for the next block.
bool ScanBlockForHeader(const uint8_t* block, size_t count, int& state, int64_t& found);
// The scan uses 32-byte vector compares where the processor has them; tests turn it off to
// cover the 16-byte path too.
extern bool HeaderScanUsesAvx2;
