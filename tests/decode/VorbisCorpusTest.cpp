// The Vorbis banks among the real banks FMOD's tools wrote (shared corpus): each sub-sound decodes
// to the rate, channels, length and loudness envelope that expected.json gives. Among them are the
// two whose setup headers come from FMOD's low-rate presets (mono 22050 and 8000 Hz). Skipped
// where the corpus folder is absent.
#include "tests/support/CorpusExpectations.h"
#include "tests/decode/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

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
    TDecodeError error = TDecodeError::None;
    const auto open = decodetest::OpenBank(ReadBytes(kCorpus + "/" + bank.RelativePath), error);
    ASSERT_TRUE(open) << DecodeErrorText(error);
    for (const TExpectedSubSound* s : vorbis) {
      SCOPED_TRACE("sub-sound " + std::to_string(s->Index));
      const auto stream = open->OpenStream(s->Index, error);
      ASSERT_TRUE(stream) << DecodeErrorText(error);
      const TSubSoundInfo& info = stream->Info();
      EXPECT_EQ(info.Rate, s->Rate);
      EXPECT_EQ(info.Channels, s->Channels);
      EXPECT_EQ(info.FrameCount, s->Frames);
      ASSERT_EQ(info.BitsPerSample, 16u);
      TDecodeError last = TDecodeError::OutOfMemory;
      const auto pcm = decodetest::Samples16(decodetest::ReadStream(*stream, 65536, &last));
      EXPECT_EQ(last, TDecodeError::None);
      EXPECT_EQ(pcm.size(), info.FrameCount * info.Channels);
      ExpectEnvelope(RmsPer4096Frames(pcm, info.Channels), s->RmsPer4096);
      ++checked;
    }
  }
  EXPECT_GE(checked, 7u);
}

}  // namespace
