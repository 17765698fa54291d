// The FSB5 name table: where each sample's name lies, by the one rule every walker of ours
// follows. Pure functions over the table's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fsb5 {

// The longest name kept for a sample; longer names are cut to this many bytes.
inline constexpr size_t kNameCapacity = 64;

struct TNameSpan {
  uint64_t Start = 0;  // offset in the name table
  size_t Length = 0;   // 0: the sample has no name
};

// Where the name of each of sampleCount samples lies. The table starts with one 32-bit offset
// per sample; a name starts there and ends at its zero byte or at the end of the table.
// tableSize is the size the bank declares; table holds the bytes of it that the file holds
// (the rest reads as zero bytes). An entry outside the table, or one the table has no room for,
// gives no name. Many entries may point into one long run without a zero byte: each stretch of
// the table is searched once, so time and memory follow the table and the count, never the
// lengths the entries add up to.
std::vector<TNameSpan> NameSpans(std::span<const uint8_t> table, uint32_t tableSize,
                                 uint32_t sampleCount);

// The bytes of a span, cut to kNameCapacity.
std::string NameText(std::span<const uint8_t> table, const TNameSpan& span);

}  // namespace fsb5
