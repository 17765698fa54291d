// Opening banks through the library's own interface and its walker: FSB5 sample words and chunks,
// FSB3/FSB4 tables, banks inside larger files, and hostile banks that must fail cleanly.
#include "decode/Bank.h"
#include "format/FsbLayout.h"
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace decodetest;

// Describes banks as plain specs, turns them into bytes in memory with BuildFsb5 or BuildFsb4,
// opens them through TOpenBank and compares the listed facts and decoded PCM with the numbers in
// the spec. One test calls the walker's ParseBank directly, and one passes TSoundBank::OpenFile
// paths that hold no file. The hostile tests put wrong counts, wrong sizes or random bytes into
// such banks. Failures are expected at two levels: broken tables give no bank object, while a
// broken sub-sound leaves its neighbours readable.
TEST(Fsb5Banks, SampleWordsAndChunksGiveRateChannelsLengthAndData) {
  Fsb5BankSpec spec;
  spec.Codec = 2;
  Fsb5SampleSpec a;  // 48000 Hz stereo from the word alone
  a.Name = "alpha";
  a.SampleCount = 3;
  a.RateIndex = 9;
  a.ChannelCode = 1;
  a.Data = Le16({1, 2, 3, 4, 5, 6});
  Fsb5SampleSpec b;  // 6 channels from the code, then a channel chunk says 3 and a rate chunk
  b.Name = "beta";
  b.SampleCount = 1;
  b.RateIndex = 0;
  b.ChannelCode = 2;
  // The first chunk says nothing about rate or channels, so the reader has to step over it by its
  // length to reach the other two. Their values then win over the sample word: 6 channels become
  // 3, so the three 16-bit values below are one frame.
  b.Chunks = {{4, {'h', 'i'}, std::nullopt}, ChannelsChunk(3), FrequencyChunk(12345)};
  b.Data = Le16({7, 8, 9});
  Fsb5SampleSpec c;  // 22050 Hz mono, 8 channels code
  c.Name = "gamma";
  c.SampleCount = 1;
  c.RateIndex = 5;
  c.ChannelCode = 3;
  c.Data = Le16({1, 2, 3, 4, 5, 6, 7, 8});
  spec.Samples = {a, b, c};
  TOpenBank bank(BuildFsb5(spec));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  ASSERT_EQ(bank.Count(), 3);

  const TSubSoundInfo& fa = bank.Info(0);
  EXPECT_EQ(fa.Name, "alpha");
  EXPECT_EQ(fa.Rate, 48000u);
  EXPECT_EQ(fa.Channels, 2u);
  EXPECT_EQ(fa.BitsPerSample, 16u);
  EXPECT_EQ(fa.FrameCount, 3u);
  EXPECT_EQ(bank.ReadAll(0, 64), a.Data);

  const TSubSoundInfo& fb = bank.Info(1);
  EXPECT_EQ(fb.Rate, 12345u);
  EXPECT_EQ(fb.Channels, 3u);
  EXPECT_EQ(bank.ReadAll(1, 64), b.Data);

  const TSubSoundInfo& fc = bank.Info(2);
  EXPECT_EQ(fc.Rate, 22050u);
  EXPECT_EQ(fc.Channels, 8u);
}

// The walker sizes FSB5 data by the rule the reader follows too (Fsb5DataSize): offsets out of
// table order give the sample whose next offset is not above its own no data.
TEST(Fsb5Banks, DataSizesWithOffsetsOutOfOrder) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec a;
  a.Data = Bytes(64, 1);
  a.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 64, 10});  // a's data after b's
  Fsb5SampleSpec b;
  b.Data = Bytes(64, 2);
  b.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 0, 10});
  Fsb5SampleSpec c;
  c.Data = Bytes(32, 3);
  c.SampleCount = 10;
  spec.Samples = {a, b, c};
  const Bytes bank = BuildFsb5(spec);
  MemorySource source(bank);
  std::vector<TSubSound> sounds;
  ASSERT_EQ(ParseBank(source, bank.size(), 0, sounds), TBankStatus::Ok);
  ASSERT_EQ(sounds.size(), 3u);
  // The sample data is 64 + 64 + 32 = 160 bytes. The first sample, at 64, is followed in the table
  // by an offset of 0, so it gets nothing. The second, at 0, is followed by 128 and covers both
  // blocks. The last takes what remains, 160 - 128 = 32.
  EXPECT_EQ(sounds[0].DataSize, 0u);
  EXPECT_EQ(sounds[1].DataSize, 128u);
  EXPECT_EQ(sounds[2].DataSize, 32u);
}

TEST(Fsb5Banks, VersionZeroHeaderAndMissingNamesStillOpen) {
  Fsb5BankSpec spec;
  spec.FormatVersion = 0;  // 64-byte bank header
  spec.WriteNames = false;
  Fsb5SampleSpec s;
  s.SampleCount = 2;
  s.Data = Le16({-1, 1});
  spec.Samples = {s};
  TOpenBank bank(BuildFsb5(spec));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  EXPECT_EQ(bank.Info(0).Name, "");
  EXPECT_EQ(bank.ReadAll(0, 64), s.Data);
}

TEST(Fsb4Banks, FullAndBasicHeadersWithAlignedData) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    Fsb4BankSpec spec;
    spec.Version = version;
    spec.GlobalFlags = 0x02 | 0x40;  // basic headers after the first, 32-byte aligned data
    Fsb4SampleSpec first;
    first.Name = "first";
    first.Mode = 0x10 | 0x40;  // 16 bits, stereo
    first.Channels = 2;
    first.Frequency = 32000;
    first.SampleCount = 3;
    first.Data = Le16({1, 2, 3, 4, 5, 6});  // 12 bytes: the next sample starts 32-aligned
    Fsb4SampleSpec second;
    second.SampleCount = 2;
    // The basic header repeats neither rate nor channels, so both come from the first sample. Four
    // values are two frames only in the inherited stereo; as mono, the declared 2 frames would end
    // after 7 and 8.
    second.Data = Le16({7, 8, 9, 10});
    spec.Samples = {first, second};
    TOpenBank bank(BuildFsb4(spec));
    ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
    ASSERT_EQ(bank.Count(), 2);
    const TSubSoundInfo& f0 = bank.Info(0);
    EXPECT_EQ(f0.Name, "first");
    EXPECT_EQ(f0.Rate, 32000u);
    EXPECT_EQ(f0.Channels, 2u);
    EXPECT_EQ(bank.ReadAll(0, 64), first.Data);
    const TSubSoundInfo& f1 = bank.Info(1);
    EXPECT_EQ(f1.Name, "");  // basic headers carry no name
    EXPECT_EQ(f1.Channels, 2u);
    EXPECT_EQ(f1.Rate, 32000u);
    EXPECT_EQ(bank.ReadAll(1, 64), second.Data);
  }
}

TEST(EmbeddedBanks, TheFirstBankInsideAStudioBankFileOpens) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec s;
  s.Name = "inner";
  s.SampleCount = 2;
  s.Data = Le16({100, -100});
  spec.Samples = {s};
  const Bytes inner = BuildFsb5(spec);
  ByteWriter file;
  file.Text("RIFF").U32(0).Text("FEV FMT ").U32(8).Text("FSB").U8('x').U32(0);  // not a bank id
  // The decoy at byte 20 shares three letters with a bank id, so the search has to check the
  // fourth and go on. The 28 bytes so far are padded to 32, where the first real bank starts; the
  // copy after it must not add to the sub-sound count.
  file.AlignTo(32).Append(inner).Append(inner);
  TOpenBank bank(file.Data);
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  ASSERT_EQ(bank.Count(), 1);
  EXPECT_EQ(bank.Info(0).Name, "inner");
  EXPECT_EQ(bank.ReadAll(0, 64), s.Data);
}

TEST(HostileBanks, BrokenHeadersAndTablesGiveErrorResults) {
  Fsb5BankSpec good5;
  Fsb5SampleSpec s;
  s.Name = "s";
  s.SampleCount = 2;
  s.Data = Le16({1, 2});
  good5.Samples = {s};

  struct TCase {
    const char* Label;
    Bytes Bank;
    TDecodeError Expected;
  };
  // Two kinds of refusal are told apart. NotABank is for a missing bank id, a header cut short or
  // header values out of range, such as a count of 70000; BankDamaged is for a plausible header
  // whose tables do not fit, such as three samples with one sample header.
  std::vector<TCase> cases;
  cases.push_back({"no bank at all", Bytes(5000, 'F'), TDecodeError::NotABank});
  cases.push_back({"empty file", Bytes{}, TDecodeError::NotABank});
  cases.push_back({"cut inside the bank header", Bytes{'F', 'S', 'B', '5', 1, 0}, TDecodeError::NotABank});
  {
    Fsb5BankSpec b = good5;
    b.SampleCount = 70000;
    cases.push_back({"FSB5 sample count over 65535", BuildFsb5(b), TDecodeError::NotABank});
  }
  {
    Fsb5BankSpec b = good5;
    b.Codec = 256;
    cases.push_back({"FSB5 codec over 255", BuildFsb5(b), TDecodeError::NotABank});
  }
  {
    Fsb5BankSpec b = good5;
    b.SampleHeaderSize = 0xFFFFF0;
    cases.push_back({"FSB5 sample headers beyond the file", BuildFsb5(b), TDecodeError::BankDamaged});
  }
  {
    Fsb5BankSpec b = good5;
    b.NameTableSize = 0x100000;
    cases.push_back({"FSB5 name table beyond the file", BuildFsb5(b), TDecodeError::BankDamaged});
  }
  {
    Fsb5BankSpec b = good5;
    // The chunk stores 8 bytes but declares 65,536. Stepping on by that length would leave the
    // header section, so it has to be compared with what is left there first.
    b.Samples[0].Chunks = {{7, Bytes(8, 0), 0x10000}};
    cases.push_back({"FSB5 chunk longer than the header section", BuildFsb5(b), TDecodeError::BankDamaged});
  }
  {
    Fsb5BankSpec b = good5;
    b.SampleCount = 3;
    cases.push_back({"FSB5 more samples than headers", BuildFsb5(b), TDecodeError::BankDamaged});
  }
  {
    Fsb4BankSpec b;
    Fsb4SampleSpec t;
    t.Name = "t";
    t.HeaderSize = 40;  // shorter than the 80 bytes every full header has
    b.Samples = {t};
    cases.push_back({"FSB4 header size under 80", BuildFsb4(b), TDecodeError::BankDamaged});
  }
  {
    Fsb4BankSpec b;
    b.Samples = {Fsb4SampleSpec{}};
    b.SampleCount = 2;
    cases.push_back({"FSB4 more samples than headers", BuildFsb4(b), TDecodeError::BankDamaged});
  }
  {
    Fsb4BankSpec b;
    b.SampleHeaderSize = -1;
    cases.push_back({"FSB4 negative section size", BuildFsb4(b), TDecodeError::NotABank});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TOpenBank bank(c.Bank);
    EXPECT_EQ(bank.Error, c.Expected);
    EXPECT_EQ(bank.Bank, nullptr);
  }
}

TEST(HostileBanks, MissingFilesAndFoldersAreNotFound) {
  ScratchDir dir;
  for (const std::string& path : {dir.File("missing.fsb"), dir.Path()}) {
    // Reset for each path, so FileNotFound has to come from this call and not from the one before.
    // The second path is the folder itself, which some systems let a program open like a file.
    TDecodeError error = TDecodeError::None;
    EXPECT_EQ(TSoundBank::OpenFile(path, kFirstBankInFile, error), nullptr);
    EXPECT_EQ(error, TDecodeError::FileNotFound);
  }
}

TEST(HostileBanks, DamagedOrUndecodableSubSoundsFailAloneAndTheRestStillDecodes) {
  Fsb4BankSpec spec;
  Fsb4SampleSpec xma;
  xma.Name = "xma";
  xma.Mode = 0x01000000;
  xma.SampleCount = 10;
  xma.Data = Bytes(16, 0);
  Fsb4SampleSpec cut;  // declares 100 frames, stores 3, and says it stores more than the file
  cut.Name = "cut";
  cut.SampleCount = 100;
  cut.Data = Le16({1, 2, 3});
  cut.DataSize = 1000;
  Fsb4SampleSpec good;
  good.Name = "good";
  good.SampleCount = 1;
  good.Data = Le16({9});
  // The cut sample has to stay last: FSB4 headers give data sizes but no offsets, so a false size
  // of 1000 would move the start of any sample after it. Indexes follow this list, so 1 is good
  // and 2 is cut.
  spec.Samples = {xma, good, cut};
  TOpenBank bank(BuildFsb4(spec));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  TDecodeError result = TDecodeError::None;
  EXPECT_EQ(bank.Stream(0, &result), nullptr);
  EXPECT_EQ(result, TDecodeError::Unsupported);
  EXPECT_EQ(bank.ReadAll(1, 64), good.Data);
  // This stream opens, because the damage shows only when reading runs out of data after the 3
  // stored of 100 declared frames. The codec of sub-sound 0 is refused before a stream exists.
  const auto damaged = bank.Stream(2);
  ASSERT_NE(damaged, nullptr);
  TDecodeError last = TDecodeError::None;
  ReadStream(*damaged, 64, &last);
  EXPECT_EQ(last, TDecodeError::DataDamaged);
}

// Every bank kind with random bytes changed: opening and decoding must never crash, hang or
// read outside what the bank holds (the sanitizers watch).
TEST(HostileBanks, RandomlyDamagedBanksNeverBreakTheLibrary) {
  std::vector<Bytes> seeds;
  for (uint32_t codec : {1u, 2u, 3u, 5u, 6u, 7u, 16u}) {
    Fsb5BankSpec spec;
    spec.Codec = codec;
    for (int i = 0; i < 3; ++i) {
      Fsb5SampleSpec s;
      s.Name = "n" + std::to_string(i);
      s.SampleCount = 300;
      s.ChannelCode = static_cast<uint32_t>(i % 2);
      // 560 bytes are four whole FADPCM frames of 0x8C bytes. For wider PCM they are too few, as
      // 300 mono frames of 24 bits need 900, so data that ends early is covered even before the
      // damage.
      s.Data = Bytes(0x8C * 4, static_cast<uint8_t>(0x5A + i));
      // GC DSP needs 0x2E bytes of coefficients per channel; two blocks also serve the stereo
      // sample in the middle.
      if (codec == 6) s.Chunks = {{7, Bytes(0x2E * 2, 3), std::nullopt}};
      spec.Samples.push_back(s);
    }
    seeds.push_back(BuildFsb5(spec));
  }
  {
    Fsb4BankSpec spec;
    spec.GlobalFlags = 0x02;
    for (uint32_t mode : {0x10u, 0x00400000u, 0x02000000u}) {
      Fsb4SampleSpec s;
      s.Name = "m";
      s.Mode = mode;
      s.SampleCount = 200;
      s.Data = Bytes(300, 0x33);
      s.Extra = Bytes(0x2E, 1);
      s.HeaderSize = 80 + 0x2E;
      spec.Samples.push_back(s);
    }
    seeds.push_back(BuildFsb4(spec));
  }
  // The undamaged banks open with all three sub-sounds.
  for (const Bytes& seed : seeds) {
    TOpenBank open(seed);
    ASSERT_TRUE(open.Bank) << DecodeErrorText(open.Error);
    EXPECT_EQ(open.Count(), 3);
  }
  // The fixed seed makes a failing round repeatable, as mt19937 gives the same sequence on each
  // platform. Eight seeds with 60 rounds each make 480 damaged banks.
  std::mt19937 random(12345);
  int decoded = 0;
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 60; ++round) {
      Bytes bank = seed;
      const int changes = 1 + static_cast<int>(random() % 8);
      for (int c = 0; c < changes; ++c) {
        // Changes stay in the first 200 bytes, which take in the bank header, where a wrong value
        // alters how the rest is read. The min keeps the index inside a shorter bank.
        bank[random() % std::min<size_t>(bank.size(), 200)] = static_cast<uint8_t>(random());
      }
      // About one round in four also loses its tail. The new size can be 0, so an empty bank may
      // come up too.
      if (random() % 4 == 0) bank.resize(random() % bank.size());
      TOpenBank open(bank);
      // A bank either opens or is refused as no bank or a damaged one.
      EXPECT_TRUE(open.Error == TDecodeError::None || open.Error == TDecodeError::NotABank ||
                  open.Error == TDecodeError::BankDamaged)
          << DecodeErrorText(open.Error);
      if (!open.Bank) continue;
      for (int i = 0; i < open.Count(); ++i) {
        const auto sub = open.Stream(i);
        if (sub == nullptr) continue;
        const uint64_t length = sub->Info().FrameCount * sub->FrameBytes();
        // Never more PCM than the sub-sound declares, and the same PCM again after a restart,
        // however damaged the stored data.
        const Bytes first = ReadStream(*sub, 1000, nullptr, 1 << 16);
        EXPECT_LE(first.size(), length);
        sub->Restart();
        const Bytes again = ReadStream(*sub, 7, nullptr, 1 << 12);
        // The two reads may stop at different lengths, so only the part both have is compared.
        // Pieces of 1000 and 7 bytes split frames at different places, which would show state lost
        // between calls.
        const size_t common = std::min(first.size(), again.size());
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + static_cast<ptrdiff_t>(common),
                               again.begin()));
        ++decoded;
      }
    }
  }
  // Guards against an empty success: if the damage made the library refuse each bank or stream,
  // none of the PCM checks above would have run.
  EXPECT_GT(decoded, 0);
}


// The first "FSB3", "FSB4" or "FSB5" of a file: headers of other versions and near misses are
// passed over, in one block and across the 64 KiB blocks the file is read in.
TEST(FindBank, FirstHeaderOfAKnownVersion) {
  constexpr size_t kBlock = 65536;
  struct Case {
    const char* What;
    std::vector<std::pair<size_t, std::string>> Put;  // text at position
    size_t Size;
    std::optional<uint64_t> Expected;
  };
  const Case cases[] = {
      {"none", {{10, "FSB1"}, {20, "FSB9"}, {30, "FSBX"}, {40, "FS4"}}, 100, std::nullopt},
      {"after other versions", {{10, "FSB1FSB2"}, {30, "FSB6"}, {50, "FSB4"}}, 100, 50},
      {"first of two", {{7, "FSB5"}, {11, "FSB3"}}, 100, 7},
      {"split by a block", {{kBlock - 2, "FSB5"}}, kBlock + 10, kBlock - 2},
      {"other version split, known one after",
       {{kBlock - 1, "FSB2"}, {kBlock + 3, "FSB4"}}, kBlock + 20, kBlock + 3},
      {"at the very end", {{96, "FSB3"}}, 100, 96},
      {"cut by the end", {{97, "FSB"}}, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes file(c.Size, 'x');
    for (const auto& [at, text] : c.Put) std::copy(text.begin(), text.end(), file.begin() + at);
    TMemoryByteSource source(file);
    EXPECT_EQ(FindBank(source, file.size()), c.Expected);
  }
}
