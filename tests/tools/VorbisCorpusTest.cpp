// The Vorbis banks among the real banks FMOD's tools wrote (shared corpus): each sub-sound decodes
// to the rate, channels, length and loudness envelope that expected.json gives. Among them are the
// two whose setup headers come from FMOD's low-rate presets (mono 22050 and 8000 Hz), also decoded
// end to end by brimwave. Skipped where the corpus folder is absent.
#include "tests/support/CorpusExpectations.h"
#include "tests/tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolstest::TOpenBank;

const std::string kCorpus = HARVANE_CORPUS_DIR;

class VorbisCorpus : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    expected_ = LoadCorpusExpectations(kCorpus);
    ASSERT_FALSE(expected_.empty()) << "expected.json does not parse";
  }
  std::vector<TExpectedBank> expected_;
};

TEST_F(VorbisCorpus, EveryVorbisSubSoundMatchesTheReference) {
  size_t checked = 0;
  for (const TExpectedBank& bank : expected_) {
    std::vector<const TExpectedSubSound*> vorbis;
    for (const TExpectedSubSound& s : bank.SubSounds)
      if (s.Codec == "Vorbis") vorbis.push_back(&s);
    if (vorbis.empty()) continue;
    SCOPED_TRACE(bank.RelativePath);
    TOpenBank open(ReadBytes(kCorpus + "/" + bank.RelativePath),
                   std::filesystem::path(bank.RelativePath).filename().string());
    ASSERT_EQ(open.Result, FMOD_OK);
    for (const TExpectedSubSound* s : vorbis) {
      SCOPED_TRACE("sub-sound " + std::to_string(s->Index));
      FMOD::Sound* sub = open.Sub(s->Index);
      ASSERT_NE(sub, nullptr);
      float rate = 0;
      int channels = 0, bits = 0;
      unsigned frames = 0;
      sub->getDefaults(&rate, nullptr, nullptr, nullptr);
      sub->getFormat(nullptr, nullptr, &channels, &bits);
      sub->getLength(&frames, FMOD_TIMEUNIT_PCM);
      EXPECT_EQ(rate, s->Rate);
      EXPECT_EQ(static_cast<uint32_t>(channels), s->Channels);
      EXPECT_EQ(frames, s->Frames);
      ASSERT_EQ(bits, 16);
      FMOD_RESULT last = FMOD_OK;
      const auto pcm = toolstest::Samples16(toolstest::ReadAll(sub, 65536, &last));
      EXPECT_EQ(pcm.size(), size_t{frames} * static_cast<unsigned>(channels));
      ExpectEnvelope(RmsPer4096Frames(pcm, static_cast<uint32_t>(channels)), s->RmsPer4096);
      ++checked;
    }
  }
  EXPECT_GE(checked, 7u);
}

// The two banks whose setups only the low-rate variants give, through brimwave.
TEST_F(VorbisCorpus, BrimwaveDecodesTheLowRateBanks) {
  for (const char* file : {"fmod5sharp/previously_unrecoverable_vorbis.fsb",
                           "fmod5sharp/vorbis_with_blockflag_exception.fsb"}) {
    SCOPED_TRACE(file);
    const auto bank = std::find_if(expected_.begin(), expected_.end(),
                                   [&](const TExpectedBank& b) { return b.RelativePath == file; });
    ASSERT_NE(bank, expected_.end());
    const TExpectedSubSound& s = bank->SubSounds.at(0);
    ScratchDir dir;
    WriteBytes(dir.File("bank.fsb"), ReadBytes(kCorpus + "/" + file));
    const toolstest::TRunResult run = toolstest::RunTool(BRIMWAVE_BINARY, {"bank.fsb"}, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const Bytes wav = ReadBytes(dir.File("bank_0.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(toolstest::U32At(wav, 24), s.Rate);
    EXPECT_EQ(toolstest::U16At(wav, 22), s.Channels);
    const auto pcm = toolstest::Samples16(Bytes(wav.begin() + 44, wav.end()));
    EXPECT_EQ(pcm.size(), s.Frames * s.Channels);
    ExpectEnvelope(RmsPer4096Frames(pcm, s.Channels), s.RmsPer4096);
  }
}

}  // namespace
