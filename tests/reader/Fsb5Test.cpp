// FSB5 bank header, name table, sample header words, parameter chunks and data sizes.
#include "tests/reader/ReaderFixture.h"

namespace {

// Unlike in FSB4, the sample count does not follow from the data size. Tests that check bits per
// sample must pass a count that fits their data.
Fsb5SampleSpec Sample(const std::string& name, size_t dataSize, uint32_t sampleCount = 10) {
  Fsb5SampleSpec s;
  s.Name = name;
  s.Data = Bytes(dataSize, 0x22);
  s.SampleCount = sampleCount;
  return s;
}

}  // namespace

// Writes the bank by hand instead of through BuildFsb5, so that the layout is checked against
// plain numbers and an error shared by the builder and the parser cannot go unnoticed.
TEST_F(ReaderTest, Fsb5ExampleLayout) {
  // Version 1, 2 samples, sample header section 24, name table 16, data section 1000.
  ByteWriter w;
  w.Text("FSB5").U32(1).U32(2).U32(24).U32(16).U32(1000).U32(2).U32(0).U32(0);
  w.Zeros(24);
  // The data offset starts at bit 7 of a header word and counts units of 32 bytes: 0xC80 >> 7 =
  // 25, and 25 * 32 = 800. The 8 zero bytes after the two headers fill the declared section of 24,
  // so the name table is found by the section size and not by where the headers end.
  w.U32(0x00000000).U32(0).U32(0x00000C80).U32(0).Zeros(8);  // headers at 60
  // Name offsets count from the start of the table: two offsets take 8 bytes, "aa" with its zero
  // byte reaches 11, and "bbbb" ends at 16.
  w.U32(8).U32(11).Text("aa").U8(0).Text("bbbb").U8(0);        // names at 84
  w.Zeros(1000);                                              // data at 100
  LoadBank(w.Data);
  const TSampleRows& s = Reader.Samples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].HeaderOffset(), 60u);
  EXPECT_EQ(s[1].HeaderOffset(), 68u);
  EXPECT_EQ(s[0].HeaderSize(), 8u);
  EXPECT_EQ(s[0].DataOffset(), 100u);
  EXPECT_EQ(s[1].DataOffset(), 900u);
  // A sample runs to the start of the next one, and the last to the end of the data section: 800 -
  // 0 and 1000 - 800.
  EXPECT_EQ(s[0].DataSize(), 800u);
  EXPECT_EQ(s[1].DataSize(), 200u);
  EXPECT_EQ(s[0].NameText(), "aa");
  EXPECT_EQ(s[1].NameText(), "bbbb");
  EXPECT_EQ(s[1].Format(), fmtPcm);
  EXPECT_EQ(s[1].Frequency(), 44100u);
  EXPECT_EQ(s[1].Channels(), 1);
  // Without a loop chunk both loop points are -1, which keeps "no loop" apart from a loop that
  // starts at sample 0.
  EXPECT_EQ(s[1].LoopStart(), -1);
  EXPECT_EQ(s[1].LoopEnd(), -1);
  const std::vector<LogLine> expected = {
      {"FileID is <FSB5>  |  Version is 0.1  |  Number of Entries 2", 1, kNavy, 0},
      {"Samples are stored in PCM format (0x02)", 1, kNavy, 0}};
  EXPECT_EQ(BankLines, expected);
  EXPECT_EQ(Reader.Header().SampleHeaderSize, 24u);
  EXPECT_EQ(Reader.Header().DataSize, 1000u);
}

TEST_F(ReaderTest, Fsb5VerboseLines) {
  Fsb5BankSpec spec;
  spec.Codec = 15;
  spec.HeaderFlags = 0xABCDEF01;
  Fsb5SampleSpec a = Sample("first", 64);
  // In a chunk's raw word bit 0 tells whether another chunk follows, the next 24 bits are the
  // payload size and the rest is the type. 0x4000009 thus gives next 1, size 4, type 2. Type 7 is
  // not known to the parser, which logs it and moves on by its size.
  a.Chunks = {ChannelsChunk(6), FrequencyChunk(32000), LoopChunk(5, 9), {7, Bytes(12, 0), std::nullopt}};
  spec.Samples = {a, Sample("second", 32)};
  Reader.Options().VerboseMode = true;
  LoadBank(BuildFsb5(spec));
  const std::vector<LogLine> expected = {
      {"FileID is <FSB5>  |  Version is 0.1  |  Number of Entries 2", 1, kNavy, 0},
      {"Samples are stored in Vorbis format (0x0F)", 1, kNavy, 0},
      {"FSB5 Structure Data (unknown)", 1, kBlack, 1},
      {"zero[0]  = 0x00000000", 2, kMaroon, 0},
      {"zero[1]  = 0xABCDEF01", 2, kMaroon, 0},
      {"hash[0]  = 0x11111111", 2, kMaroon, 0},
      {"hash[1]  = 0x22222222", 2, kMaroon, 0},
      {"hash[2]  = 0x33333333", 2, kMaroon, 0},
      {"hash[3]  = 0x44444444", 2, kMaroon, 0},
      {"dummy[0] = 0x00000000", 2, kMaroon, 0},
      {"dummy[1] = 0x00000000", 2, kMaroon, 0},
      {"Verbose Sample Details", 1, kBlack, 1},
      {"Sample[00]:  \"first\"", 2, kBlack, 1},
      {"EXTRA: raw = 0x2000003, next = 1, type = 1, size = 1  ->  chn = 6", 3, kGreen, 0},
      {"EXTRA: raw = 0x4000009, next = 1, type = 2, size = 4  ->  freq = 32000 Hz", 3, kGreen, 0},
      {"EXTRA: raw = 0x6000011, next = 1, type = 3, size = 8  ->  loop = 5 / 9", 3, kGreen, 0},
      {"EXTRA: raw = 0xE000018, next = 0, type = 7, size = 12  |  unknown extra type (7)", 3,
       kPurple, 0},
      {"Sample[01]:  \"second\"", 2, kBlack, 1},
  };
  EXPECT_EQ(BankLines, expected);
  const TSampleRows& s = Reader.Samples();
  EXPECT_EQ(s[0].Channels(), 6);
  // The header word says 44100 Hz through rate index 8, and the frequency chunk overrides it.
  EXPECT_EQ(s[0].Frequency(), 32000u);
  EXPECT_EQ(s[0].LoopStart(), 5);
  EXPECT_EQ(s[0].LoopEnd(), 9);
  EXPECT_EQ(s[0].Flags(), 0x11u);  // chunk bit and rate index 8
  // The 8-byte header word, then four chunks, each with its own 4-byte word before the payload: 1,
  // 4, 8 and 12 bytes become 5, 8, 12 and 16. That makes 49, and since headers are not padded the
  // second one starts at 109.
  EXPECT_EQ(s[0].HeaderSize(), 8u + 5 + 8 + 12 + 16);
  EXPECT_EQ(s[1].HeaderOffset(), 60u + s[0].HeaderSize());
  EXPECT_EQ(s[0].DataSize(), 64u);
  EXPECT_EQ(s[1].DataSize(), 32u);
  EXPECT_EQ(s[0].Format(), fmtVorbis);
}

// Rate and channel count come from the header word as real banks write it.
TEST_F(ReaderTest, Fsb5RateAndChannelsFromHeaderWord) {
  struct Case {
    uint32_t RateIndex, ChannelCode;
    uint32_t Frequency;
    uint16_t Channels;
  };
  // Channel codes 0 to 3 stand for 1, 2, 6 and 8 channels. Rate index 0 and the indexes above 10
  // tried here fall back to 44100 Hz.
  const Case cases[] = {{1, 0, 8000, 1},   {2, 1, 11000, 2},  {3, 2, 11025, 6},
                        {4, 3, 16000, 8},  {5, 0, 22050, 1},  {6, 0, 24000, 1},
                        {7, 0, 32000, 1},  {8, 1, 44100, 2},  {9, 0, 48000, 1},
                        {10, 0, 96000, 1}, {0, 0, 44100, 1},  {11, 0, 44100, 1},
                        {15, 1, 44100, 2}};
  Fsb5BankSpec spec;
  for (const Case& c : cases) {
    Fsb5SampleSpec s = Sample("s", 32);
    s.RateIndex = c.RateIndex;
    s.ChannelCode = c.ChannelCode;
    spec.Samples.push_back(s);
  }
  LoadBank(BuildFsb5(spec));
  ASSERT_EQ(Reader.Samples().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Reader.Samples()[i].Frequency(), cases[i].Frequency) << i;
    EXPECT_EQ(Reader.Samples()[i].Channels(), cases[i].Channels) << i;
    // Flags keep the low 6 bits of the header word, which cut the two-bit channel code in half:
    // code 2 sits in bit 6 and is lost, while code 3 leaves bit 5 behind. The channel count must
    // therefore be read from Channels and not from these flags.
    EXPECT_EQ(Reader.Samples()[i].Flags(),
              ((cases[i].RateIndex << 1) | (cases[i].ChannelCode << 5)) & 0x3F)
        << i;
    EXPECT_EQ(Reader.Samples()[i].DataOffset(), Reader.Samples()[0].DataOffset() + 32 * i) << i;
  }
  // Measured words: 0x13 is 48000 Hz mono with chunks, 0x30 44100 Hz stereo, 0x53 six channels.
  Fsb5BankSpec measured;
  for (uint64_t w0 : {0x13u, 0x33u, 0x53u, 0x30u, 0x0Au}) {
    Fsb5SampleSpec s = Sample("m", 0);
    // The low half is the measured word and the sample count of 100 starts at bit 34. In 0x53 bit
    // 0 announces chunks, bits 1 to 4 give rate index 9 and bits 5 and 6 give channel code 2, so
    // six channels at 48000 Hz.
    s.RawWord = w0 | (uint64_t{100} << 34);
    // Bit 0 promises a chunk after the word. Without one the parser would take the next sample's
    // header for a chunk and lose its place in the table.
    if (w0 & 1) s.Chunks = {LoopChunk(0, 99)};
    measured.Samples.push_back(s);
  }
  BankLines.clear();
  LoadBank(BuildFsb5(measured));
  const TSampleRows& m = Reader.Samples();
  EXPECT_EQ(m[0].Frequency(), 48000u);
  EXPECT_EQ(m[0].Channels(), 1);
  EXPECT_EQ(m[1].Channels(), 2);
  EXPECT_EQ(m[2].Channels(), 6);
  EXPECT_EQ(m[3].Frequency(), 44100u);
  EXPECT_EQ(m[3].Channels(), 2);
  EXPECT_EQ(m[4].Frequency(), 22050u);
  EXPECT_EQ(m[4].SampleCount(), 100u);
}

TEST_F(ReaderTest, Fsb5StereoFlagWithoutChunksAndChannelChunk) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec a = Sample("a", 32);
  a.RateIndex = 0;
  a.ChannelCode = 1;
  Fsb5SampleSpec b = a;
  // The copy keeps the stereo code in its header word, so 6 channels below show that the chunk
  // wins over the code.
  b.Chunks = {ChannelsChunk(6)};
  spec.Samples = {a, b};
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.Samples()[0].Channels(), 2);
  EXPECT_EQ(Reader.Samples()[0].Frequency(), 44100u);
  EXPECT_EQ(Reader.Samples()[0].Flags(), 0x20u);
  EXPECT_EQ(Reader.Samples()[1].Channels(), 6);
}

TEST_F(ReaderTest, Fsb5VersionZeroHeaderIs64Bytes) {
  Fsb5BankSpec spec;
  spec.FormatVersion = 0;
  spec.Samples = {Sample("a", 32)};
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.Samples()[0].HeaderOffset(), 64u);
  // The 4 extra bytes of the bank header move the sample headers, names and data alike: 64 + 8 +
  // 16 = 88.
  EXPECT_EQ(Reader.Samples()[0].DataOffset(), 64u + 8 + 16);
  EXPECT_EQ(BankLines.size(), 2u);
}

TEST_F(ReaderTest, Fsb5HeaderNumberLimits) {
  struct Case {
    uint32_t Count, HeaderSection, NameSection, Codec;
    bool Accepted;
  };
  // The count is unsigned, so 0xFFFFFFFF fails as too large and not as negative. Codec 255 is the
  // highest accepted and is listed as unknown; 256 is refused.
  const Case cases[] = {{65536, 8, 16, 2, false},         {1, 0x1000000, 16, 2, false},
                        {1, 8, 0x1000000, 2, false},      {1, 8, 16, 256, false},
                        {1, 8, 16, 255, true},            {65535, 0xFFFFFF, 0xFFFFFF, 0, true},
                        {0xFFFFFFFF, 8, 16, 2, false}};
  for (const Case& c : cases) {
    Fsb5BankSpec spec;
    spec.Samples = {Sample("a", 32)};
    spec.SampleCount = c.Count;
    spec.SampleHeaderSize = c.HeaderSection;
    spec.NameTableSize = c.NameSection;
    spec.Codec = c.Codec;
    BankLines.clear();
    Bytes bank = BuildFsb5(spec);
    // Room for every sample's header word: a table that cannot fit in the file is damage.
    if (c.Accepted) bank.resize(bank.size() + size_t{8} * c.Count);
    OpenBank(bank);
    EXPECT_EQ(Reader.Load(), c.Accepted) << c.Count;
    if (!c.Accepted) {
      // The refused counts would not fit in the file either, yet this is the one line expected:
      // the number limits are checked before the room for the table.
      const std::vector<LogLine> expected = {
          {Format("Invalid FSB5 parameters (%u, %u, %u, %u).", c.Count, c.HeaderSection,
                  c.NameSection, c.Codec),
           1, kRed, 5}};
      EXPECT_EQ(BankLines, expected);
    } else if (c.Codec == 255) {
      EXPECT_EQ(BankLines[1].Text, "Samples are stored in Unknown (255) format (0xFF)");
    }
  }
}

TEST_F(ReaderTest, Fsb5LowBitsOfSecondWord) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec s = Sample("a", 32);
  // The sample count starts at bit 2 of the second word: 0xA03 >> 2 = 640. The two low bits that
  // are set bring a warning, but the count is still used.
  s.RawWord = uint64_t{0x00000A03} << 32;
  spec.Samples = {s};
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.Samples()[0].SampleCount(), 640u);
  EXPECT_EQ(BankLines.back(),
            (LogLine{"The 2 least significant bits were not zero.  |  Binary bit value = 0b11  |  "
                     "Hex = 0xA03",
                     3, kRed, 0}));
}

TEST_F(ReaderTest, Fsb5Names) {
  Fsb5BankSpec spec;
  const std::string longName(70, 'L');
  spec.Samples = {Sample(longName, 32), Sample("short", 32)};
  Reader.Options().VerboseMode = true;
  LoadBank(BuildFsb5(spec));
  // The stored name is cut to 64 characters, while the log line below quotes all 70, so the full
  // name can still be read there.
  EXPECT_EQ(Reader.Samples()[0].NameText(), std::string(64, 'L'));
  EXPECT_EQ(Reader.Samples()[1].NameText(), "short");
  const LogLine line{"The sample name length (70) was too large for the buffer (64) to hold "
                     "sample[00]: \"" + longName + "\"",
                     1, kRed, 0};
  EXPECT_NE(std::find(BankLines.begin(), BankLines.end(), line), BankLines.end());

  // A bank without names gives empty ones, with nothing left over from the load before.
  spec.WriteNames = false;
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.Samples()[0].NameText(), "");
  EXPECT_EQ(Reader.Samples()[1].NameText(), "");
}

TEST_F(ReaderTest, Fsb5NameTableEntriesOutOfRange) {
  // A 10-byte table for 3 samples: entry 0 points at a name without a zero byte, entry 1 points
  // past the table, entry 2 has no room in the table.
  Fsb5BankSpec spec;
  spec.WriteNames = false;
  spec.NameTableSize = 10;
  spec.Samples = {Sample("", 32), Sample("", 32), Sample("", 32)};
  Bytes bank = BuildFsb5(spec);
  ByteWriter table;
  table.U32(8).U32(500).U8('N').U8('Y');
  // The builder wrote no table, so it is put in by hand behind the 60-byte header and three 8-byte
  // sample headers. Its declared size of 10 already counts towards the start of the data.
  bank.insert(bank.begin() + 60 + 3 * 8, table.Data.begin(), table.Data.end());
  LoadBank(bank);
  // The name stops at the end of the table. Reading on to the next zero byte would pull in sample
  // data, which is filled with 0x22.
  EXPECT_EQ(Reader.Samples()[0].NameText(), "NY");
  EXPECT_EQ(Reader.Samples()[1].NameText(), "");
  // The third offset would take bytes 8 to 11 of a 10-byte table, so it is not read. The sample
  // itself stays usable, as its size below shows.
  EXPECT_EQ(Reader.Samples()[2].NameText(), "");
  EXPECT_EQ(Reader.Samples()[2].DataSize(), 32u);
}

TEST_F(ReaderTest, Fsb5DataSizes) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec a = Sample("a", 0);
  Fsb5SampleSpec b = Sample("b", 64);
  Fsb5SampleSpec c = Sample("c", 40, 20);
  spec.Samples = {a, b, c};
  LoadBank(BuildFsb5(spec));
  const TSampleRows& s = Reader.Samples();
  // An empty sample shares its offset with the next one, and the distance between them, 0, is its
  // size.
  EXPECT_EQ(s[0].DataOffset(), s[1].DataOffset());
  EXPECT_EQ(s[0].DataSize(), 0u);
  EXPECT_EQ(s[1].DataSize(), 64u);
  EXPECT_EQ(s[2].DataSize(), 40u);
  EXPECT_FLOAT_EQ(s[2].BitsPerSample(), 16.0f);
}

// Offsets out of table order follow the one rule of Fsb5DataSize: a sample whose next offset
// is not above its own has no data; the others run to the next offset in table order.
TEST_F(ReaderTest, Fsb5DataSizesWithOffsetsOutOfOrder) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec a = Sample("a", 64);
  Fsb5SampleSpec b = Sample("b", 64);
  a.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 64, 10});  // a's data after b's
  b.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 0, 10});
  spec.Samples = {a, b, Sample("c", 32)};
  LoadBank(BuildFsb5(spec));
  const TSampleRows& s = Reader.Samples();
  EXPECT_EQ(s[0].DataSize(), 0u);
  // This sample starts at 0 and the next in the table at 128, so its 128 bytes also cover the data
  // at 64 that the first sample points to.
  EXPECT_EQ(s[1].DataSize(), 128u);
  EXPECT_EQ(s[2].DataSize(), 32u);
}

TEST_F(ReaderTest, Fsb5NoSamples) {
  Fsb5BankSpec spec;
  LoadBank(BuildFsb5(spec));
  ASSERT_EQ(BankLines.size(), 3u);
  EXPECT_EQ(BankLines[2], (LogLine{"File does not contain any samples.", 1, kRed, 5}));
}

// Sizes that pass 4 GiB together are summed and subtracted without wrapping around.
TEST_F(ReaderTest, Fsb5SizesNearTheTopOfThe32BitRange) {
  Fsb5BankSpec spec;
  spec.Samples = {Sample("a", 32)};
  spec.DataSectionSize = 0xFFFFFFF0u;
  LoadBank(BuildFsb5(spec));
  // The file has 60 + 8 + 16 + 32 = 116 bytes, and the header claims 84 + 4,294,967,280. Added in
  // 32 bits that would wrap around to 68 and the line would show a small, wrong difference.
  EXPECT_EQ(BankLines[3].Text,
            "Filesize = 116 bytes  |  Combined Size = 4,294,967,364 bytes  |  Difference = "
            "-4,294,967,248 bytes");
  // The last sample's size comes from the declared data section, even where the file is far
  // shorter, so code that reads the data cannot take it as present in the file.
  EXPECT_EQ(Reader.Samples()[0].DataSize(), 0xFFFFFFF0u);

  // The last sample's data starting past the end of the data section: no data, not a
  // wrapped-around size.
  Fsb5SampleSpec far = Sample("far", 0);
  // 1000 units of 32 bytes put the start at 32,000 in a section of 64. An unsigned 64 - 32,000
  // would give a size of 4,294,935,360.
  far.RawWord = uint64_t{1000} << 7;
  spec.Samples = {far};
  spec.DataSectionSize = 64;
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.Samples()[0].DataSize(), 0u);
}

// The listing's walk is the opened bank's model, which decoding, playback and the edits read; a
// bank loaded again lists the same lines and rows, and its new walk is the one they read.
TEST_F(ReaderTest, ListingWalkIsTheOpenedBanksModel) {
  Fsb5BankSpec fsb5;
  // The 300-character name is longer than the stored names can be, so the comparison of the two
  // loads also covers a shortened name.
  Fsb5SampleSpec looped = Fsb5Sample(std::string(300, 'n'), 40, Bytes(80, 1));
  looped.Chunks.push_back(LoopChunk(5, 30));
  fsb5.Samples = {looped, Fsb5Sample("b", 20, Bytes(40, 2)), Fsb5Sample("c", 10, Bytes(20, 3))};
  Fsb4BankSpec fsb4;
  Fsb4SampleSpec loop4 = Fsb4Sample("loop", 100, Bytes(200, 4));
  loop4.Mode |= fsb4::kModeLoopNormal;
  loop4.LoopStart = 10;
  loop4.LoopEnd = 90;
  fsb4.Samples = {loop4, Fsb4Sample("plain", 50, Bytes(100, 5))};
  Bytes cut = BuildFsb5(fsb5);
  cut.resize(cut.size() - 30);  // the last sample's data reaches past the file
  for (const Bytes& bank : {BuildFsb5(fsb5), BuildFsb4(fsb4), cut}) {
    std::vector<std::string> lines[2];
    std::vector<std::string> rows[2];
    Reader.Options().VerboseMode = true;
    OpenBank(bank);
    for (int keep = 0; keep < 2; ++keep) {
      BankLines.clear();
      Reader.Options().VerboseMode = true;
      if (keep == 1) {
        // Moving the offset away and back drops the loaded bank while the file stays open, so the
        // second Load has to walk the bank again. Setting the offset it already has would change
        // nothing.
        Reader.SetOffset(1);
        Reader.SetOffset(0);
      }
      ASSERT_TRUE(Reader.Load());
      lines[keep] = BankTexts();
      for (const TSampleRow s : Reader.Samples()) {
        // The row is flattened into text so that a difference between the loads shows up as
        // readable values in the failure message.
        rows[keep].push_back(Format("%s %llu %u %u %d %d %u %u %g", s.NameText().c_str(),
                                    static_cast<unsigned long long>(s.DataOffset()), s.DataSize(),
                                    s.SampleCount(), s.LoopStart(), s.LoopEnd(), s.Flags(), s.Format(),
                                    static_cast<double>(s.BitsPerSample())));
      }
      const std::shared_ptr<const TBankModel> model = Reader.OpenedBank()->Model(0);
      ASSERT_NE(model, nullptr);
      // The rows must point at the very same model object, not an equal one. With two walks of one
      // bank the listing and decoding could come to disagree.
      EXPECT_EQ(Reader.Samples().Bank(), model);
    }
    Reader.CloseFile();
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(rows[1], rows[0]);
  }
}
