// MPEG frame headers, flag tables, codec names, and the text helpers.
#include <clocale>

#include "FlagTables.h"
#include "ByteOrder.h"
#include "TextFormat.h"
#include "MpegFrame.h"
#include "ReaderFixture.h"

namespace {
// Checks the reader's building blocks without a bank file: MPEG header decoding, the flag tables,
// codec names and extensions, and number and text formatting. Word packs four header bytes with
// the first one on top, the order in which they stand in an MPEG stream. The tests are independent
// of each other except for the thousands separator, which is set outside any object and therefore
// put back at the end.
uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}
}  // namespace

// The one MPEG header decoder serves the reader's frame copy and the MPEG decoder alike.
TEST(MpegFrameHeader, FieldsLengthsAndRejectedHeaders) {
  struct Case {
    const char* Name;
    uint32_t Word;
    uint32_t FrameSize;  // 0: not a usable header
    uint32_t Samples;
  };
  // Layer II and MPEG-1 Layer III give 144 * bitrate / rate, rounded down, plus padding: 144 *
  // 128000 / 44100 = 417.96, so 417 or 418. Layer III of MPEG-2 and 2.5 has half the samples and
  // uses 72: 72 * 64000 / 22050 gives 208.
  const Case cases[] = {
      {"MPEG-1 L3 128k 44100", Word(0xFF, 0xFB, 0x90, 0x64), 417, 1152},
      {"same with padding", Word(0xFF, 0xFB, 0x92, 0x64), 418, 1152},
      {"MPEG-1 L3 224k 44100 (odd length)", Word(0xFF, 0xFB, 0xC0, 0x64), 731, 1152},
      // Layer I counts in 4-byte slots: (12 * 32000 / 44100 + padding) * 4.
      {"MPEG-1 L1 32k 44100", Word(0xFF, 0xFF, 0x10, 0x00), 32, 384},
      {"MPEG-1 L1 32k 44100 padded", Word(0xFF, 0xFF, 0x12, 0x00), 36, 384},
      {"MPEG-1 L1 160k 32000", Word(0xFF, 0xFF, 0x58, 0x04), 240, 384},
      {"MPEG-1 L2 192k 48000", Word(0xFF, 0xFD, 0xA4, 0x04), 576, 1152},
      {"MPEG-2 L3 64k 24000 mono", Word(0xFF, 0xF3, 0x84, 0xC4), 192, 576},
      {"MPEG-2.5 L3 8k 8000", Word(0xFF, 0xE3, 0x18, 0x00), 72, 576},
      {"MPEG-2.5 L2 160k 8000 padded", Word(0xFF, 0xE5, 0xEA, 0x00), 2881, 1152},
      {"MPEG-2 L3 64k 22050", Word(0xFF, 0xF3, 0x80, 0x00), 208, 576},
      {"free format", Word(0xFF, 0xFB, 0x00, 0x00), 0, 0},
      {"bitrate index 15", Word(0xFF, 0xFB, 0xF0, 0x00), 0, 0},
      {"sample rate index 3", Word(0xFF, 0xFB, 0x9C, 0x00), 0, 0},
      {"reserved version", Word(0xFF, 0xEB, 0x90, 0x00), 0, 0},
      {"reserved layer", Word(0xFF, 0xF9, 0x90, 0x00), 0, 0},
      {"no sync", Word(0xFF, 0xD0, 0x90, 0x64), 0, 0},
      {"no sync in the first byte", Word(0xFE, 0xFB, 0x90, 0x64), 0, 0},
  };
  for (const Case& c : cases) {
    const auto info = DecodeMpegFrameHeader(c.Word);
    ASSERT_EQ(info.has_value(), c.FrameSize != 0) << c.Name;
    if (!info) continue;
    EXPECT_EQ(info->FrameSize, c.FrameSize) << c.Name;
    EXPECT_EQ(info->SamplesPerFrame, c.Samples) << c.Name;
    EXPECT_EQ(info->Word, c.Word) << c.Name;
  }
  const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
  // The overload for bytes has to agree with the word form. 0xFB holds version bits 3, layer bits
  // 1 for Layer III and a set protection bit, which means no CRC; 0x64 is mode 1, extension 2,
  // original set.
  const auto info = DecodeMpegFrameHeader(bytes);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->VersionId, 3);
  EXPECT_EQ(info->Version, 1u);
  EXPECT_EQ(info->Layer, 3u);
  EXPECT_FALSE(info->Protected);
  EXPECT_EQ(info->Bitrate, 128000u);
  EXPECT_EQ(info->SampleRate, 44100u);
  EXPECT_EQ(info->ChannelMode, 1);
  EXPECT_EQ(info->Channels, 2u);
  EXPECT_EQ(info->ModeExtension, 2);
  EXPECT_TRUE(info->OriginalBit);
  EXPECT_FALSE(info->CopyrightBit);
  // 0xFA clears the protection bit, so a CRC is present; it is counted within the frame, whose
  // size stays 417.
  const auto crc = DecodeMpegFrameHeader(Word(0xFF, 0xFA, 0x90, 0x64));
  ASSERT_TRUE(crc);
  EXPECT_TRUE(crc->Protected);
  EXPECT_EQ(crc->FrameSize, 417u);
}

TEST(FlagTables, RowsAsStored) {
  EXPECT_EQ(std::size(FsbGlobalFlags), 7u);
  EXPECT_EQ(std::size(FsbSampleModeFlags), 33u);
  EXPECT_EQ(std::size(Fsb5SampleFlags), 7u);
  uint32_t all = 0;
  for (const TFsbFlagInfo& row : FsbSampleModeFlags) {
    // Taking away the lowest set bit leaves 0 when there is no other.
    EXPECT_EQ(row.Value & (row.Value - 1), 0u) << row.Name;  // one bit per row
    all |= row.Value;
  }
  // 33 single-bit rows cover 32 bits, so one bit occurs twice: rows 29 and 30 share theirs.
  EXPECT_EQ(all, 0xFFFFFFFFu);
  // Fixed indexes pin the order of the rows as well as their contents.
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
  // Number 0 is plain Unknown, while 1 and 255 carry their number in brackets; all three fall back
  // to .raw.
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
  // INT64_MIN has no positive counterpart in 64 bits, so a plain negation would overflow.
  EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
  SetThousandsSeparator(".");
  EXPECT_EQ(FormatThousands(4294967295), "4.294.967.295");
  SetThousandsSeparator("");
  EXPECT_EQ(FormatThousands(123456), "123456");
  // The setting outlives the test, so the comma is restored for what runs next.
  SetThousandsSeparator(",");
  // The 300 characters show that the result is not cut to a short fixed buffer.
  EXPECT_EQ(Format("%s%.8X|%.2d|%s", HexPrefix, 0xabcu, 5, std::string(300, 'x').c_str()),
            "0x00000ABC|05|" + std::string(300, 'x'));
  // The second argument is a minimum width: 1 becomes 01 at width 2, while 5 keeps its three
  // digits at width 1.
  EXPECT_EQ(Base2Digits(3, 2), "11");
  EXPECT_EQ(Base2Digits(1, 2), "01");
  EXPECT_EQ(Base2Digits(0, 0), "0");
  EXPECT_EQ(Base2Digits(5, 1), "101");
  EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
}
