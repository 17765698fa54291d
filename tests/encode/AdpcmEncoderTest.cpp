// The ADPCM encoders against the decoders: IMA ADPCM at least as good as the standard IMA
// encoder, GC DSP ADPCM and FADPCM at 30 dB or better on music-like audio, in each channel layout.
#include "tests/encode/EncodeTestSupport.h"

#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "format/ImaAdpcmTables.h"

#include <algorithm>
#include <array>

using namespace encodetest;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint64_t kFrames = 44111;  // 1 s and a little, not a whole number of blocks of any codec

// ---- IMA ADPCM ---------------------------------------------------------------------------------

// The plain standard IMA encoder in the bank's block layout: each block's header holds the exact
// sample and the index carried on from the block before; each nibble by the usual rule.
TBytes StandardIma(const std::vector<int16_t>& samples, uint32_t channels) {
  const size_t frames = samples.size() / channels;
  const size_t blocks = (frames + 63) / 64;
  TBytes out(blocks * 36 * channels, 0);
  std::vector<int> index(channels, 0);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = out.data() + b * 36 * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      const auto at = [&](size_t i) {
        return int{samples[std::min(b * 64 + i, frames - 1) * channels + c]};
      };
      int predictor = at(0);
      block[4 * c] = static_cast<uint8_t>(predictor & 0xFF);
      block[4 * c + 1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
      block[4 * c + 2] = static_cast<uint8_t>(index[c]);
      for (size_t n = 0; n < 63; ++n) {
        const int step = imaadpcm::kStepTable[static_cast<size_t>(index[c])];
        int diff = at(n + 1) - predictor;
        int code = 0;
        if (diff < 0) code = 8, diff = -diff;
        if (diff >= step) code |= 4, diff -= step;
        if (diff >= step / 2) code |= 2, diff -= step / 2;
        if (diff >= step / 4) code |= 1;
        int delta = step >> 3;
        if (code & 1) delta += step >> 2;
        if (code & 2) delta += step >> 1;
        if (code & 4) delta += step;
        predictor = std::clamp(code & 8 ? predictor - delta : predictor + delta, -32768, 32767);
        index[c] = std::clamp(index[c] + imaadpcm::kIndexTable[code & 7], 0, 88);
        const size_t byte = n / 2;
        block[4 * channels + (byte / 4) * 4 * channels + 4 * c + byte % 4] |=
            static_cast<uint8_t>(n & 1 ? code << 4 : code);
      }
    }
  }
  return out;
}

TEST(ImaAdpcmEncoder, BeatsTheStandardEncoderInMonoAndStereo) {
  for (const uint32_t channels : {1u, 2u}) {
    for (const double level : {0.5, 0.05}) {
      SCOPED_TRACE(testing::Message() << channels << " channel(s), level " << level);
      // Half a second: the beam search is the slowest of the encoders.
      const uint64_t frames = kFrames / 2;
      const auto pcm = PcmTo16(MusicLike(channels, kRate, frames, level));
      TBytes data;
      std::string error;
      ASSERT_TRUE(EncodeImaAdpcm(pcm, channels, data, error)) << error;
      ASSERT_EQ(data.size(), (frames + 63) / 64 * 36 * channels);
      const TSubSound sound = Sound(fsbcodec::ImaAdpcm, channels, kRate, frames);
      const auto ours = Decode(sound, data);
      const auto standard = Decode(sound, StandardIma(pcm, channels));
      const double oursDb = SnrDb(pcm, ours), standardDb = SnrDb(pcm, standard);
      EXPECT_GE(oursDb, standardDb + 1.0) << "ours " << oursDb << " dB, standard " << standardDb;
      // Every block starts on the exact sample its header holds.
      for (uint64_t f = 0; f < frames; f += 64)
        for (uint32_t c = 0; c < channels; ++c) EXPECT_EQ(ours[f * channels + c], pcm[f * channels + c]);
    }
  }
}

TEST(ImaAdpcmEncoder, RefusesMoreThanTwoChannels) {
  TBytes data;
  std::string error;
  EXPECT_FALSE(EncodeImaAdpcm(std::vector<int16_t>(6 * 100), 6, data, error));
  EXPECT_NE(error.find("1 or 2 channels"), std::string::npos) << error;
}

// ---- GC DSP ADPCM ------------------------------------------------------------------------------

TEST(DspAdpcmEncoder, ReachesThirtyDecibelsInEveryChannelLayout) {
  struct TCase {
    uint32_t Channels;
    bool Sequential;
  };
  for (const TCase c : {TCase{1, false}, TCase{2, false}, TCase{2, true}, TCase{3, false}}) {
    SCOPED_TRACE(testing::Message() << c.Channels << " channel(s), sequential " << c.Sequential);
    const auto pcm = PcmTo16(MusicLike(c.Channels, kRate, kFrames));
    TDspEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeDspAdpcm(pcm, c.Channels, c.Sequential, std::nullopt, encoded, error)) << error;
    ASSERT_EQ(encoded.Data.size(), (kFrames + 13) / 14 * 8 * c.Channels);
    ASSERT_EQ(encoded.CoefficientBlocks.size(), 0x2Eu * c.Channels);
    TSubSound sound = Sound(fsbcodec::GcAdpcm, c.Channels, kRate, kFrames);
    sound.ChannelsSequential = c.Sequential;
    sound.DspCoefficients = encoded.CoefficientBlocks;
    const auto decoded = Decode(sound, encoded.Data);
    EXPECT_GE(SnrDb(pcm, decoded), 30.0);
    // Each channel on its own: a mix-up of channels would show in one of them.
    for (uint32_t ch = 0; ch < c.Channels; ++ch) {
      EXPECT_GE(SnrDb(ChannelOf(pcm, c.Channels, ch, 0, kFrames),
                      ChannelOf(decoded, c.Channels, ch, 0, kFrames)),
                30.0)
          << "channel " << ch;
    }
  }
}

TEST(DspAdpcmEncoder, CoefficientBlockHoldsTheStartAndLoopState) {
  const auto pcm = PcmTo16(MusicLike(1, kRate, 4000));
  for (const uint64_t loopStart : {uint64_t{0}, uint64_t{1}, uint64_t{14 * 100}, uint64_t{14 * 100 + 5}}) {
    SCOPED_TRACE(loopStart);
    TDspEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeDspAdpcm(pcm, 1, false, loopStart, encoded, error)) << error;
    const uint8_t* block = encoded.CoefficientBlocks.data();
    const auto be16 = [&](size_t at) { return static_cast<int16_t>(LoadBE16(block + at)); };
    EXPECT_EQ(be16(32), 0);                            // gain
    EXPECT_EQ(be16(34), encoded.Data[0]);              // the first frame's predictor/scale
    EXPECT_EQ(be16(36), 0);                            // history before the first sample
    EXPECT_EQ(be16(38), 0);
    EXPECT_EQ(be16(40), encoded.Data[loopStart / 14 * 8]);  // the loop frame's predictor/scale
    TSubSound sound = Sound(fsbcodec::GcAdpcm, 1, kRate, 4000);
    sound.DspCoefficients = encoded.CoefficientBlocks;
    const auto decoded = Decode(sound, encoded.Data);
    const auto before = [&](uint64_t back) {
      return loopStart >= back ? decoded[loopStart - back] : int16_t{0};
    };
    EXPECT_EQ(be16(42), before(1));  // the two decoded samples before the loop start
    EXPECT_EQ(be16(44), before(2));
  }
}

TEST(DspAdpcmEncoder, CoefficientsFitTheAudio) {
  // A pure tone is predicted exactly by x[n] = 2 cos(w) x[n-1] - x[n-2]; the fit must find a
  // pair close to that.
  std::vector<int16_t> tone(14 * 200);
  const double w = 2 * std::numbers::pi * 1000 / 44100;
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<int16_t>(std::lrint(20000 * std::sin(w * n)));
  const TDspCoefficients c = ComputeDspCoefficients(tone.data(), tone.size(), 1);
  bool found = false;
  for (size_t p = 0; p < 8; ++p)
    found |= std::abs(c[2 * p] - 2 * std::cos(w) * 2048) < 8 && std::abs(c[2 * p + 1] + 2048) < 8;
  EXPECT_TRUE(found);
  // Silence gives usable (zero) coefficients rather than NaN garbage.
  const TDspCoefficients silent = ComputeDspCoefficients(std::vector<int16_t>(100).data(), 100, 1);
  for (int16_t v : silent) EXPECT_EQ(v, 0);
}

// ---- FADPCM ------------------------------------------------------------------------------------

TEST(FadpcmEncoder, ReachesThirtyDecibelsAndCarriesTheHistory) {
  for (const uint32_t channels : {1u, 2u, 6u}) {
    SCOPED_TRACE(testing::Message() << channels << " channel(s)");
    const auto pcm = PcmTo16(MusicLike(channels, kRate, kFrames));
    TBytes data;
    std::string error;
    ASSERT_TRUE(EncodeFadpcm(pcm, channels, data, error)) << error;
    ASSERT_EQ(data.size(), (kFrames + 255) / 256 * 0x8C * channels);
    const auto decoded = Decode(Sound(fsbcodec::Fadpcm, channels, kRate, kFrames), data);
    EXPECT_GE(SnrDb(pcm, decoded), 30.0);
    // Each frame's header history is the decoder's last two samples of the frame before.
    for (uint64_t frame = 1; frame < 5; ++frame) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* header = data.data() + (frame * channels + c) * 0x8C;
        const uint64_t last = frame * 256 - 1;
        EXPECT_EQ(static_cast<int16_t>(LoadLE16(header + 8)), decoded[last * channels + c]);
        EXPECT_EQ(static_cast<int16_t>(LoadLE16(header + 10)), decoded[(last - 1) * channels + c]);
      }
    }
  }
}

}  // namespace
