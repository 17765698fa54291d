// Banks read and written back with no change come out byte for byte as they were; banks that
// cannot be written back so are refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "decode/Decode.h"
#include "format/BankCipher.h"
#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "tests/support/BankWriter.h"
#include "tests/support/BytesSource.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/writer/ReplaceTestSupport.h"
#include "writer/BankWrite.h"

namespace {

using writertest::TMemorySink;

// Walks the bank at offset of file and writes it back; the result and the bytes written.
TBankWriteResult RoundTrip(const Bytes& file, uint64_t offset, Bytes& written) {
  // The model holds positions and facts while the sample bytes stay in the source, so WriteBank
  // gets the same source the walk read from.
  TBytesSource source(file);
  TBankModel model;
  // A failed walk gives the reason "no bank", which tells it apart from a refusal by WriteBank;
  // written then stays as the caller passed it.
  if (!WalkBank(source, file.size(), offset, model)) return {false, "no bank", 0};
  TMemorySink sink;
  const TBankWriteResult result = WriteBank(model, source, sink);
  // The sink's bytes are handed over on a refusal too, so the caller can check that nothing was
  // output before the refusal.
  written = std::move(sink.Out);
  return result;
}

// Takes the sample by value and returns it, so a sample with chunks can be built inside an
// initializer list.
Fsb5SampleSpec WithChunks(Fsb5SampleSpec s, std::vector<Fsb5Chunk> chunks) {
  s.Chunks = std::move(chunks);
  return s;
}

}  // namespace

// Builds a bank per layout, walks it into a model and writes the model back. A new layout the
// writer should keep is one more entry in the table; its name shows in the trace when it fails.
TEST(BankWrite, TestWriterBanksComeBackByteForByte) {
  struct Case {
    const char* Name;
    std::function<Bytes()> Build;
  };
  const Case cases[] = {
      {"fsb4 full headers",
       [] {
         Fsb4BankSpec spec;
         spec.Samples = {Fsb4Sample("one", 10, PatternBytes(20, 1)),
                         Fsb4Sample("two", 7, PatternBytes(33, 2))};
         return BuildFsb4(spec);
       }},
      {"fsb3 basic headers, aligned data",
       [] {
         Fsb4BankSpec spec;
         spec.Version = 3;
         spec.GlobalFlags = fsb4::kGlobalBasicHeaders | fsb4::kGlobalMpegPadded4;
         // 21 and 5 are not multiples of 4 while 64 is, so the sizes cover data that does and data
         // that does not end on a 4-byte boundary. The empty names go through the basic headers,
         // which carry no name of their own.
         spec.Samples = {Fsb4Sample("7", 10, PatternBytes(21, 1)),
                         Fsb4Sample("", 3, PatternBytes(5, 2)),
                         Fsb4Sample("", 9, PatternBytes(64, 3))};
         return BuildFsb4(spec);
       }},
      {"fsb4 GC DSP coefficients after the header",
       [] {
         Fsb4BankSpec spec;
         Fsb4SampleSpec s = Fsb4Sample("dsp", 14, PatternBytes(8, 4));
         s.Mode = fsb4::kModeGcAdpcm | fsb4::kModeMono;
         s.Extra = PatternBytes(fsb4::kDspCoefficientBytes, 9);
         // The stated header size counts the coefficients along with the 80 bytes of fields before
         // them. Extra and HeaderSize have to change together, or the next header or the data is
         // looked for at the wrong place.
         s.HeaderSize = 80 + fsb4::kDspCoefficientBytes;
         spec.Samples = {s};
         return BuildFsb4(spec);
       }},
      {"fsb5 chunks and names",
       [] {
         Fsb5BankSpec spec;
         spec.Codec = fsbcodec::Vorbis;
         spec.HeaderFlags = 0x5;
         // The first sample mixes chunks with a known meaning and one of type 4 with an odd length
         // of 3 bytes, so chunk bodies must come back as stored, whatever their length. The others
         // have no chunks, and the last has an empty name.
         spec.Samples = {
             WithChunks(Fsb5Sample("first", 100, PatternBytes(50, 1)),
                        {ChannelsChunk(6), FrequencyChunk(12000), LoopChunk(1, 99),
                         {fsb5::kChunkVorbis, PatternBytes(20, 7), std::nullopt},
                         {4, PatternBytes(3, 8), std::nullopt}}),
             Fsb5Sample("second", 20, PatternBytes(64, 2)),
             Fsb5Sample("", 1, PatternBytes(1, 3))};
         return BuildFsb5(spec);
       }},
      {"fsb5 version 0 without names",
       [] {
         Fsb5BankSpec spec;
         spec.FormatVersion = 0;
         spec.WriteNames = false;
         spec.Samples = {Fsb5Sample("", 4, PatternBytes(8, 1)),
                         Fsb5Sample("", 4, PatternBytes(8, 2))};
         return BuildFsb5(spec);
       }},
      {"fsb5 no samples", [] { return BuildFsb5(Fsb5BankSpec{}); }},
      {"fsb5 sample header section padded after the last header",
       [] {
         Fsb5BankSpec spec;
         spec.Samples = {Fsb5Sample("a", 4, PatternBytes(8, 1))};
         Bytes bank = BuildFsb5(spec);
         // A sample without chunks takes one 8-byte word, so the section is stated as 8 + 20 = 28
         // bytes. The 20 zeros go in at 60 + 8 = 68, after the 60-byte bank header and that word.
         // Stated size and inserted bytes must agree, because what follows the section is found by
         // its size.
         StoreLE32(&bank[fsb5::kSampleHeaderSize], 8 + 20);
         bank.insert(bank.begin() + 60 + 8, 20, 0);
         return bank;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes bank = c.Build();
    Bytes written;
    const TBankWriteResult result = RoundTrip(bank, 0, written);
    ASSERT_TRUE(result.Written) << result.Reason;
    // The count in the result is checked apart from the bytes themselves, as callers may rely on
    // either.
    EXPECT_EQ(result.Bytes, bank.size());
    EXPECT_TRUE(written == bank);
  }
}

// The bank lies between foreign bytes, and the walk is given the size of the whole file, so the
// bank's own header has to tell where it ends.
TEST(BankWrite, AnEmbeddedBankIsWrittenAlone) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 4, PatternBytes(8, 1))};
  const Bytes bank = BuildFsb5(spec);
  // The fillers are not zero and differ from each other, so a stray byte from before or after the
  // bank would show in the comparison. Offset 100 also is no multiple of 32, so positions inside
  // the bank must count from its start and not from the file's.
  Bytes file(100, 0xEE);
  file.insert(file.end(), bank.begin(), bank.end());
  file.resize(file.size() + 50, 0xDD);
  Bytes written;
  ASSERT_TRUE(RoundTrip(file, 100, written).Written);
  EXPECT_TRUE(written == bank);
}

TEST(BankWrite, CorpusBanksComeBackByteForByte) {
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(HARVANE_CORPUS)) {
    // The comparison is exact, so a file ending in ".FSB" is passed over.
    if (entry.path().extension() != ".fsb") continue;
    SCOPED_TRACE(entry.path().string());
    const Bytes file = ReadBytes(entry.path().string());
    Bytes written;
    const TBankWriteResult result = RoundTrip(file, 0, written);
    ASSERT_TRUE(result.Written) << result.Reason;
    // The whole file is compared, so a corpus .fsb file must be one bank from its first byte to
    // its last.
    EXPECT_TRUE(written == file);
    ++checked;
  }
  // Without a minimum, a corpus folder with no banks would pass with nothing compared.
  EXPECT_GE(checked, 10);
}

// A refusal must come before the first byte is output, and its text is compared exactly: rewording
// a reason in the writer means changing it here as well.
TEST(BankWrite, BanksThatCannotComeBackUnchangedAreRefusedWithAReason) {
  struct Case {
    const char* Name;
    std::function<Bytes()> Build;
    const char* Reason;
  };
  const Case cases[] = {
      {"fsb5 data past the file",
       [] {
         Fsb5BankSpec spec;
         spec.Samples = {Fsb5Sample("a", 4, PatternBytes(64, 1))};
         Bytes bank = BuildFsb5(spec);
         // The cut takes 10 bytes off the end while the header still states the full data size.
         bank.resize(bank.size() - 10);
         return bank;
       },
       "the data section reaches past the end of the file"},
      {"fsb5 chunk of another size than its value",
       [] {
         Fsb5BankSpec spec;
         // A frequency value takes 4 bytes, but this chunk has a body of 8. Writing it back from
         // the value alone would lose the other 4.
         spec.Samples = {WithChunks(Fsb5Sample("a", 4, PatternBytes(8, 1)),
                                    {{fsb5::kChunkFrequency, PatternBytes(8, 2), std::nullopt}})};
         return BuildFsb5(spec);
       },
       "the bank could only be read leniently: a parameter chunk states another size than its "
       "value has"},
      {"fsb5 data out of table order",
       [] {
         Fsb5BankSpec spec;
         Fsb5SampleSpec a = Fsb5Sample("a", 4, PatternBytes(64, 1));
         // The raw words place a's data at 32 and b's at 0, so the second table entry comes first
         // in the data section.
         a.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 32, 4});
         Fsb5SampleSpec b = Fsb5Sample("b", 4, PatternBytes(8, 2));
         b.RawWord = fsb5::EncodeSampleWord({false, 8, 0, 0, 4});
         spec.Samples = {a, b};
         return BuildFsb5(spec);
       },
       "the sample data does not lie in table order"},
      {"fsb4 header smaller than its fields",
       [] {
         Fsb4BankSpec spec;
         Fsb4SampleSpec s = Fsb4Sample("a", 4, PatternBytes(8, 1));
         // 60 is less than the 80 bytes the full header's fields take.
         s.HeaderSize = 60;
         spec.Samples = {s};
         return BuildFsb4(spec);
       },
       "the bank could only be read leniently: a sample header is smaller than its fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes written;
    const TBankWriteResult result = RoundTrip(c.Build(), 0, written);
    EXPECT_FALSE(result.Written);
    EXPECT_EQ(result.Reason, c.Reason);
    // An empty output alone would also fit a failed walk; the reason compared above rules that
    // out.
    EXPECT_TRUE(written.empty());
  }
}

namespace {

// A Studio bank: RIFF "FEV " with a list of metadata, "SNDH", and "SND " holding zero padding
// and the FSB5 at a 32-byte aligned position.
Bytes StudioBank(const Bytes& fsb5, uint64_t& bankOffset) {
  ByteWriter w;
  // The sizes of RIFF and "SND " are not known yet: they are written as 0 and patched once the
  // bank is appended.
  w.Text("RIFF").U32(0).Text("FEV ");
  // LIST holds 4 bytes of "PROJ", 8 of META's id and size, 3 of "abc" and 1 pad byte, 16 in all.
  // META states 3, since the pad byte is not part of its own size.
  w.Text("LIST").U32(4 + 8 + 3 + 1).Text("PROJ").Text("META").U32(3).Text("abc").U8(0);
  const size_t sndh = w.Size();
  w.Text("SNDH").U32(12).U32(0x00080003).U32(0).U32(static_cast<uint32_t>(fsb5.size()));
  const size_t snd = w.Size();
  w.Text("SND ").U32(0);
  // The chunks so far take 12 + 24 + 20 + 8 = 64 bytes, already a multiple of 32, so the bank
  // starts at 64. Changing the metadata above can move it.
  w.AlignTo(32);
  bankOffset = w.Size();
  w.Append(fsb5);
  // The offset field lies 12 bytes into SNDH: 8 for id and size, 4 for the first word. The offset
  // counts from the start of the file.
  w.PatchU32(sndh + 12, static_cast<uint32_t>(bankOffset));
  // A chunk's size leaves out its own 8 bytes of id and size. This and the RIFF size below need
  // the final length, so both come after the bank is appended.
  w.PatchU32(snd + 4, static_cast<uint32_t>(w.Size() - snd - 8));
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  return w.Data;
}

}  // namespace

// WriteStudioBank gives back the whole file, the chunks around the bank included, where WriteBank
// gives the bank alone.
TEST(BankWrite, StudioBanksComeBackByteForByte) {
  std::vector<std::pair<std::string, Bytes>> files;
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 4, PatternBytes(40, 1)), Fsb5Sample("b", 4, PatternBytes(9, 2))};
  uint64_t ignored = 0;
  files.emplace_back("made", StudioBank(BuildFsb5(spec), ignored));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(HARVANE_CORPUS)) {
    if (entry.path().extension() != ".bank") continue;
    Bytes file = ReadBytes(entry.path().string());
    // A project's metadata banks hold no sound data to write back.
    const char* id = "FSB5";
    if (std::search(file.begin(), file.end(), id, id + 4) == file.end()) continue;
    files.emplace_back(entry.path().string(), std::move(file));
  }
  // The made file counts as one, so at least one corpus file with sound data must be found too.
  ASSERT_GE(files.size(), 2u);
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    // The sound data's FSB5 is the first one in the file.
    const char* id = "FSB5";
    const auto at = std::search(file.begin(), file.end(), id, id + 4);
    ASSERT_NE(at, file.end());
    TBytesSource source(file);
    TBankModel model;
    ASSERT_TRUE(WalkBank(source, file.size(), static_cast<uint64_t>(at - file.begin()), model));
    TMemorySink sink;
    const TBankWriteResult result = WriteStudioBank(model, source, file.size(), sink);
    ASSERT_TRUE(result.Written) << result.Reason;
    EXPECT_TRUE(sink.Out == file);
  }
}

// Dropping a chunk from the model makes the FSB5 shorter, so the sizes stated around it must
// shrink with it while its start stays put.
TEST(BankWrite, AStudioBankWithAnotherBankSizeKeepsItsChunksInStep) {
  Fsb5BankSpec spec;
  spec.Samples = {WithChunks(Fsb5Sample("a", 4, PatternBytes(40, 1)), {FrequencyChunk(12000)}),
                  Fsb5Sample("b", 4, PatternBytes(9, 2))};
  const Bytes fsb5 = BuildFsb5(spec);
  uint64_t offset = 0;
  const Bytes file = StudioBank(fsb5, offset);
  TBytesSource source(file);
  TBankModel model;
  ASSERT_TRUE(WalkBank(source, file.size(), offset, model));
  model.Samples[0].Chunks = {};  // 8 bytes fewer: the rate chunk's word and body
  TMemorySink sink;
  const TBankWriteResult result = WriteStudioBank(model, source, file.size(), sink);
  ASSERT_TRUE(result.Written) << result.Reason;
  const Bytes& out = sink.Out;
  ASSERT_EQ(out.size(), file.size() - 8);
  EXPECT_EQ(LoadLE32(&out[4]), out.size() - 8);                   // RIFF
  // SNDH starts at 36: 12 bytes of RIFF header, then LIST's 8 bytes of id and size and 16 of body.
  // "SND " follows at 56, its size field at 60 and the bank at 64.
  const size_t sndh = 12 + 8 + 16;
  EXPECT_EQ(LoadLE32(&out[sndh + 12]), offset);                   // SNDH offset kept
  EXPECT_EQ(LoadLE32(&out[sndh + 16]), fsb5.size() - 8);          // SNDH size
  EXPECT_EQ(LoadLE32(&out[sndh + 24]), out.size() - (sndh + 28));  // "SND " size
  // The new FSB5 reads back at its SNDH offset with the chunk gone and its data unchanged.
  TBytesSource again(out);
  TBankModel reread;
  ASSERT_TRUE(WalkBank(again, out.size(), offset, reread));
  EXPECT_TRUE(reread.Diagnostics.empty());
  EXPECT_TRUE(reread.Samples[0].Chunks.empty());
  // With the rate chunk gone, the rate comes from the sample's own word, which says 44100 and not
  // the chunk's 12000.
  EXPECT_EQ(reread.Samples[0].Frequency, 44100u);
  for (size_t i = 0; i < 2; ++i) {
    const TBankSample& s = reread.Samples[i];
    const TBankSample& was = model.Samples[i];
    // Equal sizes are asserted first because the comparison below reads as many bytes from the old
    // file as the new sample has. DataOffset counts from the start of the file, so it indexes both
    // files directly.
    ASSERT_EQ(s.DataSize, was.DataSize);
    EXPECT_TRUE(std::equal(out.begin() + static_cast<ptrdiff_t>(s.DataOffset),
                           out.begin() + static_cast<ptrdiff_t>(s.DataOffset + s.DataSize),
                           file.begin() + static_cast<ptrdiff_t>(was.DataOffset)));
  }
}

// An encrypted bank walked through a decrypting source and written through an encrypting sink
// with the same key comes back byte for byte: a whole encrypted FSB3, FSB4 and FSB5 in both
// variants, and a Studio bank whose FSB5 alone is encrypted (the key starting over there).
TEST(BankWrite, EncryptedBanksComeBackByteForByteThroughTheCipher) {
  const std::string key = "Quillon-4";
  const TBankKey typed(key.begin(), key.end());
  uint64_t studioOffset = 0;
  const Bytes studio = StudioBank(EffectsFsb5(), studioOffset);
  struct Case {
    std::string Name;
    Bytes Plain;
    uint64_t Start;
  };
  for (const Case& c : {Case{"fsb3", EffectsFsb3(), 0}, Case{"fsb4", EffectsFsb4(), 0},
                        Case{"fsb5", EffectsFsb5(), 0}, Case{"fsb5 v0", EffectsFsb5(0), 0},
                        Case{"studio", studio, studioOffset}}) {
    for (const CipherVariant variant : {CipherVariant::Standard, CipherVariant::Alternative}) {
      SCOPED_TRACE(c.Name + (variant == CipherVariant::Standard ? " standard" : " alternative"));
      const Bytes secret = Encrypted(c.Plain, key, variant, c.Start);
      // The variant goes into the key here; the source and the sink below take no variant, so one
      // pair of classes serves both.
      const TBankKey standard =
          StandardKey(typed, variant == CipherVariant::Standard ? TKeyVariant::Standard
                                                                : TKeyVariant::Alternative);
      auto raw = std::make_shared<TMemoryByteSource>(secret);
      TDecryptingByteSource source(raw, standard, c.Start);
      TBankModel model;
      ASSERT_TRUE(WalkBank(source, secret.size(), c.Start, model));
      TMemorySink sink;
      // The sink needs the same start as the source, 0 or the Studio bank's offset, or the key
      // would fall on other bytes than it did when reading.
      TEncryptingByteSink encrypting(sink, standard, c.Start);
      // A start of 0 stands for a whole encrypted bank here; any other start means a Studio file
      // around it.
      const TBankWriteResult result =
          c.Start == 0 ? WriteBank(model, source, encrypting)
                       : WriteStudioBank(model, source, secret.size(), encrypting);
      ASSERT_TRUE(result.Written) << result.Reason;
      // The comparison is with the encrypted bytes, so the plain bytes coming through would fail
      // it.
      EXPECT_TRUE(sink.Out == secret);
    }
  }
}

// A sample written alone is a bank the decoder reads with that sample's facts and data, for
// basic FSB4 headers too (their fields come from the first sample).
TEST(BankWrite, ASampleAloneIsABankOfItsOwn) {
  Fsb4BankSpec fsb4;
  fsb4.Samples = {Fsb4Sample("first", 4, PatternBytes(16, 1)),
                  Fsb4Sample("second", 6, PatternBytes(24, 2))};
  fsb4.GlobalFlags = 0x02;  // basic headers after the first
  Fsb5BankSpec fsb5;
  fsb5.Samples = {Fsb5Sample("a", 4, PatternBytes(8, 1)),
                  WithChunks(Fsb5Sample("b", 6, PatternBytes(12, 2)),
                             {FrequencyChunk(12345), LoopChunk(1, 4)})};
  for (const Bytes& file : {BuildFsb4(fsb4), BuildFsb5(fsb5), EffectsFsb3()}) {
    TBytesSource source(file);
    TBankModel model;
    ASSERT_TRUE(WalkBank(source, file.size(), 0, model));
    TDecodeError error = TDecodeError::None;
    // The decoder's view of the full bank is the reference; subsound i there must match sample i
    // of the model.
    std::unique_ptr<TSoundBank> whole =
        TSoundBank::Open(std::make_shared<TMemoryByteSource>(file), file.size(), 0, error);
    ASSERT_NE(whole, nullptr) << DecodeErrorText(error);
    for (size_t i = 0; i < model.Samples.size(); ++i) {
      SCOPED_TRACE(i);
      TMemorySink sink;
      ASSERT_TRUE(WriteSampleAlone(model, model.Samples[i], source, sink).Written);
      std::unique_ptr<TSoundBank> alone = TSoundBank::Open(
          std::make_shared<TMemoryByteSource>(sink.Out), sink.Out.size(), 0, error);
      ASSERT_NE(alone, nullptr) << DecodeErrorText(error);
      ASSERT_EQ(alone->SubSounds().size(), 1u);
      const TSubSoundInfo& a = alone->SubSounds()[0];
      const TSubSoundInfo& b = whole->SubSounds()[i];
      EXPECT_EQ(a.Codec, b.Codec);
      EXPECT_EQ(a.Rate, b.Rate);
      EXPECT_EQ(a.Channels, b.Channels);
      EXPECT_EQ(a.FrameCount, b.FrameCount);
      EXPECT_EQ(a.Loop.has_value(), b.Loop.has_value());
      // Both buffers start as zeros, so comparing them whole is valid although only DataSize bytes
      // are read. A sample larger than 64 KiB would need larger buffers.
      Bytes x(64 * 1024), y(64 * 1024);
      // In a bank of one sample the data comes last, so it starts at the bank's size less
      // DataSize. In the full bank the model's offset gives the place.
      EXPECT_EQ(alone->ReadStored(sink.Out.size() - model.Samples[i].DataSize, x.data(),
                                  model.Samples[i].DataSize),
                whole->ReadStored(model.Samples[i].DataOffset, y.data(),
                                  model.Samples[i].DataSize));
      EXPECT_EQ(x, y);
    }
  }
}
