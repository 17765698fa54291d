// The flag name tables as the log shows them: row order, one bit per row, the odd rows.
#include "format/FlagTables.h"

#include <gtest/gtest.h>

#include <iterator>

TEST(FlagTables, RowsAsStored) {
  EXPECT_EQ(std::size(FsbGlobalFlags), 7u);
  EXPECT_EQ(std::size(FsbSampleModeFlags), 33u);
  EXPECT_EQ(std::size(Fsb5SampleFlags), 7u);
  uint32_t all = 0;
  for (const TFsbFlagInfo& row : FsbSampleModeFlags) {
    EXPECT_EQ(row.Value & (row.Value - 1), 0u) << row.Name;  // one bit per row
    all |= row.Value;
  }
  EXPECT_EQ(all, 0xFFFFFFFFu);
  EXPECT_STREQ(FsbSampleModeFlags[27].Name, "FSOUND_MPEG_LAYER3");
  EXPECT_STREQ(FsbSampleModeFlags[28].Name, "FSOUND_MPEG_LAYER2");
  EXPECT_EQ(FsbSampleModeFlags[28].Value, 0x00040000u);
  EXPECT_STREQ(FsbSampleModeFlags[29].Name, "FSOUND_LOADMEMORYIOP");
  EXPECT_STREQ(FsbSampleModeFlags[30].Name, "FSOUND_IMAADPCMSTEREO");
  EXPECT_EQ(FsbSampleModeFlags[29].Value, FsbSampleModeFlags[30].Value);
  EXPECT_STREQ(FsbGlobalFlags[6].Name, "FMOD_FSB_SOURCE_MPEG_PADDED4");
  EXPECT_STREQ(Fsb5SampleFlags[4].Description,
               "MPEG frames are aligned to nearest 4 byte (Use Frame Verification option)");
  EXPECT_STREQ(Fsb5SampleFlags[6].Name, "FSB5_SAMPLE_40");
}
