// The bank walker: what the model holds, and which damage it reports with which severity.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "tests/support/BankWriter.h"
#include "tests/support/BytesSource.h"

namespace {

bool Walk(const Bytes& bytes, TBankModel& model, uint64_t offset = 0) {
  TBytesSource source(bytes);
  return WalkBank(source, source.Size(), offset, model);
}

}  // namespace

TEST(BankModel, Fsb5SamplesChunksNamesAndSizes) {
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vorbis;
  Fsb5SampleSpec a = Fsb5Sample("first", 100, Bytes(40, 1));
  a.Chunks = {LoopChunk(5, 9), {fsb5::kChunkVorbis, {0x78, 0x56, 0x34, 0x12}, std::nullopt}};
  spec.Samples = {a, Fsb5Sample("second", 7, Bytes(10, 2))};
  TBankModel model;
  std::vector<TBankDiagnostic> reported;
  const Bytes bank = BuildFsb5(spec);
  TBytesSource source(bank);
  ASSERT_TRUE(WalkBank(source, source.Size(), 0, model,
                       [&](const TBankDiagnostic& d) { reported.push_back(d); }));
  EXPECT_TRUE(reported.empty());
  ASSERT_EQ(model.Samples.size(), 2u);
  EXPECT_EQ(model.SampleName(0), "first");
  EXPECT_EQ(model.SampleName(1), "second");
  const TBankSample& s = model.Samples[0];
  EXPECT_EQ(s.Codec, fsbcodec::Vorbis);
  EXPECT_TRUE(s.HasLoop);
  EXPECT_EQ(s.LoopEnd, 9u);
  ASSERT_EQ(s.Chunks.size(), 2u);
  EXPECT_EQ(Bytes(s.Chunks[1].Body.begin(), s.Chunks[1].Body.end()),
            Bytes({0x78, 0x56, 0x34, 0x12}));
  // Data sizes follow the offsets: the first sample's 40 bytes padded to 64.
  EXPECT_EQ(s.DataSize, 64u);
  EXPECT_EQ(model.Samples[1].DataOffset, model.DataStart + 64);
  EXPECT_EQ(model.Samples[1].DataSize, 10u);
}

// Chunk bodies are the file's bytes whether they lie inside the sample header section, past
// the end the header states for it, or partly past the end of the file.
TEST(BankModel, Fsb5ChunkBodiesAreTheFileBytesWhereverTheyLie) {
  Fsb5BankSpec spec;
  for (int i = 0; i < 3; ++i) {
    Fsb5SampleSpec s = Fsb5Sample("s" + std::to_string(i), 8, Bytes(16, 1));
    s.Chunks = {FrequencyChunk(32000), {11, PatternBytes(20, static_cast<uint8_t>(i)), std::nullopt}};
    spec.Samples.push_back(std::move(s));
  }
  const Bytes whole = BuildFsb5(spec);
  TBankModel plain;
  ASSERT_TRUE(Walk(whole, plain));
  const uint32_t section = plain.SampleHeaderSize;
  struct TCase {
    const char* Name;
    uint32_t SectionSize;
    size_t FileSize;
  };
  const TCase cases[] = {
      {"inside the section", section, whole.size()},
      {"past the section", section - 40, whole.size()},
      {"cut by the end of the file", section, plain.SampleHeaderStart + section - 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes bank(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.FileSize));
    StoreLE32(&bank[fsb5::kSampleHeaderSize], c.SectionSize);
    TBankModel model;
    ASSERT_TRUE(Walk(bank, model));
    ASSERT_EQ(model.Samples.size(), 3u);
    for (const TBankSample& s : model.Samples) {
      ASSERT_EQ(s.Chunks.size(), 2u);
      for (const TBankChunk& chunk : s.Chunks) {
        const size_t at = std::min<size_t>(chunk.Position + fsb5::kChunkWordSize, bank.size());
        const size_t end = std::min<size_t>(at + chunk.Size, bank.size());
        EXPECT_EQ(Bytes(chunk.Body.begin(), chunk.Body.end()),
                  Bytes(bank.begin() + static_cast<ptrdiff_t>(at),
                        bank.begin() + static_cast<ptrdiff_t>(end)))
            << "chunk at " << chunk.Position;
      }
    }
  }
}

TEST(BankModel, Fsb4CodecsComeFromOneMap) {
  struct Case {
    uint32_t Mode;
    uint32_t Codec;
  };
  const Case cases[] = {{fsb4::kModeImaAdpcm | fsb4::kModeMpeg, fsbcodec::ImaAdpcm},
                        {fsb4::kModeGcAdpcm, fsbcodec::GcAdpcm},
                        {fsb4::kModeMpegLayer3, fsbcodec::Mpeg},
                        {fsb4::kMode32Bits, fsbcodec::PcmFloat},
                        {fsb4::kMode8Bits, fsbcodec::Pcm8},
                        {fsb4::kMode16Bits, fsbcodec::Pcm16}};
  for (const Case& c : cases) {
    Fsb4BankSpec spec;
    Fsb4SampleSpec s = Fsb4Sample("s", 10, Bytes(20, 3));
    s.Mode = c.Mode;
    spec.Samples = {s};
    TBankModel model;
    ASSERT_TRUE(Walk(BuildFsb4(spec), model));
    EXPECT_EQ(model.Samples[0].Codec, c.Codec) << c.Mode;
  }
}

TEST(BankModel, DamageAndOdditiesAreReportedWithTheirSeverity) {
  using K = TDiagnosticKind;
  using S = TDiagnosticSeverity;
  struct Case {
    const char* Name;
    std::function<Bytes()> Build;
    bool Walks;
    K Kind;
    S Severity;
  };
  const Case cases[] = {
      {"fsb5 codec out of range",
       [] {
         Fsb5BankSpec spec;
         spec.Codec = 256;
         return BuildFsb5(spec);
       },
       false, K::InvalidHeader, S::Invalid},
      {"fsb5 header cut off", [] { return Bytes{'F', 'S', 'B', '5', 1, 0, 0, 0}; }, true,
       K::HeaderPastFile, S::Damage},
      {"fsb5 name table past the file",
       [] {
         Fsb5BankSpec spec;
         spec.Samples = {Fsb5Sample("a", 1, Bytes(2, 0))};
         spec.NameTableSize = 0xFFFFFF;
         return BuildFsb5(spec);
       },
       true, K::SectionPastFile, S::Damage},
      {"fsb5 chunk past its section",
       [] {
         Fsb5BankSpec spec;
         Fsb5SampleSpec s = Fsb5Sample("a", 1, Bytes(2, 0));
         s.Chunks = {{9, Bytes(4, 0), 400u}};
         spec.Samples = {s};
         return BuildFsb5(spec);
       },
       true, K::SampleHeaderOutside, S::Damage},
      {"fsb5 loop chunk of another size",
       [] {
         Fsb5BankSpec spec;
         Fsb5SampleSpec s = Fsb5Sample("a", 1, Bytes(2, 0));
         s.Chunks = {{fsb5::kChunkLoop, Bytes(12, 0), std::nullopt}};
         spec.Samples = {s};
         return BuildFsb5(spec);
       },
       true, K::ChunkSizeMismatch, S::Damage},
      {"fsb5 Vorbis layers of more channels than a stream has",
       [] {
         Fsb5BankSpec spec;
         spec.Codec = fsbcodec::Vorbis;
         Fsb5SampleSpec s = Fsb5Sample("a", 1, Bytes(2, 0));
         s.ChannelCode = 1;  // 2 channels
         s.Chunks = {{fsb5::kChunkVorbisLayers, {200, 0, 0, 0}, std::nullopt}};
         spec.Samples = {s};
         return BuildFsb5(spec);
       },
       true, K::TooManyLayers, S::Damage},
      {"fsb5 long name",
       [] {
         Fsb5BankSpec spec;
         spec.Samples = {Fsb5Sample(std::string(70, 'n'), 1, Bytes(2, 0))};
         return BuildFsb5(spec);
       },
       true, K::LongName, S::Notice},
      {"fsb4 header smaller than its fields",
       [] {
         Fsb4BankSpec spec;
         Fsb4SampleSpec s = Fsb4Sample("a", 1, Bytes(2, 0));
         s.HeaderSize = 40;
         spec.Samples = {s, s};
         return BuildFsb4(spec);
       },
       true, K::SampleHeaderTooSmall, S::Damage},
      {"fsb4 file shorter than its sections",
       [] {
         Fsb4BankSpec spec;
         spec.Samples = {Fsb4Sample("a", 1, Bytes(2, 0))};
         spec.DataSectionSize = 1000;
         return BuildFsb4(spec);
       },
       true, K::SizeMismatch, S::Warning},
      {"fsb4 no samples", [] { return BuildFsb4(Fsb4BankSpec{}); }, true, K::NoSamples,
       S::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBankModel model;
    EXPECT_EQ(Walk(c.Build(), model), c.Walks);
    ASSERT_TRUE(model.Has(c.Kind));
    for (const TBankDiagnostic& d : model.Diagnostics) {
      if (d.Kind == c.Kind) {
        EXPECT_EQ(d.Severity, c.Severity);
      }
    }
  }
}

// A layered Vorbis sample counts every layer's channels; the layer chunk means nothing to other
// codecs.
TEST(BankModel, VorbisLayersMultiplyTheChannels) {
  struct Case {
    uint32_t Codec, ChannelCode, Layers, Channels;
  };
  for (const Case& c : {Case{fsbcodec::Vorbis, 1, 3, 6}, Case{fsbcodec::Vorbis, 0, 4, 4},
                        Case{fsbcodec::Vorbis, 1, 1, 2}, Case{fsbcodec::Vorbis, 1, 0, 2},
                        Case{fsbcodec::Pcm16, 1, 3, 2}}) {
    SCOPED_TRACE(testing::Message() << c.Codec << " " << c.ChannelCode << " " << c.Layers);
    Fsb5BankSpec spec;
    spec.Codec = c.Codec;
    Fsb5SampleSpec s = Fsb5Sample("a", 1, Bytes(4, 0));
    s.ChannelCode = c.ChannelCode;
    s.Chunks = {{fsb5::kChunkVorbisLayers,
                 {static_cast<uint8_t>(c.Layers), 0, 0, 0},
                 std::nullopt}};
    spec.Samples = {s};
    TBankModel model;
    ASSERT_TRUE(Walk(BuildFsb5(spec), model));
    EXPECT_TRUE(model.Diagnostics.empty());
    ASSERT_EQ(model.Samples.size(), 1u);
    EXPECT_EQ(model.Samples[0].Channels, c.Channels);
  }
}

TEST(BankModel, AnEmbeddedBankIsAlignedFromItsOwnStart) {
  // Data of 32-byte aligned FSB4 banks is aligned relative to the bank, wherever it sits.
  Fsb4BankSpec spec;
  spec.GlobalFlags = fsb4::kGlobalMpegPadded4;
  spec.Samples = {Fsb4Sample("a", 5, Bytes(10, 1)), Fsb4Sample("b", 5, Bytes(10, 2))};
  Bytes bank = BuildFsb4(spec);
  Bytes file(7, 0);
  file.insert(file.end(), bank.begin(), bank.end());
  TBankModel alone;
  TBankModel embedded;
  ASSERT_TRUE(Walk(bank, alone));
  ASSERT_TRUE(Walk(file, embedded, 7));
  EXPECT_EQ(embedded.Samples[1].DataOffset, alone.Samples[1].DataOffset + 7);
  EXPECT_EQ(alone.Samples[1].DataOffset % 32, 0u);
}

// Name entries may come in any order, share a start or point into another name; each name runs
// to its own zero byte whichever way the table is laid out.
TEST(BankModel, Fsb5NamesInAnyOrderOfTheTable) {
  struct TCase {
    std::vector<uint32_t> Starts;
    std::vector<std::string> Names;
  };
  // The table: four 4-byte entries, "aa\0" at 16 and "bbb\0" at 19.
  const TCase cases[] = {
      {{16, 19, 20, 21}, {"aa", "bbb", "bb", "b"}},
      {{19, 16, 16, 20}, {"bbb", "aa", "aa", "bb"}},
      {{21, 20, 19, 17}, {"b", "bb", "bbb", "a"}},
  };
  for (const TCase& c : cases) {
    Fsb5BankSpec spec;
    spec.WriteNames = false;
    spec.NameTableSize = 23;
    spec.Samples.assign(4, Fsb5Sample("", 4, Bytes(4, 0)));
    Bytes bank = BuildFsb5(spec);
    ByteWriter table;
    for (uint32_t start : c.Starts) table.U32(start);
    for (char ch : std::string("aa\0bbb\0", 7)) table.U8(static_cast<uint8_t>(ch));
    bank.insert(bank.begin() + 60 + 4 * 8, table.Data.begin(), table.Data.end());
    TBankModel model;
    ASSERT_TRUE(Walk(bank, model));
    for (size_t i = 0; i < c.Names.size(); ++i) {
      EXPECT_EQ(model.SampleName(i), c.Names[i]) << "sample " << i << " of " << c.Starts[0];
    }
  }
}

// Each FSB3/FSB4 header's fixed bytes are the file's own, for headers inside their section and
// for those that reach past it.
TEST(BankModel, Fsb4FixedHeadersAreTheFileBytesWhereverTheHeaderLies) {
  struct TCase {
    const char* Name;
    int32_t SectionSize;  // as the bank header states it
    uint32_t GlobalFlags;
    uint16_t Extra = 0;   // header bytes past the 80
  };
  const TCase cases[] = {
      {"inside the section", 3 * 80, 0},
      {"past the section", 80 + 40, 0},
      {"basic headers past the section", 80 + 4, fsb4::kGlobalBasicHeaders},
      {"extra bytes inside the section", 3 * 96, 0, 16},
      {"extra bytes across the section's end", 96 + 80 + 8, 0, 16},
      {"extra bytes past the section", 96 + 40, 0, 16},
  };
  for (const TCase& c : cases) {
    Fsb4BankSpec spec;
    spec.GlobalFlags = c.GlobalFlags;
    for (int i = 0; i < 3; ++i) {
      spec.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 4, PatternBytes(8, i)));
      spec.Samples.back().HeaderSize = static_cast<uint16_t>(80 + c.Extra);
      spec.Samples.back().Extra = PatternBytes(c.Extra, 10 + i);
    }
    spec.SampleHeaderSize = c.SectionSize;
    Bytes bank = BuildFsb4(spec);
    TBankModel model;
    ASSERT_TRUE(Walk(bank, model)) << c.Name;
    ASSERT_EQ(model.Samples.size(), 3u) << c.Name;
    for (const TBankSample& s : model.Samples) {
      const size_t stored = s.BasicHeader ? fsb4::kBasicSampleHeaderSize
                                          : fsb4::kFullSampleHeaderSize;
      const size_t inFile = s.HeaderOffset < bank.size()
                                ? std::min<size_t>(stored, bank.size() - s.HeaderOffset)
                                : 0;
      const Bytes expected(bank.begin() + std::min<size_t>(s.HeaderOffset, bank.size()),
                           bank.begin() + std::min<size_t>(s.HeaderOffset, bank.size()) + inFile);
      EXPECT_EQ(Bytes(s.FixedHeader.begin(), s.FixedHeader.end()), expected)
          << c.Name << " at " << s.HeaderOffset;
      if (s.BasicHeader) continue;
      const size_t index = static_cast<size_t>(&s - model.Samples.data());
      EXPECT_EQ(model.NameOf(s), "s" + std::to_string(index)) << c.Name;
      const size_t extraAt = s.HeaderOffset + fsb4::kFullSampleHeaderSize;
      const std::span<const uint8_t> extra = s.HeaderExtra();
      EXPECT_EQ(Bytes(extra.begin(), extra.end()),
                Bytes(bank.begin() + extraAt, bank.begin() + extraAt + c.Extra))
          << c.Name << " at " << s.HeaderOffset;
    }
  }
}

namespace {

// Records what a visit hands on: the header call, then each sample's fields as plain values
// (the views are valid during the call only).
struct TVisited {
  size_t HeaderCalls = 0;
  size_t SamplesBeforeHeader = 0;
  std::vector<std::string> Samples;
};

std::string Describe(const TBankModel& model, const TBankSample& s) {
  std::string text = std::to_string(s.HeaderOffset) + "/" + std::to_string(s.HeaderSize) + "/" +
                     std::to_string(s.BasicHeader) + "/" + std::to_string(s.Codec) + "/" +
                     std::to_string(s.Mode) + "/" + std::to_string(s.SampleWord) + "/" +
                     std::to_string(s.Frequency) + "/" + std::to_string(s.Channels) + "/" +
                     std::to_string(s.FrameCount) + "/" + std::to_string(s.HasLoop) + "/" +
                     std::to_string(s.LoopStart) + "/" + std::to_string(s.LoopEnd) + "/" +
                     std::to_string(s.Volume) + "/" + std::to_string(s.Pan) + "/" +
                     std::to_string(s.MinDistance) + "/" + std::to_string(s.DataOffset) + "/" +
                     std::to_string(s.DataSize) + "/" + std::string(model.NameOf(s)) + "/";
  text.append(s.FixedHeader.begin(), s.FixedHeader.end());
  const std::span<const uint8_t> extra = s.HeaderExtra();
  text.append(extra.begin(), extra.end());
  for (const TBankChunk& c : s.Chunks) {
    text += "|" + std::to_string(c.Position) + ":" + std::to_string(c.Word()) + ":";
    text.append(c.Body.begin(), c.Body.end());
  }
  return text;
}

class TRecorder final : public IBankVisitor {
 public:
  explicit TRecorder(TVisited& out) : Out_(out) {}
  void Header(const TBankModel&) override { ++Out_.HeaderCalls; }
  bool Sample(uint32_t index, const TBankSample& sample, uint64_t) override {
    if (Out_.HeaderCalls == 0) ++Out_.SamplesBeforeHeader;
    EXPECT_EQ(index, Out_.Samples.size());
    Out_.Samples.push_back(Describe(*Model, sample));
    return true;
  }
  const TBankModel* Model = nullptr;

 private:
  TVisited& Out_;
};

std::string DescribeDiagnostics(const std::vector<TBankDiagnostic>& list) {
  std::string text;
  for (const TBankDiagnostic& d : list) {
    text += std::to_string(static_cast<int>(d.Kind)) + "," +
            std::to_string(static_cast<int>(d.Severity)) + "," + std::to_string(d.Sample) + "," +
            std::to_string(d.Values[0]) + "," + std::to_string(d.Values[1]) + ";";
  }
  return text;
}

}  // namespace

// A visit is the walk itself without the kept list: the same samples, field for field and view
// for view, the same diagnostics in the same order, the header first. Damaged banks included:
// headers past their section or cut short by the end of the file, basic headers, chunks, data
// offsets past the file.
TEST(BankModel, AVisitHandsOnWhatAWalkKeeps) {
  struct TCase {
    const char* Name;
    Bytes Bank;
  };
  std::vector<TCase> cases;
  {
    Fsb4BankSpec spec;
    for (int i = 0; i < 3; ++i) {
      spec.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 4, PatternBytes(8, i)));
    }
    spec.Samples[1].LoopEnd = 3;
    spec.Samples[1].Mode |= fsb4::kModeLoopNormal;
    cases.push_back({"fsb4", BuildFsb4(spec)});
    spec.GlobalFlags = fsb4::kGlobalBasicHeaders | fsb4::kGlobalMpegPadded4;
    cases.push_back({"fsb4 basic headers", BuildFsb4(spec)});
    spec.GlobalFlags = 0;
    spec.SampleHeaderSize = 80 + 40;
    Bytes cut = BuildFsb4(spec);
    cases.push_back({"fsb4 headers past their section", cut});
    cut.resize(fsb4::kFsb4HeaderSize + 80 + 30);
    cases.push_back({"fsb4 header cut by the end of the file", cut});
  }
  {
    Fsb5BankSpec spec;
    spec.Codec = fsbcodec::Vorbis;
    Fsb5SampleSpec a = Fsb5Sample(std::string(70, 'n'), 100, Bytes(40, 1));
    a.Chunks = {LoopChunk(5, 9), {fsb5::kChunkVorbis, {0x78, 0x56, 0x34, 0x12}, std::nullopt},
                FrequencyChunk(32000)};
    Fsb5SampleSpec b = Fsb5Sample("second", 7, Bytes(10, 2));
    b.Chunks = {{fsb5::kChunkLoop, Bytes(12, 0), std::nullopt}};
    spec.Samples = {a, b, Fsb5Sample("third", 3, Bytes(6, 3))};
    const Bytes bank = BuildFsb5(spec);
    cases.push_back({"fsb5", bank});
    cases.push_back({"fsb5 data past the file", Bytes(bank.begin(), bank.end() - 12)});
    spec.DataSectionSize = 0;
    cases.push_back({"fsb5 offsets past the data section", BuildFsb5(spec)});
  }
  cases.push_back({"fsb5 no samples", BuildFsb5(Fsb5BankSpec{})});
  {
    Fsb5BankSpec spec;
    spec.Codec = 256;
    cases.push_back({"fsb5 invalid", BuildFsb5(spec)});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytesSource source(c.Bank);
    TBankModel walked;
    std::vector<TBankDiagnostic> walkSink;
    const bool walks = WalkBank(source, source.Size(), 0, walked,
                                [&](const TBankDiagnostic& d) { walkSink.push_back(d); });
    TBankModel visited;
    TVisited seen;
    TRecorder recorder(seen);
    recorder.Model = &visited;
    std::vector<TBankDiagnostic> visitSink;
    EXPECT_EQ(VisitBank(source, source.Size(), 0, visited, recorder,
                        [&](const TBankDiagnostic& d) { visitSink.push_back(d); }),
              walks);
    EXPECT_EQ(DescribeDiagnostics(visited.Diagnostics), DescribeDiagnostics(walked.Diagnostics));
    EXPECT_EQ(DescribeDiagnostics(visitSink), DescribeDiagnostics(walkSink));
    EXPECT_EQ(seen.HeaderCalls, walks ? 1u : 0u);
    EXPECT_EQ(seen.SamplesBeforeHeader, 0u);
    EXPECT_TRUE(visited.Samples.empty());
    ASSERT_EQ(seen.Samples.size(), walked.Samples.size());
    for (size_t i = 0; i < walked.Samples.size(); ++i) {
      EXPECT_EQ(seen.Samples[i], Describe(walked, walked.Samples[i])) << "sample " << i;
    }
    EXPECT_EQ(visited.SampleHeaderTail, walked.SampleHeaderTail);
  }
}
