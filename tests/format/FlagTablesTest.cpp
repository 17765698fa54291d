// The flag names a log lists for a bank's header flags and a sample's mode word.
#include "format/FlagTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/FsbLayout.h"

namespace {

std::vector<std::string> Names(const std::vector<TFsbFlagInfo>& rows) {
  std::vector<std::string> names;
  for (const TFsbFlagInfo& row : rows) names.emplace_back(row.Name);
  return names;
}

}  // namespace

TEST(FlagTables, TheFlagsOfAValueInTheOrderTheLogListsThem) {
  struct TCase {
    const char* What;
    std::vector<TFsbFlagInfo> Rows;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"FSB4 header: basic headers and 4-byte MPEG padding",
       FlagRowsOf(FsbGlobalFlags, fsb4::kGlobalBasicHeaders | fsb4::kGlobalMpegPadded4),
       {"FMOD_FSB_SOURCE_BASICHEADERS", "FMOD_FSB_SOURCE_MPEG_PADDED4"}},
      {"FSB4 header: bits no row names", FlagRowsOf(FsbGlobalFlags, 0xFFFF0000u), {}},
      {"16-bit mono PCM", SampleFlagRows(false, fsb4::kMode16Bits | fsb4::kModeMono),
       {"FSOUND_16BITS", "FSOUND_MONO"}},
      {"bit 29 has two names", SampleFlagRows(false, 0x20000000u),
       {"FSOUND_LOADMEMORYIOP", "FSOUND_IMAADPCMSTEREO"}},
      {"layer 3 is listed before layer 2",
       SampleFlagRows(false, fsb4::kModeMpegLayer2 | fsb4::kModeMpegLayer3),
       {"FSOUND_MPEG_LAYER3", "FSOUND_MPEG_LAYER2"}},
      {"FSB5 stereo with extra parameters", SampleFlagRows(true, 0x21),
       {"FSB5_SAMPLE_EXTRAPARAMS", "FSB5_SAMPLE_STEREO"}},
      {"FSB5 bits above its table", SampleFlagRows(true, 0x80), {}},
      {"no flags", SampleFlagRows(false, 0), {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Names(c.Rows), c.Names) << c.What;
  }
  const std::vector<TFsbFlagInfo> padded = SampleFlagRows(true, 0x10);
  ASSERT_EQ(padded.size(), 1u);
  EXPECT_STREQ(padded[0].Description,
               "MPEG frames are aligned to nearest 4 byte (Use Frame Verification option)");
}

// Whatever an FSB3/FSB4 mode word holds, each of its bits is listed under a name, once per name.
TEST(FlagTables, EveryFsb4ModeBitIsNamed) {
  for (uint32_t bit = 0; bit < 32; ++bit) {
    const std::vector<TFsbFlagInfo> rows = SampleFlagRows(false, 1u << bit);
    ASSERT_FALSE(rows.empty()) << "bit " << bit;
    for (const TFsbFlagInfo& row : rows) EXPECT_EQ(row.Value, 1u << bit) << row.Name;
  }
  EXPECT_EQ(SampleFlagRows(false, 0xFFFFFFFFu).size(), std::size(FsbSampleModeFlags));
}
