// MPEG frame headers, flag tables, codec names, and the text helpers.
#include <clocale>

#include "FlagTables.h"
#include "ByteOrder.h"
#include "TextFormat.h"
#include "MpegAudio.h"
#include "ReaderFixture.h"

namespace {
uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}
}  // namespace

TEST(MpegAudio, FrameHeaderCases) {
  struct Case {
    const char* Name;
    uint32_t Word;
    bool Valid;
    uint16_t Length;
  };
  const Case cases[] = {
      {"MPEG-1 L3 128k 44100", Word(0xFF, 0xFB, 0x90, 0x64), true, 417},
      {"same with padding", Word(0xFF, 0xFB, 0x92, 0x64), true, 418},
      {"MPEG-1 L1 32k 44100", Word(0xFF, 0xFF, 0x10, 0x00), true, 34},
      {"MPEG-1 L1 32k 44100 padded", Word(0xFF, 0xFF, 0x12, 0x00), true, 38},
      {"MPEG-2.5 L3 8k 8000", Word(0xFF, 0xE3, 0x18, 0x00), true, 72},
      {"MPEG-2.5 L2 160k 8000 padded", Word(0xFF, 0xE5, 0xEA, 0x00), true, 2881},
      {"MPEG-2 L3 64k 22050", Word(0xFF, 0xF3, 0x80, 0x00), true, 208},
      {"free format", Word(0xFF, 0xFB, 0x00, 0x00), false, 0},
      {"bitrate index 15", Word(0xFF, 0xFB, 0xF0, 0x00), false, 0},
      {"sample rate index 3", Word(0xFF, 0xFB, 0x9C, 0x00), false, 0},
      {"reserved version", Word(0xFF, 0xEB, 0x90, 0x00), false, 0},
      {"reserved layer", Word(0xFF, 0xF9, 0x90, 0x00), false, 0},
  };
  for (const Case& c : cases) {
    TMpegFrameHeader info;
    EXPECT_EQ(DecodeMpegFrameHeader(c.Word, info), c.Valid) << c.Name;
    EXPECT_EQ(info.FrameLength, c.Length) << c.Name;
    EXPECT_EQ(info.RawHeader, c.Word) << c.Name;
  }
  TMpegFrameHeader info;
  ASSERT_TRUE(DecodeMpegFrameHeader(Word(0xFF, 0xFB, 0x90, 0x64), info));
  EXPECT_EQ(info.VersionId, 3);
  EXPECT_EQ(info.Layer, 3);
  EXPECT_FALSE(info.Protected);
  EXPECT_EQ(info.Crc, 0);
  EXPECT_EQ(info.Bitrate, 128);
  EXPECT_EQ(info.SampleRate, 44100);
  EXPECT_EQ(info.ChannelMode, 1);
  EXPECT_EQ(info.ModeExtension, 2);
  EXPECT_TRUE(info.OriginalBit);
  EXPECT_FALSE(info.CopyrightBit);
  ASSERT_TRUE(DecodeMpegFrameHeader(Word(0xFF, 0xFA, 0x90, 0x64), info));
  EXPECT_TRUE(info.Protected);
  EXPECT_EQ(info.Crc, 0xFFFF);
  EXPECT_EQ(info.FrameLength, 417);
  ASSERT_FALSE(DecodeMpegFrameHeader(Word(0xFF, 0xFB, 0x9C, 0x00), info));
  EXPECT_EQ(info.SampleRate, 0);
  EXPECT_EQ(info.Bitrate, 128);

  // No sync: false, and the record is left as it was.
  TMpegFrameHeader kept;
  kept.FrameLength = 1234;
  kept.RawHeader = 7;
  EXPECT_FALSE(DecodeMpegFrameHeader(Word(0xFF, 0xD0, 0x90, 0x64), kept));
  EXPECT_EQ(kept.FrameLength, 1234);
  EXPECT_EQ(kept.RawHeader, 7u);
  EXPECT_EQ(ExtractBits(0xABCD, 4, 8), 0xBCu);
}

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

TEST(CodecNames, NamesAndExtensions) {
  struct Case {
    uint16_t Format;
    const char* Name;
    const char* Ext;
  };
  const Case cases[] = {{0, "Unknown", ".raw"},  {2, "PCM", ".wav"},      {7, "ADPCM", ".wav"},
                        {10, "XMA", ".xma"},     {11, "MP3", ".mp3"},     {12, "Celt", ".celt"},
                        {15, "Vorbis", ".ogg"},  {1, "Unknown (1)", ".raw"},
                        {255, "Unknown (255)", ".raw"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TBankReader::FormatName(c.Format), c.Name);
    EXPECT_EQ(TBankReader::FormatExtension(c.Format), c.Ext);
  }
}

TEST(TextHelpers, FormatThousandsBase2AndSwap) {
  SetThousandsSeparator(",");
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(-100), "-100");
  EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
  EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
  SetThousandsSeparator(".");
  EXPECT_EQ(FormatThousands(4294967295), "4.294.967.295");
  SetThousandsSeparator("");
  EXPECT_EQ(FormatThousands(123456), "123456");
  SetThousandsSeparator(",");
  EXPECT_EQ(Format("%s%.8X|%.2d|%s", HexPrefix, 0xabcu, 5, std::string(300, 'x').c_str()),
            "0x00000ABC|05|" + std::string(300, 'x'));
  EXPECT_EQ(Base2Digits(3, 2), "11");
  EXPECT_EQ(Base2Digits(1, 2), "01");
  EXPECT_EQ(Base2Digits(0, 0), "0");
  EXPECT_EQ(Base2Digits(5, 1), "101");
  EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
}
