// Codec names and extensions, and the text helpers.
#include <clocale>

#include "reader/ByteOrder.h"
#include "reader/TextFormat.h"
#include "tests/reader/ReaderFixture.h"

TEST(CodecNames, NamesAndExtensions) {
  struct Case {
    uint16_t Format;
    const char* Name;
    const char* Ext;
  };
  // Numbers without a name, such as 8, show the number in parentheses, while 0 is plain "Unknown".
  // A known name does not imply a known extension: 1, 6 and 16 still fall back to ".raw".
  const Case cases[] = {{0, "Unknown", ".raw"},  {2, "PCM", ".wav"},      {7, "ADPCM", ".wav"},
                        {10, "XMA", ".xma"},     {11, "MP3", ".mp3"},     {12, "Celt", ".celt"},
                        {15, "Vorbis", ".ogg"},  {1, "PCM8", ".raw"},
                        {6, "GC DSP ADPCM", ".raw"}, {16, "FADPCM", ".raw"},
                        {8, "Unknown (8)", ".raw"}, {255, "Unknown (255)", ".raw"}};
  for (const Case& c : cases) {
    EXPECT_EQ(TBankReader::FormatName(c.Format), c.Name);
    EXPECT_EQ(TBankReader::FormatExtension(c.Format), c.Ext);
  }
}

TEST(TextHelpers, FormatThousandsBase2AndSwap) {
  // The separator is shared state that outlasts a test, so it is set before each group and ends as
  // "," again.
  SetThousandsSeparator(",");
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(-100), "-100");
  EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
  // The magnitude of INT64_MIN does not fit in int64_t, so simply negating the value before
  // grouping would overflow.
  EXPECT_EQ(FormatThousands(INT64_MIN), "-9,223,372,036,854,775,808");
  SetThousandsSeparator(".");
  EXPECT_EQ(FormatThousands(4294967295), "4.294.967.295");
  SetThousandsSeparator("");
  EXPECT_EQ(FormatThousands(123456), "123456");
  SetThousandsSeparator(",");
  // The 300 characters catch a formatter that cuts its result at a small fixed buffer.
  EXPECT_EQ(Format("%s%.8X|%.2d|%s", HexPrefix, 0xabcu, 5, std::string(300, 'x').c_str()),
            "0x00000ABC|05|" + std::string(300, 'x'));
  // The second argument is a minimum width: 1 at width 2 is padded to "01", while 5 at width 1
  // keeps its three digits.
  EXPECT_EQ(Base2Digits(3, 2), "11");
  EXPECT_EQ(Base2Digits(1, 2), "01");
  EXPECT_EQ(Base2Digits(0, 0), "0");
  EXPECT_EQ(Base2Digits(5, 1), "101");
  EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
}

TEST(TextHelpers, ControlCharactersAreShownEscaped) {
  // The length 7 is given because construction from a plain literal would stop at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name", "plain name"},
      {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"caf\xC3\xA9 \\ path", "caf\xC3\xA9 \\ path"},  // UTF-8 and backslashes stay
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(EscapeControlCharacters(text), shown);
}
