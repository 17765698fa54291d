// The WAVE writer: header sizes of each kind, the RIFF size of the whole file with its pad byte
// and loop chunk, and the loop as a "smpl" chunk carries it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "format/ByteLoad.h"
#include "format/FileNames.h"
#include "format/WaveHeader.h"

TEST(WaveHeader, TheRiffSizeCountsThePadByteAndTheLoopChunk) {
  TWaveFormatChunk extraction;  // the 46-byte header of an extracted PCM sample
  extraction.Channels = 1;
  extraction.Rate = 22050;
  extraction.HasExtraSize = true;
  struct Case {
    const char* Name;
    TWaveFormatChunk Format;
    uint32_t DataSize;
    std::optional<TWaveLoop> Loop;
    size_t HeaderSize;
    size_t TrailerSize;
  };
  const Case cases[] = {
      {"decoded, even", PcmWaveFormat({44100, 2, 16}, TWaveHeaderKind::Plain), 400, std::nullopt,
       44, 0},
      {"decoded, odd", PcmWaveFormat({8000, 1, 8}, TWaveHeaderKind::Plain), 7, std::nullopt, 44,
       1},
      {"extensible", PcmWaveFormat({48000, 6, 24}, TWaveHeaderKind::ExtensibleWhenNeeded), 18,
       std::nullopt, 68, 0},
      {"extraction, odd", extraction, 5, std::nullopt, 46, 1},
      {"decoded with a loop", PcmWaveFormat({8000, 1, 8}, TWaveHeaderKind::Plain), 9,
       TWaveLoop{2, 8}, 44, 1 + 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto header = WaveHeader(c.Format, c.DataSize, c.Loop);
    const auto trailer = WaveTrailer(c.DataSize, c.Format.Rate, c.Loop);
    ASSERT_EQ(header.size(), c.HeaderSize);
    ASSERT_EQ(trailer.size(), c.TrailerSize);
    EXPECT_EQ(LoadLE32(&header[4]), header.size() + c.DataSize + trailer.size() - 8);
    EXPECT_EQ(LoadLE32(&header[header.size() - 4]), c.DataSize);
    if ((c.DataSize & 1) != 0) {
      EXPECT_EQ(trailer[0], 0);
    }
  }
  const auto trailer = WaveTrailer(9, 8000, TWaveLoop{2, 8});
  const uint8_t* smpl = &trailer[1];
  EXPECT_EQ(std::string(smpl, smpl + 4), "smpl");
  EXPECT_EQ(LoadLE32(smpl + 8 + 28), 1u);      // one loop
  EXPECT_EQ(LoadLE32(smpl + 8 + 36 + 8), 2u);  // start
  EXPECT_EQ(LoadLE32(smpl + 8 + 36 + 12), 8u); // end, inclusive
}

TEST(FileNames, EveryNameStaysAPlainFileInItsFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"music/intro", "music_intro"}, {"C:\\boot", "C__boot"}, {"", "_"}, {".", "_"},
      {"..", "__"}, {"a..b", "a..b"}, {".hidden", ".hidden"}};
  for (const auto& [name, safe] : cases) EXPECT_EQ(SafeFileName(name), safe) << name;
}

// Names given out by one run: the first of a name as it is, later ones the first free " (k)",
// also past a name that stands as given; and a run of many sounds of one name keeps going (each
// name's search starts where the last one ended, not at 2 again).
TEST(FileNames, ARunGivesEachNameOnce) {
  TFileNameSet names;
  const std::pair<const char*, const char*> cases[] = {
      {"a.wav", "a.wav"},         {"a.wav", "a (2).wav"}, {"a (3).wav", "a (3).wav"},
      {"a.wav", "a (4).wav"},     {".wav", ".wav"},       {".wav", ".wav (2)"},
      {"a (2).wav", "a (2) (2).wav"}};
  for (const auto& [name, given] : cases) {
    int tag = -1;
    EXPECT_EQ(names.Take(name, tag), given) << name;
    EXPECT_EQ(tag, std::string(name) == given ? 0 : given[std::string(given).rfind('(') + 1] - '0');
  }
  constexpr int kMany = 200000;
  int tag = 0;
  for (int i = 0; i < kMany; ++i) names.Take("many.wav", tag);
  EXPECT_EQ(tag, kMany);
  EXPECT_EQ(names.Take("many (7).wav", tag), "many (7) (2).wav");
}
