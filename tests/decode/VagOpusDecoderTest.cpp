// VAG against samples computed by hand and against the PS-ADPCM formula in every bank kind
// and channel layout; Opus against libopus used directly, after the pre-skip.
#include "tests/decode/DecodeTestSupport.h"
#include "tests/support/CodecReferences.h"

#include <gtest/gtest.h>

#include <random>

#include "format/FsbLayout.h"

using namespace decodetest;

namespace {

Bytes VagFrame(uint8_t head, uint8_t flags, std::vector<int> nibbles) {
  Bytes f(16, 0);
  f[0] = head;
  f[1] = flags;
  nibbles.resize(28, 0);
  for (size_t n = 0; n < 28; ++n)
    f[2 + n / 2] |= static_cast<uint8_t>((nibbles[n] & 0xF) << (n % 2 ? 4 : 0));
  return f;
}

// Decoded frames by the PS-ADPCM formula, worked out on paper:
//   A: filter 0, shift 0: each sample is nibble × 4096.
//   B: filter 1 (60/64), shift 4, from hist1 = 12288 (A's last):
//      (2 × 65536 + 4 × 60 × 12288) >> 8 = 12032; (240 × 12032) >> 8 = 11280;
//      (-65536 + 240 × 11280) >> 8 = 10319.
//   C: flags 7: silence whatever the nibbles.
//   D: filter 15 counts as 0, shift 15 as 9: 7 × 2^11 >> 8 = 56, -8 × 2^11 >> 8 = -64.
//   E: filter 4 from silence, nibbles 7: 28672, then (7 × 2^20 + 4 × 122 × 28672) >> 8 = 83328,
//      clamped to 32767; the history grows on unclamped.
//   F: filter 1, shift 12, nibbles 0: 0.9375 × hist1. From E's unclamped history it stays at
//      32767; from a clamped one it would fall to 30719.
TEST(VagDecoding, FramesGiveTheSamplesWorkedOutByHand) {
  std::vector<int> a(28, 0);
  a[0] = 1, a[1] = -1, a[2] = 7, a[3] = -8, a[27] = 3;
  Bytes data;
  for (const Bytes& f : {VagFrame(0x00, 0, a), VagFrame(0x14, 0, {2, 0, -1}),
                         VagFrame(0x4C, 7, std::vector<int>(28, 5)), VagFrame(0xFF, 2, {7, -8}),
                         VagFrame(0x40, 0, std::vector<int>(28, 7)), VagFrame(0x1C, 1, {})})
    data.insert(data.end(), f.begin(), f.end());
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vag;
  spec.Samples = {Fsb5Sample("vag", 6 * 28, data)};
  const TOpenBank bank(BuildFsb5(spec));
  ASSERT_EQ(bank.Count(), 1);
  EXPECT_TRUE(bank.Info(0).Decodable) << bank.Info(0).NotDecodableReason;
  EXPECT_EQ(bank.Info(0).CodecName, "VAG");
  const std::vector<int16_t> pcm = Samples16(bank.ReadAll(0, 1000));
  ASSERT_EQ(pcm.size(), 6u * 28);
  EXPECT_EQ(std::vector<int16_t>(pcm.begin(), pcm.begin() + 4),
            (std::vector<int16_t>{4096, -4096, 28672, -32768}));
  EXPECT_EQ(pcm[27], 12288);
  EXPECT_EQ(std::vector<int16_t>(pcm.begin() + 28, pcm.begin() + 31),
            (std::vector<int16_t>{12032, 11280, 10319}));
  EXPECT_EQ(std::vector<int16_t>(pcm.begin() + 56, pcm.begin() + 84), std::vector<int16_t>(28, 0));
  EXPECT_EQ(pcm[84], 56);
  EXPECT_EQ(pcm[85], -64);
  EXPECT_EQ(pcm[112], 28672);
  EXPECT_EQ(pcm[113], 32767);
  EXPECT_EQ(pcm[140], 32767);
}

struct TVagLayout {
  const char* Label;
  int Kind;  // 3, 4 or 5
  uint32_t Channels;
  bool Sequential;
};

// Random frames (every filter and shift byte, now and then a silent frame) decode as the formula
// says, in each bank kind, channel count and layout; the declared length ends mid-frame.
class VagLayouts : public testing::TestWithParam<TVagLayout> {};

TEST_P(VagLayouts, RandomFramesDecodeAsTheFormulaSays) {
  const TVagLayout& c = GetParam();
  constexpr uint32_t kFrames = 40 * 28 - 11;
  std::mt19937 random(c.Channels * 7 + c.Kind);
  Bytes data(40 * 16 * c.Channels);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(random());
    if (i % 16 == 1) data[i] = random() % 8 == 0 ? 7 : static_cast<uint8_t>(random() % 4);
  }
  Bytes bank;
  if (c.Kind == 5) {
    Fsb5BankSpec spec;
    spec.Codec = fsbcodec::Vag;
    spec.HeaderFlags = c.Sequential ? fsb5::kFlagChannelsSequential : 0;
    Fsb5SampleSpec s = Fsb5Sample("vag", kFrames, data);
    s.ChannelCode = c.Channels == 2 ? 1 : 0;
    spec.Samples = {s, Fsb5Sample("next", 28, Bytes(16 * c.Channels, 0))};
    if (c.Channels == 2) spec.Samples[1].ChannelCode = 1;
    bank = BuildFsb5(spec);
  } else {
    Fsb4BankSpec spec;
    spec.Version = c.Kind;
    spec.GlobalFlags = c.Sequential ? fsb4::kGlobalNotInterleaved : 0;
    Fsb4SampleSpec s = Fsb4Sample("vag", kFrames, data);
    s.Mode = fsb4::kModeVag | fsb4::kMode16Bits |
             (c.Channels == 2 ? fsb4::kModeStereo : fsb4::kModeMono);
    s.Channels = static_cast<uint16_t>(c.Channels);
    spec.Samples = {s};
    bank = BuildFsb4(spec);
  }
  const TOpenBank opened(bank);
  ASSERT_GE(opened.Count(), 1);
  ASSERT_TRUE(opened.Info(0).Decodable) << opened.Info(0).NotDecodableReason;
  EXPECT_EQ(opened.Info(0).Codec, fsbcodec::Vag);
  EXPECT_EQ(Samples16(opened.ReadAll(0, 4098)),
            codecref::DecodeVag(data, c.Channels, kFrames, c.Sequential));
}

INSTANTIATE_TEST_SUITE_P(
    Banks, VagLayouts,
    testing::Values(TVagLayout{"Fsb5Mono", 5, 1, false}, TVagLayout{"Fsb5Stereo", 5, 2, false},
                    TVagLayout{"Fsb5StereoSequential", 5, 2, true},
                    TVagLayout{"Fsb4Mono", 4, 1, false}, TVagLayout{"Fsb4Stereo", 4, 2, false},
                    TVagLayout{"Fsb4StereoSequential", 4, 2, true},
                    TVagLayout{"Fsb3Stereo", 3, 2, false}),
    [](const testing::TestParamInfo<TVagLayout>& info) { return info.param.Label; });

TEST(VagDecoding, DataCutShortIsDamage) {
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vag;
  spec.Samples = {Fsb5Sample("vag", 10 * 28, Bytes(5 * 16, 0))};
  const TOpenBank bank(BuildFsb5(spec));
  TDecodeError last = TDecodeError::None;
  EXPECT_EQ(bank.ReadAll(0, 1 << 16, &last).size(), 5u * 28 * 2);
  EXPECT_EQ(last, TDecodeError::DataDamaged);
}

// ---- Opus ----------------------------------------------------------------------------------

std::vector<int16_t> Chord(uint32_t channels, uint32_t rate, size_t frames) {
  std::vector<int16_t> pcm(frames * channels);
  const std::vector<float> tones = Tones(channels, rate, frames);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(tones[i] * 20000);
  return pcm;
}

Bytes Le32(uint32_t v) {
  ByteWriter w;
  w.U32(v);
  return w.Data;
}

struct TOpusCase {
  const char* Label;
  uint32_t Channels;
  uint32_t RateIndex;
  uint32_t Rate;
  uint32_t PreSkip;
};

class OpusStreams : public testing::TestWithParam<TOpusCase> {};

// Packets made by libopus, followed by zero padding: the decoder gives what libopus gives after
// the pre-skip, for exactly the declared length (silence where the packets end a little early).
TEST_P(OpusStreams, DecodeAsLibopusAfterThePreSkip) {
  const TOpusCase& c = GetParam();
  const uint32_t frames = c.Rate / 2 + 77;
  uint64_t packetBytes = 0;
  Bytes data = codecref::EncodeOpus(Chord(c.Channels, c.Rate, frames), static_cast<int>(c.Channels),
                                    static_cast<int>(c.Rate), 96000, &packetBytes);
  const size_t stored = data.size();
  data.resize(data.size() + 40, 0);
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Opus;
  Fsb5SampleSpec s = Fsb5Sample("opus", frames, data);
  s.RateIndex = c.RateIndex;
  s.ChannelCode = c.Channels == 2 ? 1 : 0;
  s.Chunks = {{fsb5::kChunkOpusDataSize, Le32(static_cast<uint32_t>(packetBytes)), {}}};
  spec.Samples = {s};
  const TOpenBank bank(BuildFsb5(spec));
  ASSERT_EQ(bank.Count(), 1);
  ASSERT_TRUE(bank.Info(0).Decodable) << bank.Info(0).NotDecodableReason;
  EXPECT_EQ(bank.Info(0).CodecName, "Opus");

  std::vector<int16_t> want = codecref::DecodeOpus(data.data(), stored,
                                                   static_cast<int>(c.Channels),
                                                   static_cast<int>(c.Rate));
  want.erase(want.begin(), want.begin() + c.PreSkip * c.Channels);
  want.resize(size_t{frames} * c.Channels, 0);
  TDecodeError last = TDecodeError::None;
  EXPECT_EQ(Samples16(bank.ReadAll(0, 3002, &last)), want);
  EXPECT_EQ(last, TDecodeError::None);
  // A restart gives the same again.
  EXPECT_EQ(Samples16(bank.ReadAll(0, 1 << 20)), want);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OpusStreams,
    testing::Values(TOpusCase{"Mono48k", 1, 9, 48000, 312}, TOpusCase{"Stereo48k", 2, 9, 48000, 312},
                    TOpusCase{"Mono24k", 1, 6, 24000, 156}),
    [](const testing::TestParamInfo<TOpusCase>& info) { return info.param.Label; });

TEST(OpusDecoding, LayoutsLibopusCannotTakeAreRefusedAndCutPacketsAreDamage) {
  const Bytes packets = codecref::EncodeOpus(Chord(1, 48000, 4800), 1, 48000, 64000);
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Opus;
  Fsb5SampleSpec three = Fsb5Sample("three", 4800, packets);
  three.RateIndex = 9;
  three.Chunks = {ChannelsChunk(3)};
  Fsb5SampleSpec cd = Fsb5Sample("cd", 4800, packets);  // rate index 8: 44100 Hz
  Fsb5SampleSpec cut = Fsb5Sample("cut", 4800, Bytes(packets.begin(), packets.end() - 30));
  cut.RateIndex = 9;
  spec.Samples = {three, cd, cut};
  const TOpenBank bank(BuildFsb5(spec));
  ASSERT_EQ(bank.Count(), 3);
  EXPECT_EQ(bank.Info(0).NotDecodableReason,
            "Opus sub-sounds of more than 2 channels are not decoded (none have been seen in "
            "banks)");
  EXPECT_EQ(bank.Info(1).NotDecodableReason,
            "Opus at 44100 Hz is not decoded (libopus decodes 8000, 12000, 16000, 24000 or "
            "48000 Hz)");
  ASSERT_TRUE(bank.Info(2).Decodable);
  TDecodeError last = TDecodeError::None;
  const size_t got = bank.ReadAll(2, 1 << 20, &last).size();
  EXPECT_EQ(last, TDecodeError::DataDamaged);
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 4800u * 2);
}

}  // namespace
