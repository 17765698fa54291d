// Replacing VAG and Opus samples: what the writer puts in the bank is checked from the bank's own
// bytes by outside references (VAG by the PS-ADPCM formula, Opus by libopus), not by the decoding
// library; the chunks, flags and the other samples' bytes are as the bank needs them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "tests/support/CodecReferences.h"
#include "tests/support/ScratchDir.h"
#include "tests/writer/ReplaceTestSupport.h"

namespace {

std::vector<int16_t> Tone(uint32_t channels, uint32_t rate, uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * channels);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      pcm[size_t{f} * channels + c] = static_cast<int16_t>(std::lround(
          9000 * std::sin(2 * std::numbers::pi * (330.0 + 110 * c) * f / rate) +
          3000 * std::sin(2 * std::numbers::pi * 1234.0 * f / rate)));
  return pcm;
}

// Signal-to-noise ratio in dB of channel c of got against want, over want's frames.
double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, uint32_t channels,
             uint32_t c) {
  double signal = 0, noise = 0;
  for (size_t i = c; i < want.size() && i < got.size(); i += channels) {
    signal += double{1} * want[i] * want[i];
    noise += (double{1} * want[i] - got[i]) * (double{1} * want[i] - got[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

Bytes StoredBytes(const Bytes& bank, const TBankSample& s) {
  return Bytes(bank.begin() + static_cast<ptrdiff_t>(s.DataOffset),
               bank.begin() + static_cast<ptrdiff_t>(s.DataOffset + s.DataSize));
}

const TBankChunk* Chunk(const TBankSample& s, uint32_t type) {
  for (const TBankChunk& c : s.Chunks)
    if (c.Type == type) return &c;
  return nullptr;
}

struct TVagBank {
  const char* Label;
  bool Fsb5;
  bool Sequential;
};

class ReplaceVag : public testing::TestWithParam<TVagBank> {};

// A stereo VAG sample between two others, replaced by audio at another rate.
TEST_P(ReplaceVag, FormulaDecodesTheNewAudioOthersKeepTheirBytes) {
  const TVagBank& c = GetParam();
  constexpr uint32_t kRate = 22050;
  Bytes bank;
  if (c.Fsb5) {
    Fsb5BankSpec spec;
    spec.Codec = fsbcodec::Vag;
    spec.HeaderFlags = c.Sequential ? fsb5::kFlagChannelsSequential : 0;
    for (int i = 0; i < 3; ++i) {
      Fsb5SampleSpec s = Fsb5Sample("s" + std::to_string(i), 28 * 10, PatternBytes(320, i));
      s.RateIndex = 5;
      s.ChannelCode = 1;
      spec.Samples.push_back(s);
    }
    bank = BuildFsb5(spec);
  } else {
    Fsb4BankSpec spec;
    spec.GlobalFlags = c.Sequential ? fsb4::kGlobalNotInterleaved : 0;
    for (int i = 0; i < 3; ++i) {
      Fsb4SampleSpec s = Fsb4Sample("s" + std::to_string(i), 28 * 10, PatternBytes(320, i));
      s.Mode = fsb4::kModeVag | fsb4::kModeStereo;
      s.Channels = 2;
      s.Frequency = kRate;
      spec.Samples.push_back(s);
    }
    bank = BuildFsb4(spec);
  }
  ScratchDir dir;
  const std::vector<int16_t> tone = Tone(2, kRate, 5000);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(Tone(2, 44100, 10000), 2, 44100));
  // 5000 frames for 280: more than 16 times the stored sample, so forced.
  const writertest::TReplaced r =
      writertest::ReplaceAndWrite(bank, 0, 1, dir.File("new.wav"), false, TReplaceOptions{true});
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  for (size_t i : {size_t{0}, size_t{2}}) {
    const Bytes kept = StoredBytes(r.NewBank, r.After.Samples[i]);
    ASSERT_GE(kept.size(), 320u);
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + 320), PatternBytes(320, static_cast<uint8_t>(i)));
  }
  const TBankSample& s = r.After.Samples[1];
  EXPECT_EQ(s.Codec, fsbcodec::Vag);
  EXPECT_EQ(s.FrameCount, 5000u);
  EXPECT_GE(s.DataSize, (5000u + 27) / 28 * 32);
  const std::vector<int16_t> decoded =
      codecref::DecodeVag(StoredBytes(r.NewBank, s), 2, s.FrameCount, c.Sequential);
  // The resampled tone against the tone made at the sample's rate.
  EXPECT_GE(SnrDb(tone, decoded, 2, 0), 25);
  EXPECT_GE(SnrDb(tone, decoded, 2, 1), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, ReplaceVag,
    testing::Values(TVagBank{"Fsb5Interleaved", true, false}, TVagBank{"Fsb5Sequential", true, true},
                    TVagBank{"Fsb4Interleaved", false, false},
                    TVagBank{"Fsb4Sequential", false, true}),
    [](const testing::TestParamInfo<TVagBank>& info) { return info.param.Label; });

// An Opus sample between two others, replaced: the bank holds packets behind their sizes that
// libopus decodes, after the pre-skip of 312 frames, to the new audio in time; chunk 15 counts
// the packets' bytes; the declared length is the audio's.
TEST(ReplaceOpus, LibopusDecodesTheNewAudioFromTheBank) {
  constexpr uint32_t kRate = 48000;
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Opus;
  for (int i = 0; i < 3; ++i) {
    uint64_t bytes = 0;
    Fsb5SampleSpec s = Fsb5Sample("s" + std::to_string(i), 4800,
                                  codecref::EncodeOpus(Tone(2, kRate, 4800), 2, kRate, 64000,
                                                       &bytes));
    s.RateIndex = 9;
    s.ChannelCode = 1;
    Bytes body(4);
    StoreLE32(body.data(), static_cast<uint32_t>(bytes));
    s.Chunks = {{fsb5::kChunkOpusDataSize, body, {}}};
    spec.Samples.push_back(s);
  }
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  constexpr uint32_t kFrames = 24000 + 17;
  const std::vector<int16_t> tone = Tone(2, kRate, kFrames);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(tone, 2, kRate));
  const writertest::TReplaced r = writertest::ReplaceAndWrite(bank, 0, 1, dir.File("new.wav"));
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  EXPECT_EQ(StoredBytes(r.NewBank, r.After.Samples[2]), StoredBytes(bank, r.Before.Samples[2]));

  const TBankSample& s = r.After.Samples[1];
  EXPECT_EQ(s.FrameCount, kFrames);
  EXPECT_EQ(s.Frequency, kRate);
  EXPECT_EQ(s.Channels, 2u);
  const Bytes stored = StoredBytes(r.NewBank, s);
  uint64_t packetBytes = 0;
  for (size_t at = 0; at + 2 <= stored.size();) {
    const size_t n = stored[at] | (size_t{stored[at + 1]} << 8);
    if (n == 0) break;
    packetBytes += n;
    at += 2 + n;
  }
  const TBankChunk* chunk = Chunk(s, fsb5::kChunkOpusDataSize);
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->Body.size(), 4u);
  EXPECT_EQ(LoadLE32(chunk->Body.data()), packetBytes);
  // The old sample's bitrate is kept: about as many bytes per second as before.
  const TBankChunk* before = Chunk(r.Before.Samples[1], fsb5::kChunkOpusDataSize);
  const double oldRate = LoadLE32(before->Body.data()) * 8.0 * kRate / 4800;
  EXPECT_NEAR(packetBytes * 8.0 * kRate / kFrames / oldRate, 1.0, 0.2) << oldRate;

  bool whole = false;
  std::vector<int16_t> decoded = codecref::DecodeOpus(stored.data(), stored.size(), 2, kRate, &whole);
  ASSERT_TRUE(whole);
  ASSERT_GE(decoded.size(), size_t{312 + kFrames} * 2);
  decoded.erase(decoded.begin(), decoded.begin() + 312 * 2);
  decoded.resize(size_t{kFrames} * 2);
  EXPECT_GE(SnrDb(tone, decoded, 2, 0), 10);
  EXPECT_GE(SnrDb(tone, decoded, 2, 1), 10);
  // One frame early or late costs the 1234 Hz partial most of its match.
  std::vector<int16_t> late(decoded.begin() + 2, decoded.end());
  EXPECT_GT(SnrDb(tone, decoded, 2, 0), SnrDb(tone, late, 2, 0) + 3);
}

TEST(ReplaceOpus, RatesAndChannelsLibopusCannotCarryAreRefused) {
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Opus;
  Fsb5SampleSpec s = Fsb5Sample("cd", 4410, PatternBytes(400, 1));  // 44100 Hz
  spec.Samples = {s};
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  WriteBytes(dir.File("new.wav"), Pcm16Wave(Tone(1, 44100, 4410), 1, 44100));
  const writertest::TReplaced r = writertest::ReplaceAndWrite(bank, 0, 0, dir.File("new.wav"));
  EXPECT_FALSE(r.Result.Ok);
  EXPECT_EQ(r.Result.Reason,
            "Opus cannot be written at 44100 Hz (libopus encodes 8000, 12000, 16000, 24000 or "
            "48000 Hz)");
}

}  // namespace
