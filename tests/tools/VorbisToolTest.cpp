// Vorbis sub-sounds through the two console tools: skaldrip extracts one of a built bank, brimwave
// decodes the real banks whose setups only FMOD's low-rate presets give (skipped where the corpus
// folder is absent). The decoding itself is tested in decode/.
#include "tests/support/CorpusExpectations.h"
#include "tests/support/TestEncoders.h"
#include "tests/tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kCorpus = HARVANE_CORPUS_DIR;

// A rising tone starting at a frequency of its own per channel, so swapped channels show.
std::vector<float> Tones(uint32_t channels, uint32_t rate, size_t frames) {
  std::vector<float> pcm(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate;
      pcm[f * channels + c] =
          static_cast<float>(0.4 * std::sin(2 * M_PI * ((300.0 + 170.0 * c) * t + 400.0 * t * t)));
    }
  }
  return pcm;
}

// Signal-to-noise ratio in dB of one decoded channel against its source.
double SnrDb(const std::vector<int16_t>& decoded, const std::vector<float>& source,
             uint32_t channels, uint32_t channel, size_t frames) {
  double signal = 0, noise = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double s = source[f * channels + channel] * 32768.0;
    const double d = decoded[f * channels + channel];
    signal += s * s;
    noise += (s - d) * (s - d);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

using Encoded = testencoders::VorbisEncoded;
using testencoders::PackVorbisPackets;

Encoded EncodeVorbis(uint32_t channels, uint32_t rate, int quality,
                     const std::vector<float>& pcm) {
  Encoded e = testencoders::EncodeVorbis(channels, rate, quality, pcm);
  EXPECT_FALSE(e.Packets.empty());
  return e;
}

}  // namespace

// skaldrip extracts a Vorbis sub-sound of a built FSB5 bank (CRC and seek table in chunk 11).
TEST(VorbisTools, SkaldripExtractsTheSubSound) {
  const auto source = Tones(2, 44100, 30000);
  const Encoded e = EncodeVorbis(2, 44100, 45, source);
  Fsb5BankSpec spec;
  spec.Codec = 15;
  Fsb5SampleSpec sample;
  sample.Name = "music";
  sample.SampleCount = 30000;
  sample.Data = PackVorbisPackets(e.Packets);
  sample.ChannelCode = 1;
  ByteWriter chunk;
  chunk.U32(e.SetupCrc).U32(0).U32(0).U32(16384).U32(static_cast<uint32_t>(sample.Data.size() / 2));
  sample.Chunks = {Fsb5Chunk{11, chunk.Data, std::nullopt}};
  spec.Samples = {sample};

  ScratchDir dir;
  WriteBytes(dir.File("bank.fsb"), BuildFsb5(spec));
  const toolstest::TRunResult run = toolstest::RunTool(SKALDRIP_BINARY, {"x", "bank.fsb"},
                                                       dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;

  const Bytes wav = ReadBytes(dir.File("bank.fsb.0.music.wav"));
  ASSERT_EQ(wav.size(), 44u + 30000 * 4);
  const auto pcm = toolstest::Samples16(Bytes(wav.begin() + 44, wav.end()));
  for (uint32_t ch = 0; ch < 2; ++ch) EXPECT_GT(SnrDb(pcm, source, 2, ch, 30000), 15.0);
}

// The two banks whose setups only the low-rate variants give, through brimwave.
TEST(VorbisTools, BrimwaveDecodesTheLowRateCorpusBanks) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::vector<TExpectedBank> expected = LoadCorpusExpectations(kCorpus);
  ASSERT_FALSE(expected.empty()) << "expected.json does not parse";
  for (const char* file : {"fmod5sharp/previously_unrecoverable_vorbis.fsb",
                           "fmod5sharp/vorbis_with_blockflag_exception.fsb"}) {
    SCOPED_TRACE(file);
    const auto bank = std::find_if(expected.begin(), expected.end(),
                                   [&](const TExpectedBank& b) { return b.RelativePath == file; });
    ASSERT_NE(bank, expected.end());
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

