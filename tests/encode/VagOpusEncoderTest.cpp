// The VAG encoder checked by the PS-ADPCM formula (not by the library's decoder) and the
// Opus encoder checked by libopus used directly: the audio comes back after the pre-skip, in
// time, in each channel layout; the frame flags and the packet layout are as banks hold them.
#include "tests/encode/EncodeTestSupport.h"
#include "tests/support/CodecReferences.h"

#include "format/FsbLayout.h"

#include <algorithm>

using namespace encodetest;

namespace {

struct TVagCase {
  const char* Label;
  uint32_t Channels;
  bool Sequential;
};

class VagEncoderLayouts : public testing::TestWithParam<TVagCase> {};

TEST_P(VagEncoderLayouts, FormulaDecodesTheAudioAtThirtyDecibels) {
  const TVagCase& c = GetParam();
  constexpr uint64_t kFrames = 22050 + 5;  // not a whole number of frames
  const std::vector<int16_t> pcm = PcmTo16(MusicLike(c.Channels, 22050, kFrames));
  TBytes data;
  std::string error;
  ASSERT_TRUE(EncodeVag(pcm, c.Channels, c.Sequential, std::nullopt, data, error)) << error;
  EXPECT_EQ(data.size(), (kFrames + 27) / 28 * 16 * c.Channels);
  const std::vector<int16_t> decoded = codecref::DecodeVag(data, c.Channels, kFrames, c.Sequential);
  for (uint32_t ch = 0; ch < c.Channels; ++ch) {
    EXPECT_GE(SnrDb(ChannelOf(pcm, c.Channels, ch, 0, kFrames),
                    ChannelOf(decoded, c.Channels, ch, 0, kFrames)),
              30.0)
        << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VagEncoderLayouts,
    testing::Values(TVagCase{"Mono", 1, false}, TVagCase{"Stereo", 2, false},
                    TVagCase{"StereoSequential", 2, true}, TVagCase{"SixChannels", 6, false}),
    [](const testing::TestParamInfo<TVagCase>& info) { return info.param.Label; });

// Loud full-scale steps and silence: the search must find the shifts at both ends of the range
// and keep clear of the clamp (a nearest-nibble coder with one fixed shift falls far short).
TEST(VagEncoder, FullScaleStepsAndSilenceComeBackClose) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < 28 * 40; ++i)
    pcm.push_back(static_cast<int16_t>((i / 28) % 3 == 0 ? 0 : ((i / 7) % 2 ? 32767 : -32768)));
  TBytes data;
  std::string error;
  ASSERT_TRUE(EncodeVag(pcm, 1, false, std::nullopt, data, error));
  EXPECT_GE(SnrDb(pcm, codecref::DecodeVag(data, 1, pcm.size(), false)), 20.0);
}

TEST(VagEncoder, FlagsMarkTheEndOrTheLoop) {
  const std::vector<int16_t> pcm = PcmTo16(MusicLike(2, 22050, 28 * 6 - 3));
  const auto flags = [&](std::optional<TAudioLoop> loop, bool sequential) {
    TBytes data;
    std::string error;
    EXPECT_TRUE(EncodeVag(pcm, 2, sequential, loop, data, error));
    std::vector<int> out;
    for (size_t at = 1; at < data.size(); at += 16) out.push_back(data[at]);
    return out;
  };
  EXPECT_EQ(flags(std::nullopt, false), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(flags(std::nullopt, true), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
  // Frames 1 to 3 loop (frames 30 to 100): start 6, inside 2, end 3.
  EXPECT_EQ(flags(TAudioLoop{30, 100}, false),
            (std::vector<int>{0, 0, 6, 6, 2, 2, 3, 3, 0, 0, 0, 0}));
  // A loop inside one frame: never 7, which would silence it.
  EXPECT_EQ(flags(TAudioLoop{60, 70}, true), (std::vector<int>{0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0}));
}

// ---- Opus --------------------------------------------------------------------------------------

struct TOpusCase {
  const char* Label;
  uint32_t Channels;
  uint32_t Rate;
};

class OpusEncoderLayouts : public testing::TestWithParam<TOpusCase> {};

// libopus's decoder, after the pre-skip, gives the audio in time (the best-matching lag is 0)
// and close to it; the packets are 20 ms each behind their u16 size.
TEST_P(OpusEncoderLayouts, LibopusDecodesTheAudioAfterThePreSkip) {
  const TOpusCase& c = GetParam();
  const uint64_t frames = c.Rate + 123;
  const TPcmAudio pcm = MusicLike(c.Channels, c.Rate, frames);
  TOpusEncoded e;
  std::string error;
  ASSERT_TRUE(EncodeOpus(pcm, 96000 * c.Channels, e, error)) << error;
  EXPECT_EQ(e.FrameCount, frames);

  uint64_t packets = 0, bytes = 0;
  for (size_t at = 0; at + 2 <= e.Data.size(); ++packets) {
    const size_t n = e.Data[at] | (size_t{e.Data[at + 1]} << 8);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(opus_packet_get_samples_per_frame(&e.Data[at + 2], static_cast<opus_int32>(c.Rate)) *
                  opus_packet_get_nb_frames(&e.Data[at + 2], static_cast<opus_int32>(n)),
              static_cast<int>(c.Rate / 50));
    bytes += n;
    at += 2 + n;
  }
  EXPECT_EQ(bytes, e.PacketBytes);
  EXPECT_EQ(e.Data.size(), bytes + 2 * packets);

  bool whole = false;
  std::vector<int16_t> decoded = codecref::DecodeOpus(
      e.Data.data(), e.Data.size(), static_cast<int>(c.Channels), static_cast<int>(c.Rate), &whole);
  ASSERT_TRUE(whole);
  const size_t preSkip = size_t{312} * c.Rate / 48000;
  ASSERT_GE(decoded.size(), (preSkip + frames) * c.Channels);
  const std::vector<int16_t> want = PcmTo16(pcm);
  for (uint32_t ch = 0; ch < c.Channels; ++ch) {
    const std::vector<int16_t> a = ChannelOf(want, c.Channels, ch, 0, frames);
    std::vector<int16_t> b = ChannelOf(decoded, c.Channels, ch, preSkip, frames + 2 * preSkip);
    // The lag (decoded behind the audio) that matches best.
    int bestLag = 0;
    double best = -1e300;
    for (int lag = -40; lag <= 40; ++lag) {
      double sum = 0;
      for (size_t f = 100; f + 100 < a.size(); ++f)
        sum += static_cast<double>(a[f]) * b[static_cast<size_t>(static_cast<int>(f) + lag)];
      if (sum > best) best = sum, bestLag = lag;
    }
    EXPECT_EQ(bestLag, 0) << "channel " << ch;
    b.resize(a.size());
    EXPECT_GE(SnrDb(a, b), 12.0) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OpusEncoderLayouts,
    testing::Values(TOpusCase{"Mono48k", 1, 48000}, TOpusCase{"Stereo48k", 2, 48000},
                    TOpusCase{"Mono16k", 1, 16000}),
    [](const testing::TestParamInfo<TOpusCase>& info) { return info.param.Label; });

TEST(OpusEncoder, RefusesWhatLibopusCannotCarry) {
  TOpusEncoded e;
  std::string error;
  EXPECT_FALSE(EncodeOpus(MusicLike(3, 48000, 4800), 128000, e, error));
  EXPECT_EQ(error, "Opus cannot be written for 3 channels");
  EXPECT_FALSE(EncodeOpus(MusicLike(1, 44100, 4410), 128000, e, error));
  EXPECT_EQ(error,
            "Opus cannot be written at 44100 Hz (libopus encodes 8000, 12000, 16000, 24000 or "
            "48000 Hz)");
}

}  // namespace
