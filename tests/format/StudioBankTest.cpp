// Finding the sound data of FMOD Studio .bank files by their RIFF chunks.
#include "format/StudioBank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/BankWriter.h"
#include "tests/support/StudioBankWriter.h"

namespace {

TStudioBankSound Find(const Bytes& file) { return FindStudioBankSound(file, file.size()); }

void Patch(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

Bytes SmallFsb5() {
  Fsb5BankSpec spec;
  spec.Samples.push_back(Fsb5Sample("a", 16, PatternBytes(32, 1)));
  return BuildFsb5(spec);
}

}  // namespace

// SNDH inside the project list or at the top level, after a chunk with a pad byte: the FSB5 is
// found at its 32-byte aligned offset with its size.
TEST(StudioBank, FindsTheSoundDataThroughSndh) {
  for (bool nested : {true, false}) {
    StudioBankSpec spec;
    spec.Fsb5 = SmallFsb5();
    spec.NestSndhInList = nested;
    const Bytes file = BuildStudioBank(spec);
    const TStudioBankSound sound = Find(file);
    ASSERT_EQ(sound.Status, TStudioBankStatus::SoundData) << nested;
    EXPECT_EQ(sound.Offset, StudioBankSoundOffset(spec));
    EXPECT_EQ(sound.Offset % 32, 0u);
    EXPECT_EQ(sound.Size, spec.Fsb5.size());
    EXPECT_EQ(0, std::memcmp(file.data() + sound.Offset, "FSB5", 4));
  }
}

TEST(StudioBank, RealBankFromFmodStudio) {
  const std::filesystem::path path =
      std::filesystem::path(HARVANE_CORPUS) / "fmod-gdextension/Dialogue_EN.bank";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present";
  const Bytes file = ReadBytes(path.string());
  const TStudioBankSound sound = Find(file);
  ASSERT_EQ(sound.Status, TStudioBankStatus::SoundData);
  EXPECT_EQ(sound.Offset, 544u);
  EXPECT_EQ(sound.Size, 60544u);
  // Only the start is needed when SNDH lies in it.
  const std::span<const uint8_t> head(file.data(), 1024);
  EXPECT_EQ(FindStudioBankSound(head, file.size()).Offset, 544u);
}

TEST(StudioBank, EmptySndhMeansNoSoundData) {
  const Bytes file = BuildStudioBank(StudioBankSpec{});
  EXPECT_EQ(Find(file).Status, TStudioBankStatus::NoSoundData);
}

// Files that are not Studio banks, or whose chunks or sound data do not fit, are refused.
TEST(StudioBank, RefusesWhatDoesNotFit) {
  StudioBankSpec spec;
  spec.Fsb5 = SmallFsb5();
  const Bytes good = BuildStudioBank(spec);
  const size_t sndh = [&] {
    for (size_t i = 0; i + 4 <= good.size(); ++i) {
      if (std::memcmp(&good[i], "SNDH", 4) == 0) return i;
    }
    return size_t{0};
  }();
  ASSERT_GT(sndh, 0u);

  struct Case {
    const char* What;
    Bytes File;
    TStudioBankStatus Status;
  };
  std::vector<Case> cases;
  Bytes wave = good;
  std::memcpy(&wave[8], "WAVE", 4);
  cases.push_back({"another RIFF form", wave, TStudioBankStatus::NotStudioBank});
  cases.push_back({"a plain FSB5", SmallFsb5(), TStudioBankStatus::NotStudioBank});
  Bytes pastEnd = good;
  Patch(pastEnd, sndh + 16, static_cast<uint32_t>(good.size() - 16));
  cases.push_back({"sound data past the end", pastEnd, TStudioBankStatus::Damaged});
  Bytes intoHeader = good;
  Patch(intoHeader, sndh + 12, 0);
  cases.push_back({"sound data over the chunks", intoHeader, TStudioBankStatus::Damaged});
  Bytes hugeChunk = good;
  Patch(hugeChunk, 16, 0xFFFFFFF0u);
  cases.push_back({"a chunk larger than the file", hugeChunk, TStudioBankStatus::Damaged});
  Bytes noSndh = good;
  std::memcpy(&noSndh[sndh], "SNDX", 4);
  cases.push_back({"no SNDH", noSndh, TStudioBankStatus::NoSndh});
  // Lists nested deeper than any bank has.
  ByteWriter deep;
  deep.Text("RIFF").U32(4 + 12 * 40).Text("FEV ");
  for (int i = 0; i < 40; ++i) {
    deep.Text("LIST").U32(static_cast<uint32_t>(4 + 12 * (39 - i))).Text("PROJ");
  }
  cases.push_back({"lists nested 40 deep", deep.Data, TStudioBankStatus::Damaged});

  for (const Case& c : cases) EXPECT_EQ(Find(c.File).Status, c.Status) << c.What;

  // A head that ends before SNDH asks for more; every file cut short refuses the sound data.
  EXPECT_EQ(FindStudioBankSound(std::span<const uint8_t>(good.data(), sndh), good.size()).Status,
            TStudioBankStatus::Truncated);
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(Find(cut).Status, TStudioBankStatus::SoundData) << n;
  }
}
