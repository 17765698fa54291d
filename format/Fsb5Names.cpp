// The FSB5 name table: the spans of the sample names.
#include "format/Fsb5Names.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "format/ByteLoad.h"

namespace fsb5 {

std::vector<TNameSpan> NameSpans(std::span<const uint8_t> table, uint32_t tableSize,
                                 uint32_t sampleCount) {
  constexpr uint64_t kNone = UINT64_MAX;
  std::vector<uint64_t> starts(sampleCount, kNone);
  for (uint32_t i = 0; i < sampleCount; ++i) {
    const uint64_t entry = uint64_t{i} * 4;
    if (entry + 4 > tableSize) break;
    uint8_t word[4] = {};
    if (entry + 4 <= table.size()) {
      std::memcpy(word, table.data() + entry, 4);
    } else {
      for (uint64_t k = 0; k < 4; ++k) word[k] = entry + k < table.size() ? table[entry + k] : 0;
    }
    const uint64_t start = LoadLE32(word);
    if (start < tableSize) starts[i] = start;
  }
  // The ends are found from the last start backwards: a name without a zero byte before the
  // next start ends where that next name ends.
  // Tables usually list names in the order they are stored: then the starts are sorted as read
  // and each sample's place among them is its rank among the samples with a name.
  std::vector<uint64_t> sortedStarts;
  sortedStarts.reserve(sampleCount);
  for (uint64_t start : starts) {
    if (start != kNone) sortedStarts.push_back(start);
  }
  const bool inOrder = std::adjacent_find(sortedStarts.begin(), sortedStarts.end(),
                                          std::greater_equal<uint64_t>()) == sortedStarts.end();
  if (!inOrder) {
    std::sort(sortedStarts.begin(), sortedStarts.end());
    sortedStarts.erase(std::unique(sortedStarts.begin(), sortedStarts.end()),
                       sortedStarts.end());
  }
  std::vector<uint64_t> ends(sortedStarts.size());
  for (size_t k = sortedStarts.size(); k-- > 0;) {
    const uint64_t start = sortedStarts[k];
    const uint64_t limit = k + 1 < sortedStarts.size()
                               ? std::min<uint64_t>(sortedStarts[k + 1], table.size())
                               : table.size();
    const void* zero =
        start < limit ? std::memchr(table.data() + start, 0, limit - start) : nullptr;
    if (zero) {
      ends[k] = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - table.data());
    } else if (start >= table.size()) {
      ends[k] = start;  // past the bytes the file holds: reads as an empty name
    } else if (k + 1 < sortedStarts.size() && sortedStarts[k + 1] < table.size()) {
      ends[k] = ends[k + 1];
    } else {
      ends[k] = table.size();
    }
  }
  std::vector<TNameSpan> spans(sampleCount);
  size_t rank = 0;
  for (uint32_t i = 0; i < sampleCount; ++i) {
    if (starts[i] == kNone) continue;
    const size_t k = inOrder ? rank++
                             : static_cast<size_t>(std::lower_bound(sortedStarts.begin(),
                                                                    sortedStarts.end(),
                                                                    starts[i]) -
                                                   sortedStarts.begin());
    spans[i] = {starts[i], static_cast<size_t>(ends[k] - starts[i])};
  }
  return spans;
}

std::string NameText(std::span<const uint8_t> table, const TNameSpan& span) {
  if (span.Length == 0 || span.Start >= table.size()) return std::string();
  const size_t length = static_cast<size_t>(
      std::min<uint64_t>({span.Length, kNameCapacity, table.size() - span.Start}));
  return std::string(reinterpret_cast<const char*>(table.data() + span.Start), length);
}

}  // namespace fsb5
