// The FSB5 name table rule: where names start and end, what a hostile table gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Fsb5Names.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A name table: the offset entries, then the text bytes (zero bytes written as '\0').
Bytes Table(const std::vector<uint32_t>& entries, const std::string& text) {
  Bytes table;
  for (uint32_t e : entries)
    for (int k = 0; k < 4; ++k) table.push_back(static_cast<uint8_t>(e >> (8 * k)));
  table.insert(table.end(), text.begin(), text.end());
  return table;
}

std::vector<std::string> Names(const Bytes& table, uint32_t tableSize, uint32_t count,
                               size_t held) {
  const std::span<const uint8_t> bytes(table.data(), std::min(held, table.size()));
  std::vector<std::string> names;
  for (const fsb5::TNameSpan& span : fsb5::NameSpans(bytes, tableSize, count))
    names.push_back(fsb5::NameText(bytes, span));
  return names;
}

}  // namespace

TEST(Fsb5Names, NamesEndAtTheirZeroByteOrTheEndOfTheTable) {
  using namespace std::string_literals;
  struct TCase {
    const char* What;
    Bytes Table;
    uint32_t Count;
    size_t Held;  // bytes the file holds of the table
    std::vector<std::string> Names;
  };
  const Bytes plain = Table({12, 16, 20}, "one\0two\0six"s);
  const std::vector<TCase> cases = {
      {"names up to their zero bytes, the last up to the table's end", plain, 3, plain.size(),
       {"one", "two", "six"}},
      {"two entries at one name, one into the middle of another", Table({8, 8}, "same\0"s), 2,
       13, {"same", "same"}},
      {"an entry past the table, and samples without entries", Table({100}, "x"), 3, 5,
       {"", "", ""}},
      {"a run without zero bytes shared by entries that overlap", Table({12, 13, 14},
                                                                        std::string(200, 'n')),
       3, 212, {std::string(64, 'n'), std::string(64, 'n'), std::string(64, 'n')}},
      {"the file ends inside the table: the rest reads as zero bytes", plain, 3, 18,
       {"one", "tw", ""}},
      {"the file ends inside the entries", plain, 3, 10, {"", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Names(c.Table, static_cast<uint32_t>(c.Table.size()), c.Count, c.Held), c.Names);
  }
}

TEST(Fsb5Names, SpansKeepTheirFullLengthForTheLog) {
  const Bytes table = Table({4}, std::string(100, 'a'));
  const auto spans = fsb5::NameSpans(table, static_cast<uint32_t>(table.size()), 1);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Start, 4u);
  EXPECT_EQ(spans[0].Length, 100u);
  EXPECT_EQ(fsb5::NameText(table, spans[0]).size(), fsb5::kNameCapacity);
}
