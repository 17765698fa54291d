// FSB3/FSB4 bank header and sample table: log lines, layout, basic headers, codecs.
#include "tests/reader/ReaderFixture.h"

namespace {

// Makes a sample whose count is half its byte size, so read as one channel it works out at 16
// bits: 1000 bytes give 500 samples. Tests that need another layout change the fields afterwards.
Fsb4SampleSpec Sample(const std::string& name, uint32_t dataSize, uint32_t mode = 0x30) {
  Fsb4SampleSpec s;
  s.Name = name;
  s.SampleCount = dataSize / 2;
  s.Data = Bytes(dataSize, 0x11);
  s.Mode = mode;
  return s;
}

}  // namespace

TEST_F(ReaderTest, Fsb4HeaderLines) {
  Fsb4BankSpec spec;
  // 0x121 sets bits 0x01, 0x20 and 0x100. The first two have a named line below and 0x100 has
  // none, so the heading shows the full word but only two lines follow it.
  spec.GlobalFlags = 0x121;
  // The high half of the word is the major version and the low half the minor one, so 0x00040001
  // is printed as 4.1.
  spec.FormatVersion = 0x00040001;
  spec.Samples = {Sample("a", 10)};
  LoadBank(BuildFsb4(spec));
  const std::vector<LogLine> expected = {
      {"FileID is <FSB4>  |  Version is 4.1  |  Number of Entries 1", 1, kNavy, 0},
      {"Global Flags [0x00000121]", 1, kBlack, 1},
      {"0x01  |  FMOD_FSB_SOURCE_FORMAT  |  Samples stored in original compressed format", 2,
       kNavy, 0},
      {"0x20  |  FMOD_FSB_SOURCE_MPEG_PADDED  |  MPEG frames are aligned to the nearest 2 bytes, "
       "16 bytes for multichannel (Use Frame Verification option)",
       2, kNavy, 0},
  };
  EXPECT_EQ(BankLines, expected);
  EXPECT_EQ(Reader.Header().IdText(), "FSB4");
  EXPECT_EQ(Reader.Header().Mode, 0x121u);
  EXPECT_EQ(Reader.Header().SampleHeaderSize, 80u);
  EXPECT_EQ(Reader.Header().DataSize, 10u);
}

TEST_F(ReaderTest, Fsb4FlagWordWithoutNamedBitsGivesOnlyTheHeading) {
  Fsb4BankSpec spec;
  spec.GlobalFlags = 0x100;
  spec.Samples = {Sample("a", 10)};
  LoadBank(BuildFsb4(spec));
  ASSERT_EQ(BankLines.size(), 2u);
  EXPECT_EQ(BankLines[1].Text, "Global Flags [0x00000100]");
}

TEST_F(ReaderTest, Fsb4ExampleOffsets) {
  for (const bool align : {false, true}) {
    Fsb4BankSpec spec;
    // Flag 0x40 moves sample data up to 32-byte boundaries. Packed, the second sample starts at
    // 288 + 1000 = 1288, which moves to 1312; the third would then start at 1312 + 500 = 1812,
    // which moves to 1824.
    spec.GlobalFlags = align ? 0x40 : 0;
    spec.Samples = {Sample("a", 1000), Sample("b", 500), Sample("c", 20)};
    LoadBank(BuildFsb4(spec));
    const TSampleRows& s = Reader.Samples();
    ASSERT_EQ(s.size(), 3u);
    // The bank header takes 48 bytes and each sample header 80, so the headers stand at 48, 128
    // and 208 and the data begins at 288.
    EXPECT_EQ(s[0].HeaderOffset(), 48u);
    EXPECT_EQ(s[1].HeaderOffset(), 128u);
    EXPECT_EQ(s[2].HeaderOffset(), 208u);
    EXPECT_EQ(s[0].DataOffset(), 288u);
    EXPECT_EQ(s[1].DataOffset(), align ? 1312u : 1288u);
    EXPECT_EQ(s[2].DataOffset(), align ? 1824u : 1788u);
    // Alignment shifts where a sample starts but adds nothing to its size: the gap before the next
    // sample is not counted as data.
    EXPECT_EQ(s[2].DataSize(), 20u);
    EXPECT_EQ(s[1].NameText(), "b");
  }
}

TEST_F(ReaderTest, Fsb3HeaderIs24Bytes) {
  Fsb4BankSpec spec;
  spec.Version = 3;
  spec.Samples = {Sample("a", 8)};
  LoadBank(BuildFsb4(spec));
  EXPECT_EQ(Reader.Samples()[0].HeaderOffset(), 24u);
  // 24 bytes of bank header and one 80-byte sample header put the data at 104.
  EXPECT_EQ(Reader.Samples()[0].DataOffset(), 104u);
  EXPECT_EQ(BankLines.size(), 1u);  // sizes agree: no mismatch lines
}

TEST_F(ReaderTest, Fsb4HeaderNumberLimits) {
  struct Case {
    int32_t Count, HeaderSection, DataSection;
    bool Accepted;
  };
  // Pairs of values on both sides of each limit: 65535 samples and a header section of 0xFFFFFF
  // pass, one more fails. Negative numbers fail in each of the three fields. Section sizes far
  // larger than the file still pass here, because a wrong size is reported as a mismatch and does
  // not reject the bank.
  const Case cases[] = {{65535, 80, 10, true},       {65536, 80, 10, false},
                        {-1, 80, 10, false},         {1, 0xFFFFFF, 10, true},
                        {1, 0x1000000, 10, false},   {1, -1, 10, false},
                        {1, 80, INT32_MIN, false},   {1, 80, INT32_MAX, true}};
  for (const Case& c : cases) {
    Fsb4BankSpec spec;
    spec.Samples = {Sample("a", 10)};
    spec.SampleCount = c.Count;
    spec.SampleHeaderSize = c.HeaderSection;
    spec.DataSectionSize = c.DataSection;
    // Log lines pile up over the loads of one test, so they are dropped before each case; the
    // exact comparison below would otherwise see those of earlier cases.
    BankLines.clear();
    Bytes bank = BuildFsb4(spec);
    // Room for every sample's header: a table that cannot fit in the file is damage.
    if (c.Count > 1) bank.resize(bank.size() + size_t{80} * static_cast<size_t>(c.Count));
    OpenBank(bank);
    EXPECT_EQ(Reader.Load(), c.Accepted) << c.Count << " " << c.HeaderSection;
    if (!c.Accepted) {
      const std::vector<LogLine> expected = {
          {Format("Invalid FSB4 parameters (%d, %d, %d)", c.Count, c.HeaderSection,
                  c.DataSection),
           1, kRed, 5}};
      EXPECT_EQ(BankLines, expected);
      EXPECT_TRUE(Reader.Samples().empty());
      // A rejected header is not taken over, so the id still holds the four zero bytes left by
      // opening the file. Comparing with an empty string would fail, since the text keeps its full
      // length of four.
      EXPECT_EQ(Reader.Header().IdText(), std::string(4, '\0'));
    } else {
      EXPECT_EQ(Reader.Samples().size(), static_cast<size_t>(c.Count));
    }
  }
}

TEST_F(ReaderTest, SampleTablesThatCannotFitInTheFileAreDamage) {
  // 65,535 entries claimed by a bank of one sample, FSB4 and FSB5: one line, no samples.
  Fsb4BankSpec four;
  four.Samples = {Sample("a", 10)};
  // The count passes the limit of 65535, so it is the size of the table that must stop the load:
  // at 80 bytes an entry FSB4 would need 5,242,800 bytes, and at 8 bytes an entry FSB5 would need
  // 524,280.
  four.SampleCount = 65535;
  Fsb5BankSpec five;
  five.Samples = {Fsb5Sample("a", 16, Bytes(32, 1))};
  five.SampleCount = 65535;
  Reader.Options().VerboseMode = false;
  for (const auto& [id, bank] : {std::pair{"FSB4", BuildFsb4(four)}, {"FSB5", BuildFsb5(five)}}) {
    SCOPED_TRACE(id);
    BankLines.clear();
    OpenBank(bank);
    EXPECT_FALSE(Reader.Load());
    EXPECT_TRUE(Reader.Samples().empty());
    const LogLine damaged{
        Format("Damaged %s header: a sample table of 65535 entries cannot fit in the file.", id),
        1, kRed, 5};
    ASSERT_FALSE(BankLines.empty());
    EXPECT_EQ(BankLines.back(), damaged);
    // The load must give up before it walks the table. A walk that logged a line for each entry
    // would go far past this bound.
    EXPECT_LE(BankLines.size(), 3u);
  }
}

TEST_F(ReaderTest, Fsb4RejectedHeaderKeepsTheLoadedBank) {
  Fsb4BankSpec spec;
  spec.Samples = {Sample("a", 10), Sample("b", 10)};
  Bytes bank = BuildFsb4(spec);
  const std::string path = OpenBank(bank);
  ASSERT_TRUE(Reader.Load());
  // The count is stored little-endian in bytes 4 to 7, so this sets its sign bit and turns 2 into
  // 0x80000002.
  bank[7] = 0x80;  // sample count negative
  // The file is rewritten under the open reader, without OpenBank, because opening a file drops
  // the loaded samples and would hide whether the failed Load kept them.
  WriteBytes(path, bank);
  EXPECT_FALSE(Reader.Load());
  EXPECT_EQ(Reader.Samples().size(), 2u);
  EXPECT_EQ(Reader.Header().IdText(), "FSB4");
}

TEST_F(ReaderTest, Fsb4SizeMismatchLines) {
  Fsb4BankSpec spec;
  spec.Samples = {Sample("a", 1000)};
  Bytes bank = BuildFsb4(spec);
  // The header still describes 48 + 80 + 1000 = 1128 bytes while the file now has 1028. The
  // difference is file size minus combined size, hence -100.
  bank.resize(bank.size() - 100);
  LoadBank(bank);
  ASSERT_EQ(BankLines.size(), 3u);
  EXPECT_EQ(BankLines[1], (LogLine{"Combined section size did not match total filesize. File data "
                                   "has most likely been corrupt or truncated.",
                                   1, kRed, 5}));
  EXPECT_EQ(BankLines[2], (LogLine{"Filesize = 1,028 bytes  |  Combined Size = 1,128 bytes  |  "
                                   "Difference = -100 bytes",
                                   2, kMaroon, 0}));

  // Embedded at 4096: no comparison with the file size.
  Bytes embedded(4096, 0);
  embedded.insert(embedded.end(), bank.begin(), bank.end());
  BankLines.clear();
  OpenBank(embedded);
  Reader.SetOffset(4096);
  ASSERT_TRUE(Reader.Load());
  EXPECT_EQ(BankLines.size(), 1u);
  // Offsets are counted from the start of the file and not from the bank, so SetOffset's 4096 is
  // part of them.
  EXPECT_EQ(Reader.Samples()[0].DataOffset(), 4096u + 48 + 80);
}

TEST_F(ReaderTest, Fsb4NoSamples) {
  Fsb4BankSpec spec;
  LoadBank(BuildFsb4(spec));
  ASSERT_EQ(BankLines.size(), 2u);
  EXPECT_EQ(BankLines[1], (LogLine{"File does not contain any samples.", 1, kRed, 5}));
  EXPECT_TRUE(Reader.Samples().empty());
}

TEST_F(ReaderTest, Fsb4BasicHeadersAreNamedByNumber) {
  // With flag 0x02 only the first sample has a full header and a name. The others are numbered
  // from it: "100" is a number, so they continue as 101 to 103; "abc" is not, so they take their
  // index, 1 to 3.
  for (const std::string first : {"100", "abc"}) {
    Fsb4BankSpec spec;
    spec.GlobalFlags = 0x02;
    Fsb4SampleSpec s0 = Sample(first, 10, 0x00200000);
    s0.Frequency = 22050;
    s0.Channels = 2;
    s0.LoopEnd = 77;
    spec.Samples = {s0, Sample("x", 20), Sample("y", 30), Sample("z", 40)};
    LoadBank(BuildFsb4(spec));
    const TSampleRows& s = Reader.Samples();
    ASSERT_EQ(s.size(), 4u);
    const bool numeric = first == "100";
    EXPECT_EQ(s[0].NameText(), first);
    EXPECT_EQ(s[1].NameText(), numeric ? "101" : "1");
    EXPECT_EQ(s[3].NameText(), numeric ? "103" : "3");
    EXPECT_EQ(s[2].HeaderSize(), 8u);
    // One full header of 80 bytes and one short one of 8 come before this sample, which puts it at
    // 136. The short headers hold a sample's own count and data size.
    EXPECT_EQ(s[2].HeaderOffset(), 48u + 80 + 8);
    EXPECT_EQ(s[2].DataSize(), 30u);
    EXPECT_EQ(s[2].SampleCount(), 15u);
    // Rate, channels, loop end and flags are taken from the first sample, not from what this
    // sample's spec asked for. The loop end of 77 is passed on as it is, although this sample has
    // just 15 samples.
    EXPECT_EQ(s[2].Frequency(), 22050u);
    EXPECT_EQ(s[2].Channels(), 2);
    EXPECT_EQ(s[2].LoopEnd(), 77);
    EXPECT_EQ(s[2].Flags(), 0x00200000u);
    EXPECT_EQ(s[3].DataOffset(), 48u + 80 + 24 + 10 + 20 + 30);
  }
}

TEST_F(ReaderTest, Fsb4SampleFields) {
  Fsb4BankSpec spec;
  Fsb4SampleSpec a = Sample(std::string(30, 'N'), 1000);
  // The next header is found by the size stored in this one, so the second stands at 48 + 96 =
  // 144. A fixed step of 80 would land inside the first header.
  a.HeaderSize = 96;
  a.Channels = 2;
  a.SampleCount = 250;
  a.Pan = -3;
  a.VariationPan = -5;
  a.MinDistance = 2.5f;
  Fsb4SampleSpec b = Sample("adpcm", 36, 0x00400200);
  // With no channels the bits per sample cannot be worked out by division, and the result must be
  // 0.
  b.Channels = 0;
  spec.Samples = {a, b, Sample("xma", 4, 0x01000000), Sample("mp3", 4, 0x00040000),
                  Sample("ogg", 4, 0x08000000), Sample("gc", 4, 0x02000000)};
  LoadBank(BuildFsb4(spec));
  const TSampleRows& s = Reader.Samples();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].NameText(), std::string(30, 'N'));
  EXPECT_EQ(s[0].HeaderSize(), 96u);
  EXPECT_EQ(s[1].HeaderOffset(), 48u + 96);
  // 1000 bytes * 8 / 250 samples / 2 channels = 16 bits.
  EXPECT_FLOAT_EQ(s[0].BitsPerSample(), 16.0f);
  EXPECT_EQ(s[0].Pan(), -3);
  EXPECT_EQ(s[0].VariationPan(), -5);
  EXPECT_FLOAT_EQ(s[0].MinDistance(), 2.5f);
  EXPECT_EQ(s[0].Format(), fmtPcm);
  EXPECT_EQ(s[1].Format(), fmtAdpcm);
  EXPECT_EQ(s[1].BitsPerSample(), 0.0f);
  EXPECT_EQ(s[2].Format(), fmtXma);
  EXPECT_EQ(s[3].Format(), fmtMp3);
  EXPECT_EQ(s[4].Format(), fmtVorbis);
  EXPECT_EQ(s[5].Format(), fmtAdpcm);
}
