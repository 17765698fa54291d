// What the writer takes and refuses at the edges of size: new samples far larger than the ones
// they replace, banks whose sizes would pass their 32-bit fields, Studio banks with more than one
// SNDH, and Studio banks whose new sound data has any size (kept valid, padded as FMOD pads).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>

#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/StudioBank.h"
#include "tests/support/BankWriter.h"
#include "tests/support/BytesSource.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/support/WaveFile.h"
#include "tests/writer/ReplaceTestSupport.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

using writertest::TMemorySink;

// The bytes of file, then zeros up to size: a bank that claims gigabytes without holding them.
class TZeroTailSource final : public IByteSource {
 public:
  TZeroTailSource(const Bytes& bytes, uint64_t size) : Bytes_(bytes), Size_(size) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= Size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Size_ - position));
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, n);
    if (position < Bytes_.size())
      std::memcpy(out, Bytes_.data() + position,
                  static_cast<size_t>(std::min<uint64_t>(n, Bytes_.size() - position)));
    return n;
  }

 private:
  const Bytes& Bytes_;
  uint64_t Size_;
};

size_t Find(const Bytes& bytes, const char* id, size_t from = 0) {
  const auto at = std::search(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), id, id + 4);
  return at == bytes.end() ? bytes.size() : static_cast<size_t>(at - bytes.begin());
}

std::vector<int16_t> Ramp(uint32_t frames) {
  std::vector<int16_t> pcm(frames);
  for (uint32_t f = 0; f < frames; ++f) pcm[f] = static_cast<int16_t>((f * 37) % 2000 - 1000);
  return pcm;
}

// The chunks of a RIFF file, each checked to follow the one before at an even distance, with the
// lists opened: id and body position. Fails the test where the layout does not hold.
std::vector<std::pair<std::string, uint64_t>> RiffChunks(const Bytes& file) {
  std::vector<std::pair<std::string, uint64_t>> chunks;
  EXPECT_EQ(LoadLE32(&file[4]) + uint64_t{8}, file.size()) << "RIFF size";
  std::vector<std::pair<uint64_t, uint64_t>> levels = {{12, file.size()}};
  while (!levels.empty()) {
    auto [at, end] = levels.back();
    levels.pop_back();
    while (at + 8 <= end) {
      const uint64_t size = LoadLE32(&file[at + 4]);
      const std::string id(file.begin() + static_cast<ptrdiff_t>(at),
                           file.begin() + static_cast<ptrdiff_t>(at + 4));
      EXPECT_LE(at + 8 + size, end) << id << " at " << at;
      chunks.emplace_back(id, at + 8);
      if (id == "LIST") levels.emplace_back(at + 12, at + 8 + size);
      at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, end) << "the chunks do not fill their list";
  }
  return chunks;
}

}  // namespace

// 16 times the stored sample (as 16-bit audio at its channels and rate) passes, more needs
// Force; a file at another rate counts as converted. A sample above 256 MiB needs Force however
// large the stored one is, and is refused before it is decoded.
TEST(WriteBounds, ANewSampleFarLargerThanTheStoredOneNeedsForce) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 100, PatternBytes(200, 1)),
                  Fsb5Sample("b", 10, PatternBytes(20, 2))};
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  struct TCase {
    uint32_t Frames;
    uint32_t Rate;
    bool Force;
    bool Ok;
    uint64_t Bytes;  // as 16-bit audio at 44100 Hz, when refused
  };
  const TCase cases[] = {
      {1600, 44100, false, true, 0},    {1601, 44100, false, false, 3202},
      {1601, 44100, true, true, 0},     {100, 1000, false, false, 8820},
      {100, 1000, true, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Frames) + " frames at " + std::to_string(c.Rate));
    const std::string path = dir.File("new.wav");
    WriteBytes(path, Pcm16Wave(Ramp(c.Frames), 1, c.Rate));
    TMemoryByteSource source(bank);
    TBankModel model;
    ASSERT_TRUE(WalkBank(source, bank.size(), 0, model));
    TReplaceOptions options;
    options.Force = c.Force;
    const TSampleReplaceResult r = ReplaceSample(model, source, 0, path, options);
    EXPECT_EQ(r.Ok, c.Ok) << r.Reason;
    EXPECT_EQ(r.TooLarge, !c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(r.NewBytes, c.Bytes);
      EXPECT_NE(r.Reason.find(std::to_string(c.Bytes) + " bytes as 16-bit audio, more than 16 "
                              "times the 200 bytes"),
                std::string::npos)
          << r.Reason;
      EXPECT_EQ(model.Samples[0].NewData, nullptr);
    }
  }

  // 8 channels at 384000 Hz, 2^25 frames stored: 45,000 frames at 1000 Hz would be 276,480,000
  // bytes.
  Fsb5BankSpec wide;
  wide.Samples = {Fsb5Sample("w", 1u << 25, PatternBytes(64, 3))};
  wide.Samples[0].ChannelCode = 3;
  wide.Samples[0].Chunks = {FrequencyChunk(384000)};
  const Bytes wideBank = BuildFsb5(wide);
  const std::string path = dir.File("long.wav");
  WriteBytes(path, Pcm16Wave(Ramp(45000), 1, 1000));
  TMemoryByteSource source(wideBank);
  TBankModel model;
  ASSERT_TRUE(WalkBank(source, wideBank.size(), 0, model));
  const TSampleReplaceResult r = ReplaceSample(model, source, 0, path);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.TooLarge);
  EXPECT_EQ(r.NewBytes, 276480000u);
  EXPECT_NE(r.Reason.find("276480000 bytes as 16-bit audio, more than 256 MiB"), std::string::npos)
      << r.Reason;
  // Forced, it gets past every bound of size: what ends it is the stop already set, not its size.
  const std::atomic<bool> stop{true};
  TReplaceOptions forced;
  forced.Force = true;
  forced.Stop = &stop;
  const TSampleReplaceResult f = ReplaceSample(model, source, 0, path, forced);
  EXPECT_FALSE(f.Ok);
  EXPECT_TRUE(f.Stopped) << f.Reason;
}

// A stop set before or during the encode gives up: nothing in the model changes.
TEST(WriteBounds, AStopGivesUpTheReplacement) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 100, PatternBytes(200, 1))};
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  WriteBytes(dir.File("new.wav"), Pcm16Wave(Ramp(100), 1, 44100));
  TMemoryByteSource source(bank);
  TBankModel model;
  ASSERT_TRUE(WalkBank(source, bank.size(), 0, model));
  const std::atomic<bool> stop{true};
  TReplaceOptions options;
  options.Stop = &stop;
  const TSampleReplaceResult r = ReplaceSample(model, source, 0, dir.File("new.wav"), options);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(model.Samples[0].NewData, nullptr);
}

// A bank whose new sizes would pass a 32-bit field is refused before a byte is written: the
// FSB5's data section, and a Studio bank's RIFF size around an FSB5 that itself still fits.
TEST(WriteBounds, SizesPastThirtyTwoBitsAreRefused) {
  for (const bool studio : {false, true}) {
    SCOPED_TRACE(studio ? "Studio bank" : "FSB5");
    Fsb5BankSpec spec;
    spec.Samples = {Fsb5Sample("a", 16, PatternBytes(32, 1)), Fsb5Sample("b", 16, PatternBytes(32, 2))};
    // The data section (FSB5) or the RIFF size (Studio) just below the limit: the Studio bank's
    // RIFF holds 8 bytes less than the file, 64 of them the data as built.
    StudioBankSpec studioSpec;
    studioSpec.Fsb5 = BuildFsb5(spec);
    const uint64_t around = studio ? BuildStudioBank(studioSpec).size() - 8 - 64 : 0;
    const uint64_t data = (uint64_t{0xFFFFFFF0} - around) / 32 * 32;
    spec.DataSectionSize = static_cast<uint32_t>(data);
    studioSpec.Fsb5 = BuildFsb5(spec);
    Bytes file = studio ? BuildStudioBank(studioSpec) : studioSpec.Fsb5;
    const uint64_t claimed = file.size() + data - 64;
    uint64_t offset = 0;
    if (studio) {
      offset = StudioBankSoundOffset(studioSpec);
      const size_t sndh = Find(file, "SNDH");
      const size_t snd = Find(file, "SND ");
      StoreLE32(&file[sndh + 16], static_cast<uint32_t>(claimed - offset));
      StoreLE32(&file[snd + 4], static_cast<uint32_t>(claimed - snd - 8));
      StoreLE32(&file[4], static_cast<uint32_t>(claimed - 8));
    }
    TZeroTailSource source(file, claimed);
    TBankModel model;
    ASSERT_TRUE(WalkBank(source, claimed, offset, model));
    ASSERT_TRUE(WhyNotWritable(model).empty()) << WhyNotWritable(model);
    // 64 bytes more for the first sample.
    model.SetNewData(0, std::make_shared<const std::vector<uint8_t>>(96, 7));
    TMemorySink sink;
    const TBankWriteResult r = studio ? WriteStudioBank(model, source, claimed, sink)
                                      : WriteBank(model, source, sink);
    EXPECT_FALSE(r.Written);
    EXPECT_NE(r.Reason.find("pass 32 bits"), std::string::npos) << r.Reason;
    EXPECT_TRUE(sink.Out.empty());
  }
}

// Readers take the first SNDH; a bank with two is not written at all.
TEST(WriteBounds, AStudioBankWithTwoSoundHeadersIsRefused) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 16, PatternBytes(32, 1))};
  const Bytes fsb5 = BuildFsb5(spec);
  ByteWriter w;
  w.Text("RIFF").U32(0).Text("FEV ");
  const size_t first = w.Size();
  w.Text("SNDH").U32(12).U32(0x00080003).U32(0).U32(static_cast<uint32_t>(fsb5.size()));
  const size_t second = w.Size();
  w.Text("SNDH").U32(12).U32(0x00080003).U32(0).U32(static_cast<uint32_t>(fsb5.size()));
  const size_t snd = w.Size();
  w.Text("SND ").U32(0).AlignTo(32);
  const size_t offset = w.Size();
  w.Append(fsb5);
  w.PatchU32(first + 12, static_cast<uint32_t>(offset));
  w.PatchU32(second + 12, static_cast<uint32_t>(offset));
  w.PatchU32(snd + 4, static_cast<uint32_t>(w.Size() - snd - 8));
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  TBytesSource source(w.Data);
  TBankModel model;
  ASSERT_TRUE(WalkBank(source, w.Data.size(), offset, model));
  TMemorySink sink;
  const TBankWriteResult r = WriteStudioBank(model, source, w.Data.size(), sink);
  EXPECT_FALSE(r.Written);
  EXPECT_NE(r.Reason.find("2 SNDH chunks"), std::string::npos) << r.Reason;
  EXPECT_TRUE(sink.Out.empty());
}

// New sound data of odd, even and aligned sizes in a real Studio bank: the FSB5 keeps its
// place on its 32-byte boundary and ends on one, as FMOD writes it, every chunk follows the one
// before (so the SND chunk stays even), the sizes agree with the file, every byte before the FSB5
// but the sizes is kept, and the bank reads back with the new bytes.
TEST(WriteBounds, StudioBanksStayValidWhateverTheNewSoundDataSize) {
  const std::string path = std::string(HARVANE_CORPUS) + "/fmod-gdextension/Dialogue_EN.bank";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << HARVANE_CORPUS;
  const Bytes file = ReadBytes(path);
  const TStudioBankSound sound = FindStudioBankSound(file, file.size());
  ASSERT_EQ(sound.Status, TStudioBankStatus::SoundData);
  for (const size_t size : {33u, 34u, 64u, 1001u}) {
    for (const size_t index : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes for sample " + std::to_string(index));
      TBytesSource source(file);
      TBankModel model;
      ASSERT_TRUE(WalkBank(source, file.size(), sound.Offset, model));
      ASSERT_LT(index, model.Samples.size());
      std::vector<uint8_t> data(size);
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
      model.SetNewData(index, std::make_shared<const std::vector<uint8_t>>(data));
      TMemorySink sink;
      const TBankWriteResult r = WriteStudioBank(model, source, file.size(), sink);
      ASSERT_TRUE(r.Written) << r.Reason;
      const Bytes& out = sink.Out;
      RiffChunks(out);
      const TStudioBankSound now = FindStudioBankSound(out, out.size());
      ASSERT_EQ(now.Status, TStudioBankStatus::SoundData);
      EXPECT_EQ(now.Offset, sound.Offset);
      EXPECT_EQ(now.Size % 32, 0u);
      EXPECT_EQ(now.Offset + now.Size, out.size());
      // Before the FSB5 only the four size fields differ: RIFF, SNDH's size and SND's size.
      size_t differing = 0;
      for (size_t i = 0; i < sound.Offset; i += 4)
        differing += std::memcmp(&file[i], &out[i], 4) != 0;
      EXPECT_LE(differing, 3u);
      TBytesSource again(out);
      TBankModel reread;
      ASSERT_TRUE(WalkBank(again, out.size(), now.Offset, reread));
      EXPECT_TRUE(reread.Diagnostics.empty());
      ASSERT_EQ(reread.Samples.size(), model.Samples.size());
      const TBankSample& s = reread.Samples[index];
      EXPECT_EQ(s.DataOffset % 32, (reread.DataStart) % 32);
      EXPECT_EQ(s.DataSize, (size + 31) / 32 * 32);
      EXPECT_TRUE(std::equal(data.begin(), data.end(),
                             out.begin() + static_cast<ptrdiff_t>(s.DataOffset)));
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(s.DataOffset + size),
                              out.begin() + static_cast<ptrdiff_t>(s.DataOffset + s.DataSize),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}
