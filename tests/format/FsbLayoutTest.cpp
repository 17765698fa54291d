// The FSB5 sample and chunk words, the rate and channel tables, and the data size rule.
#include "format/FsbLayout.h"

#include <gtest/gtest.h>

// Words measured on real banks decode to the documented facts, and encoding gives them back.
TEST(FsbLayout, SampleWordsOfRealBanks) {
  struct Case {
    uint64_t Word;
    bool More;
    uint32_t Rate;
    uint32_t Channels;
  };
  const Case cases[] = {
      {0x13, true, 48000, 1}, {0x33, true, 48000, 2}, {0x53, true, 48000, 6},
      {0x30, false, 44100, 2}, {0x0A, false, 22050, 1}, {0x14, false, 96000, 1},
  };
  for (const Case& c : cases) {
    const fsb5::TSampleWord w = fsb5::DecodeSampleWord(c.Word);
    EXPECT_EQ(w.MoreChunks, c.More) << std::hex << c.Word;
    EXPECT_EQ(fsb5::RateOfIndex(w.RateIndex), c.Rate) << std::hex << c.Word;
    EXPECT_EQ(fsb5::ChannelsOfCode(w.ChannelCode), c.Channels) << std::hex << c.Word;
  }
  // Offset bits 7-33 reach past 1 GiB (bits 32-33 sit in the high word); length bits 34-63.
  const fsb5::TSampleWord big{true, 9, 1, (uint64_t{1} << 31) + 96, 0x3FFFFFFF};
  const uint64_t word = fsb5::EncodeSampleWord(big);
  const fsb5::TSampleWord back = fsb5::DecodeSampleWord(word);
  EXPECT_EQ(back.DataOffset, big.DataOffset);
  EXPECT_EQ(back.FrameCount, big.FrameCount);
  EXPECT_EQ(back.RateIndex, 9u);
  EXPECT_EQ(back.ChannelCode, 1u);
  EXPECT_TRUE(back.MoreChunks);
  EXPECT_EQ(fsb5::RateOfIndex(0), 44100u);
  EXPECT_EQ(fsb5::RateOfIndex(15), 44100u);

  const fsb5::TChunkWord chunk = fsb5::DecodeChunkWord(fsb5::EncodeChunkWord({true, 0xABCDE, 11}));
  EXPECT_TRUE(chunk.More);
  EXPECT_EQ(chunk.Size, 0xABCDEu);
  EXPECT_EQ(chunk.Type, fsb5::kChunkVorbis);
}

TEST(FsbLayout, DataSizeRule) {
  // In order; out of order or equal (no data).
  EXPECT_EQ(Fsb5DataSize(100, 164, false, 1000), 64u);
  EXPECT_EQ(Fsb5DataSize(164, 100, false, 1000), 0u);
  EXPECT_EQ(Fsb5DataSize(164, 164, false, 1000), 0u);
  // The last sample runs to the end of the data section, or has nothing past it.
  EXPECT_EQ(Fsb5DataSize(900, 0, true, 1000), 100u);
  EXPECT_EQ(Fsb5DataSize(1000, 0, true, 1000), 0u);
}
