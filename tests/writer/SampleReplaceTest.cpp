// Replacing one sample of a bank: the replacement comes back through the decoder as the signal it
// was (exactly for PCM, by signal-to-noise or loudness for the lossy codecs), the other samples'
// stored bytes are untouched, and the header fields follow the new data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "decode/Decode.h"
#include "encode/Encode.h"
#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"
#include "format/StudioBank.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/writer/ReplaceTestSupport.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

using writertest::TReplaced;

// A chord with a slow swell, 16-bit.
std::vector<int16_t> Signal(uint32_t channels, uint32_t rate, uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * channels);
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
    for (uint32_t c = 0; c < channels; ++c) {
      const double v = std::sin(2 * std::numbers::pi * (330.0 + 110 * c) * t) +
                       0.5 * std::sin(2 * std::numbers::pi * 495.0 * t);
      pcm[size_t{f} * channels + c] = static_cast<int16_t>(std::lround(7000 * swell * v));
    }
  }
  return pcm;
}

// The stored bytes of pcm in the given codec, made by the encoder itself, for fixtures.
TEncodedSample Stored(uint32_t codec, uint32_t channels, uint32_t rate, uint32_t frames,
                      uint32_t seed) {
  TPcmAudio pcm;
  pcm.Channels = channels;
  pcm.Rate = rate;
  for (uint32_t f = 0; f < frames * channels; ++f)
    pcm.Samples.push_back(0.3f * static_cast<float>(std::sin(0.01 * f * (seed + 1))));
  TEncodeTarget target;
  target.Codec = codec;
  target.Channels = channels;
  target.Rate = rate;
  if (codec == fsbcodec::Vorbis) target.VorbisQuality = 40;
  const TEncodeResult r = EncodeSamplePcm(pcm, std::nullopt, target);
  EXPECT_TRUE(r.Ok) << r.Reason;
  return r.Sample;
}

// The decoded 16-bit PCM of sub-sound index of bank.
std::vector<int16_t> DecodeSample(const Bytes& bank, size_t index, uint64_t offset,
                                  TSubSoundInfo& info) {
  TDecodeError error = TDecodeError::None;
  auto source = std::make_shared<TMemoryByteSource>(bank);
  auto opened = TSoundBank::Open(source, bank.size(), offset, error);
  EXPECT_TRUE(opened) << DecodeErrorText(error);
  if (!opened) return {};
  info = opened->SubSounds().at(index);
  auto stream = opened->OpenStream(index, error);
  EXPECT_TRUE(stream) << DecodeErrorText(error);
  if (!stream) return {};
  EXPECT_EQ(info.BitsPerSample, 16u);
  std::vector<uint8_t> bytes(info.FrameCount * info.Channels * 2);
  size_t produced = 0;
  EXPECT_EQ(stream->Read(bytes.data(), bytes.size(), produced), TDecodeError::None);
  std::vector<int16_t> pcm(produced / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const double w = want[i];
    signal += w * w;
    noise += (w - got[i]) * (w - got[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

double RmsDb(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (const int16_t s : pcm) sum += static_cast<double>(s) * s;
  return 10 * std::log10(sum / std::max<size_t>(pcm.size(), 1) + 1e-9);
}

// Walks bank at offset, replaces sample index with the file at path and writes the new bank;
// the new bank must be one the writer can write again.
TReplaced Replace(const Bytes& bank, uint64_t offset, size_t index, const std::string& path,
                  bool studio = false) {
  TReplaced r = writertest::ReplaceAndWrite(bank, offset, index, path, studio);
  if (r.Result.Ok) {
    EXPECT_EQ(WhyNotWritable(r.After), "");
  }
  return r;
}

void ExpectOthersUnchanged(const Bytes& oldBank, const Bytes& newBank, const TReplaced& r,
                           size_t replaced) {
  ASSERT_EQ(r.Before.Samples.size(), r.After.Samples.size());
  for (size_t i = 0; i < r.Before.Samples.size(); ++i) {
    if (i == replaced) continue;
    const TBankSample& a = r.Before.Samples[i];
    const TBankSample& b = r.After.Samples[i];
    // The data section of FSB5 sizes the last sample to its end; compare what was stored.
    const uint64_t n = std::min(a.DataSize, b.DataSize);
    EXPECT_EQ(Bytes(oldBank.begin() + a.DataOffset, oldBank.begin() + a.DataOffset + n),
              Bytes(newBank.begin() + b.DataOffset, newBank.begin() + b.DataOffset + n))
        << "sample " << i;
    EXPECT_EQ(a.FrameCount, b.FrameCount);
    EXPECT_EQ(r.Before.SampleName(i), r.After.SampleName(i));
  }
}

struct TCodecCase {
  const char* Name;
  uint32_t Codec;
  uint32_t Channels;
  double MinSnrDb;  // 0: lossy with a delay, compared by loudness; infinity: exact
};

}  // namespace

class ReplaceFsb5Codec : public testing::TestWithParam<TCodecCase> {};

// Three samples of the codec; the middle one is replaced by a signal of another rate and length
// (converted to the sample's rate), so the third moves.
TEST_P(ReplaceFsb5Codec, ReplacedSampleDecodesToTheSignalOthersKeepTheirBytes) {
  const TCodecCase& c = GetParam();
  constexpr uint32_t kRate = 44100;
  Fsb5BankSpec spec;
  spec.Codec = c.Codec;
  for (uint32_t i = 0; i < 3; ++i) {
    const TEncodedSample e = Stored(c.Codec, c.Channels, kRate, 3000 + 1000 * i, i);
    Fsb5SampleSpec s = Fsb5Sample("s" + std::to_string(i), static_cast<uint32_t>(e.FrameCount),
                                  e.Data);
    s.ChannelCode = c.Channels == 2 ? 1 : 0;
    if (c.Codec == fsbcodec::GcAdpcm) {
      s.Chunks.push_back({fsb5::kChunkDspCoefficients, e.DspCoefficients, {}});
    }
    if (c.Codec == fsbcodec::Vorbis) {
      Bytes crc(4);
      StoreLE32(crc.data(), e.VorbisSetupCrc);
      s.Chunks.push_back({fsb5::kChunkVorbis, crc, {}});
    }
    spec.Samples.push_back(s);
  }
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  const uint32_t frames = 11025;
  const std::vector<int16_t> signal = Signal(c.Channels, kRate, frames);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(signal, c.Channels, kRate));

  const TReplaced r = Replace(bank, 0, 1, dir.File("new.wav"));
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  ExpectOthersUnchanged(bank, r.NewBank, r, 1);
  TSubSoundInfo info;
  const std::vector<int16_t> decoded = DecodeSample(r.NewBank, 1, 0, info);
  EXPECT_EQ(info.Channels, c.Channels);
  EXPECT_EQ(info.Rate, kRate);
  EXPECT_EQ(r.After.Samples[1].DataOffset % 32, r.After.DataStart % 32);
  if (std::isinf(c.MinSnrDb)) {
    EXPECT_EQ(decoded, signal);
  } else if (c.MinSnrDb > 0) {
    ASSERT_EQ(info.FrameCount, frames);
    EXPECT_GE(SnrDb(signal, decoded), c.MinSnrDb);
  } else {
    EXPECT_GE(info.FrameCount, frames);
    EXPECT_NEAR(RmsDb(decoded), RmsDb(signal), 2.0);
  }
  // The third sample still decodes where it now lies.
  TSubSoundInfo third;
  const size_t thirdSamples = DecodeSample(r.NewBank, 2, 0, third).size();
  EXPECT_EQ(thirdSamples, third.FrameCount * c.Channels);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ReplaceFsb5Codec,
    testing::Values(TCodecCase{"Pcm16", fsbcodec::Pcm16, 2, INFINITY},
                    TCodecCase{"ImaAdpcm", fsbcodec::ImaAdpcm, 2, 20},
                    TCodecCase{"GcAdpcm", fsbcodec::GcAdpcm, 1, 30},
                    TCodecCase{"Fadpcm", fsbcodec::Fadpcm, 2, 30},
                    TCodecCase{"Vorbis", fsbcodec::Vorbis, 2, 0},
                    TCodecCase{"Mpeg", fsbcodec::Mpeg, 2, 0}),
    [](const testing::TestParamInfo<TCodecCase>& info) { return info.param.Name; });

// The loop: kept inside the new length, dropped with a note past it, set by a "smpl" chunk.
TEST(SampleReplace, LoopKeptDroppedOrTakenFromTheFile) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec s = Fsb5Sample("looped", 8000, PatternBytes(16000, 1));
  s.Chunks.push_back(LoopChunk(100, 7999));
  spec.Samples = {s, Fsb5Sample("next", 100, PatternBytes(200, 2))};
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  struct Case {
    uint32_t Frames;
    std::optional<std::pair<uint32_t, uint32_t>> Smpl;
    bool HasLoop;
    uint32_t Start, End;
    size_t Notes;
    const char* Planned;  // the plan's words for the loop
  };
  for (const Case& c :
       {Case{9000, std::nullopt, true, 100, 7999, 0, "Loop kept: 100 - 7999"},
        Case{4000, std::nullopt, false, 0, 0, 1, "Loop dropped: 100 - 7999 lies past the new length"},
        Case{4000, std::pair<uint32_t, uint32_t>{10, 3000}, true, 10, 3000, 0,
             "Loop moved from 100 - 7999 to the file's own 10 - 3000"}}) {
    SCOPED_TRACE(c.Frames);
    WriteBytes(dir.File("r.wav"), Pcm16Wave(Signal(1, 44100, c.Frames), 1, 44100, c.Smpl));
    // Planned without encoding, the replacement says what the encoding then does.
    {
      TMemoryByteSource source(bank);
      TBankModel model;
      ASSERT_TRUE(WalkBank(source, bank.size(), 0, model));
      const TReplacementPlan plan = PlanReplacement(model, source, 0, dir.File("r.wav"));
      ASSERT_TRUE(plan.Ok) << plan.Reason;
      EXPECT_EQ(plan.Frames, c.Frames);
      EXPECT_EQ(plan.HasLoop, c.HasLoop);
      if (c.HasLoop) {
        EXPECT_EQ(plan.LoopStart, c.Start);
        EXPECT_EQ(plan.LoopEnd, c.End);
      }
      EXPECT_NE(std::find(plan.Changes.begin(), plan.Changes.end(), c.Planned),
                plan.Changes.end());
    }
    const TReplaced r = Replace(bank, 0, 0, dir.File("r.wav"));
    ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
    EXPECT_EQ(r.Result.Notes.size(), c.Notes);
    const TBankSample& after = r.After.Samples[0];
    EXPECT_EQ(after.FrameCount, c.Frames);
    EXPECT_EQ(after.HasLoop, c.HasLoop);
    if (c.HasLoop) {
      EXPECT_EQ(after.LoopStart, c.Start);
      EXPECT_EQ(after.LoopEnd, c.End);
    }
  }
}

// The plan, made from the file's header, says what the encode then does: the same refusal, the
// same size verdict at and past each limit, the same length, channels, rate and loop.
TEST(SampleReplace, ThePlanSaysWhatTheEncodeDoes) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec looped = Fsb5Sample("looped", 8000, PatternBytes(16000, 1));
  looped.Chunks.push_back(LoopChunk(100, 7999));
  Fsb5SampleSpec low = Fsb5Sample("low", 100, PatternBytes(200, 2));
  low.Chunks = {FrequencyChunk(1000)};
  // 8 channels at 384000 Hz, 2^25 frames: 16 times that is past 256 MiB.
  Fsb5SampleSpec wide = Fsb5Sample("wide", 1u << 25, PatternBytes(64, 3));
  wide.ChannelCode = 3;
  wide.Chunks = {FrequencyChunk(384000)};
  Fsb5SampleSpec slow = Fsb5Sample("slow", 100, PatternBytes(200, 4));
  slow.Chunks = {FrequencyChunk(500)};
  spec.Samples = {looped, low, wide, slow};
  Fsb4BankSpec spec4;
  Fsb4SampleSpec pcm4 = Fsb4Sample("pcm", 500, PatternBytes(1000, 5));
  pcm4.Mode |= fsb4::kModeLoopNormal;
  pcm4.LoopStart = 10;
  pcm4.LoopEnd = 499;
  spec4.Samples = {pcm4};
  // MPEG puts its lead in front of the audio: the new length and a file's loop count it, and a
  // stored loop that ends inside it stays.
  Fsb5BankSpec specMpeg;
  specMpeg.Codec = fsbcodec::Mpeg;
  const TEncodedSample mp3 = Stored(fsbcodec::Mpeg, 1, 44100, 4000, 6);
  Fsb5SampleSpec mpeg = Fsb5Sample("mpeg", static_cast<uint32_t>(mp3.FrameCount), mp3.Data);
  mpeg.Chunks.push_back(LoopChunk(100, 4500));
  specMpeg.Samples = {mpeg};
  const Bytes fsb5Bank = BuildFsb5(spec);
  const Bytes fsb4Bank = BuildFsb4(spec4);
  const Bytes mpegBank = BuildFsb5(specMpeg);
  ScratchDir dir;
  using TLoop = std::optional<std::pair<uint32_t, uint32_t>>;
  struct TCase {
    const char* Label;
    const Bytes* Bank;
    size_t Index;
    uint32_t Channels, Rate, Frames;  // the replacement file
    TLoop Smpl;
    // The plan's answer: made, larger than allowed unforced, with a loop.
    bool Ok, TooLarge, HasLoop;
  };
  const TCase cases[] = {
      // 16 times the 16,000 bytes stored: 128,000 frames of mono 16-bit.
      {"at 16 times", &fsb5Bank, 0, 1, 44100, 128000, {}, true, false, true},
      {"past 16 times", &fsb5Bank, 0, 1, 44100, 128001, {}, true, true, true},
      {"at 16 times once mixed and resampled", &fsb5Bank, 0, 2, 22050, 64000, {}, true, false, true},
      {"past 16 times once mixed and resampled", &fsb5Bank, 0, 2, 22050, 64001, {}, true, true,
       true},
      {"past 256 MiB once spread and resampled", &fsb5Bank, 2, 1, 1000, 45000, {}, true, true,
       false},
      {"stored loop kept to its last frame", &fsb5Bank, 0, 1, 44100, 8000, {}, true, false, true},
      {"stored loop dropped a frame short", &fsb5Bank, 0, 1, 44100, 7999, {}, true, false, false},
      {"loop from the file", &fsb5Bank, 0, 1, 44100, 4000, TLoop{{10, 3000}}, true, false, true},
      {"loop from the file, resampled", &fsb5Bank, 0, 2, 22050, 2000, TLoop{{10, 1500}}, true,
       false, true},
      {"no loop either way, resampled", &fsb5Bank, 1, 2, 8000, 300, {}, true, false, false},
      {"shorter than one frame", &fsb5Bank, 1, 1, 48000, 1, {}, false, false, false},
      {"a rate no encoder writes", &fsb5Bank, 3, 1, 44100, 100, {}, false, false, false},
      {"FSB4 loop kept", &fsb4Bank, 0, 1, 44100, 600, {}, true, false, true},
      {"FSB4 loop dropped", &fsb4Bank, 0, 1, 44100, 333, {}, true, false, false},
      {"MPEG stored loop kept inside the lead", &mpegBank, 0, 1, 44100, 4000, {}, true, false,
       true},
      {"MPEG loop from the file", &mpegBank, 0, 1, 44100, 4000, TLoop{{10, 3000}}, true, false,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = dir.File("new.wav");
    WriteBytes(path, Pcm16Wave(Signal(c.Channels, c.Rate, c.Frames), c.Channels, c.Rate, c.Smpl));
    TMemoryByteSource source(*c.Bank);
    TBankModel model;
    ASSERT_TRUE(WalkBank(source, c.Bank->size(), 0, model));
    const TReplacementPlan plan = PlanReplacement(model, source, c.Index, path);
    EXPECT_EQ(plan.Ok, c.Ok) << plan.Reason;
    EXPECT_EQ(plan.TooLarge, c.TooLarge);
    EXPECT_EQ(plan.HasLoop, c.HasLoop);
    if (plan.Ok) {
      EXPECT_EQ(plan.SourceChannels, c.Channels);
      EXPECT_EQ(plan.SourceRate, c.Rate);
      EXPECT_EQ(plan.SourceFrames, c.Frames);
    }

    TBankSample sample;
    const TSampleReplaceResult r = EncodeReplacement(model, source, c.Index, path, sample);
    EXPECT_EQ(r.Ok, plan.Ok && !plan.TooLarge) << r.Reason;
    EXPECT_EQ(r.TooLarge, plan.TooLarge);
    if (!plan.Ok) {
      EXPECT_EQ(r.Reason, plan.Reason);
    }
    if (plan.TooLarge) {
      const std::string larger = "Much larger: " + std::to_string(r.NewBytes) + " bytes";
      EXPECT_TRUE(std::any_of(plan.Changes.begin(), plan.Changes.end(), [&](const std::string& t) {
        return t.starts_with(larger);
      })) << larger;
    }
    if (!r.Ok) continue;
    EXPECT_EQ(sample.FrameCount, plan.LeadingFrames + plan.Frames);
    EXPECT_EQ(sample.Channels, plan.Channels);
    EXPECT_EQ(sample.Frequency, plan.Rate);
    EXPECT_EQ(sample.HasLoop, plan.HasLoop);
    if (plan.HasLoop) {
      EXPECT_EQ(sample.LoopStart, plan.LoopStart);
      EXPECT_EQ(sample.LoopEnd, plan.LoopEnd);
    }
  }
}

// FSB4: the 80-byte header takes the new length, size and loop; a padded bank keeps the next
// sample on its 32-byte boundary; GC DSP coefficients after the 80 bytes are the new audio's;
// MPEG frames keep the bank's 4-byte padding.
TEST(SampleReplace, Fsb4HeadersFollowTheNewData) {
  Fsb4BankSpec spec;
  spec.GlobalFlags = fsb4::kGlobalMpegPadded4;
  Fsb4SampleSpec pcm = Fsb4Sample("pcm", 500, PatternBytes(1000, 1));
  pcm.Mode |= fsb4::kModeLoopNormal;
  pcm.LoopStart = 10;
  pcm.LoopEnd = 499;
  const TEncodedSample dsp = Stored(fsbcodec::GcAdpcm, 1, 22050, 2000, 3);
  Fsb4SampleSpec adpcm = Fsb4Sample("dsp", static_cast<uint32_t>(dsp.FrameCount), dsp.Data);
  adpcm.Mode = fsb4::kModeGcAdpcm | fsb4::kModeMono;
  adpcm.Frequency = 22050;
  adpcm.HeaderSize = 80 + fsb4::kDspCoefficientBytes;
  adpcm.Extra = dsp.DspCoefficients;
  const TEncodedSample mp3 = Stored(fsbcodec::Mpeg, 2, 44100, 5000, 4);
  Fsb4SampleSpec mpeg = Fsb4Sample("mpeg", static_cast<uint32_t>(mp3.FrameCount), mp3.Data);
  mpeg.Mode = fsb4::kModeMpeg | fsb4::kModeMpegLayer3 | fsb4::kModeStereo;
  mpeg.Channels = 2;
  spec.Samples = {pcm, adpcm, mpeg, Fsb4Sample("last", 30, PatternBytes(60, 3))};
  const Bytes bank = BuildFsb4(spec);
  ScratchDir dir;

  const std::vector<int16_t> shortPcm = Signal(1, 44100, 333);
  WriteBytes(dir.File("pcm.wav"), Pcm16Wave(shortPcm, 1, 44100));
  const TReplaced p = Replace(bank, 0, 0, dir.File("pcm.wav"));
  ASSERT_TRUE(p.Result.Ok) << p.Result.Reason;
  ExpectOthersUnchanged(bank, p.NewBank, p, 0);
  EXPECT_EQ(p.After.Samples[0].DataSize, 666u);
  EXPECT_FALSE(p.After.Samples[0].HasLoop);
  // The header's loop points now span the new length, and the model holds what the header does.
  EXPECT_EQ(LoadLE32(&p.After.Samples[0].FixedHeader[fsb4::kSampleLoopEnd]), 332u);
  EXPECT_EQ(p.After.Samples[0].LoopStart, 0u);
  EXPECT_EQ(p.After.Samples[0].LoopEnd, 332u);
  EXPECT_EQ((p.After.Samples[1].DataOffset - p.After.Offset) % 32, 0u);
  TSubSoundInfo info;
  EXPECT_EQ(DecodeSample(p.NewBank, 0, 0, info), shortPcm);

  const std::vector<int16_t> tone = Signal(1, 22050, 5000);
  WriteBytes(dir.File("dsp.wav"), Pcm16Wave(tone, 1, 22050));
  const TReplaced d = Replace(bank, 0, 1, dir.File("dsp.wav"));
  ASSERT_TRUE(d.Result.Ok) << d.Result.Reason;
  ExpectOthersUnchanged(bank, d.NewBank, d, 1);
  EXPECT_FALSE(std::ranges::equal(d.After.Samples[1].HeaderExtra(), d.Before.Samples[1].HeaderExtra()));
  EXPECT_GE(SnrDb(tone, DecodeSample(d.NewBank, 1, 0, info)), 30);

  WriteBytes(dir.File("mp3.wav"), Pcm16Wave(Signal(2, 44100, 20000), 2, 44100));
  const TReplaced m = Replace(bank, 0, 2, dir.File("mp3.wav"));
  ASSERT_TRUE(m.Result.Ok) << m.Result.Reason;
  ExpectOthersUnchanged(bank, m.NewBank, m, 2);
  EXPECT_EQ(m.After.Samples[2].DataSize % 4, 0u);
  EXPECT_EQ((m.After.Samples[3].DataOffset - m.After.Offset) % 32, 0u);
  const std::vector<int16_t> mpegPcm = DecodeSample(m.NewBank, 2, 0, info);
  EXPECT_GE(info.FrameCount, 20000u);
  EXPECT_NEAR(RmsDb(mpegPcm), RmsDb(Signal(2, 44100, 20000)), 2.0);
}

// A layer II sample is written again as layer II at its own rate, bitrate and channel mode, its
// frames padded as the bank pads them; the length covers the encoder's lead and the audio.
TEST(SampleReplace, MpegLayerTwoStaysLayerTwo) {
  const TPcmAudio original = PcmFrom16(Signal(2, 48000, 6000), 2, 48000);
  TEncodeTarget target;
  target.Codec = fsbcodec::Mpeg;
  target.Channels = 2;
  target.Rate = 48000;
  target.Mpeg = {2, 256, TMpegChannelMode::DualChannel, 4};
  const TEncodeResult stored = EncodeSamplePcm(original, std::nullopt, target);
  ASSERT_TRUE(stored.Ok) << stored.Reason;
  Fsb4BankSpec spec;
  spec.GlobalFlags = fsb4::kGlobalMpegPadded4;
  Fsb4SampleSpec mp2 = Fsb4Sample("mp2", static_cast<uint32_t>(stored.Sample.FrameCount),
                                  stored.Sample.Data);
  mp2.Mode = fsb4::kModeMpeg | fsb4::kModeMpegLayer2 | fsb4::kModeStereo;
  mp2.Channels = 2;
  mp2.Frequency = 48000;
  spec.Samples = {mp2, Fsb4Sample("last", 30, PatternBytes(60, 3))};
  const Bytes bank = BuildFsb4(spec);
  ScratchDir dir;
  const std::vector<int16_t> replacement = Signal(2, 44100, 20000);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(replacement, 2, 44100));

  const TReplaced r = Replace(bank, 0, 0, dir.File("new.wav"));
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  ExpectOthersUnchanged(bank, r.NewBank, r, 0);
  const TBankSample& after = r.After.Samples[0];
  EXPECT_EQ(after.DataSize % 4, 0u);
  const Bytes data(r.NewBank.begin() + static_cast<ptrdiff_t>(after.DataOffset),
                   r.NewBank.begin() + static_cast<ptrdiff_t>(after.DataOffset + after.DataSize));
  for (size_t at = 0; at < data.size();) {
    const auto header = DecodeMpegFrameHeader(data.data() + at);
    ASSERT_TRUE(header) << "at " << at;
    EXPECT_EQ(header->Layer, 2u);
    EXPECT_EQ(header->Bitrate, 256000u);
    EXPECT_EQ(header->SampleRate, 48000u);
    EXPECT_EQ(header->ChannelMode, static_cast<uint8_t>(TMpegChannelMode::DualChannel));
    at = (at + header->FrameSize + 3) / 4 * 4;
  }
  TSubSoundInfo info;
  const std::vector<int16_t> decoded = DecodeSample(r.NewBank, 0, 0, info);
  EXPECT_GT(info.FrameCount, 20000u * 48000 / 44100);
  EXPECT_LT(info.FrameCount, 20000u * 48000 / 44100 + 1000);
  EXPECT_NEAR(RmsDb(decoded), RmsDb(replacement), 1.0);
}

// A Studio .bank: the file around the FSB5 is kept, its sizes follow, and the bank reopens at the
// new FSB5 through "SNDH".
TEST(SampleReplace, StudioBankReopensAtItsNewSoundData) {
  Fsb5BankSpec fsb;
  fsb.Samples = {Fsb5Sample("a", 1000, PatternBytes(2000, 1)),
                 Fsb5Sample("b", 50, PatternBytes(100, 2))};
  StudioBankSpec spec;
  spec.Fsb5 = BuildFsb5(fsb);
  const Bytes file = BuildStudioBank(spec);
  const uint64_t offset = StudioBankSoundOffset(spec);
  ScratchDir dir;
  const std::vector<int16_t> tone = Signal(1, 44100, 4321);
  WriteBytes(dir.File("a.wav"), Pcm16Wave(tone, 1, 44100));
  const TReplaced r = Replace(file, offset, 0, dir.File("a.wav"), true);
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  const TStudioBankSound sound = FindStudioBankSound(r.NewBank, r.NewBank.size());
  ASSERT_EQ(sound.Status, TStudioBankStatus::SoundData);
  EXPECT_EQ(sound.Offset, offset);
  EXPECT_EQ(sound.Size, WrittenBankSize(r.After));
  EXPECT_EQ(LoadLE32(&r.NewBank[4]) + 8, r.NewBank.size());
  ExpectOthersUnchanged(file, r.NewBank, r, 0);
  TSubSoundInfo info;
  EXPECT_EQ(DecodeSample(r.NewBank, 0, offset, info), tone);
}

// A failed replacement says why and leaves the model as it was.
TEST(SampleReplace, FailureLeavesTheModelUnchanged) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("a", 10, PatternBytes(20, 1))};
  const Bytes bank = BuildFsb5(spec);
  ScratchDir dir;
  WriteBytes(dir.File("junk.wav"), PatternBytes(100, 9));
  TMemoryByteSource source(bank);
  TBankModel model;
  ASSERT_TRUE(WalkBank(source, bank.size(), 0, model));
  for (const std::string& path : {dir.File("missing.wav"), dir.File("junk.wav")}) {
    const TSampleReplaceResult r = ReplaceSample(model, source, 0, path);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Reason.empty());
    EXPECT_EQ(model.Samples[0].NewData, nullptr);
    EXPECT_EQ(model.Samples[0].FrameCount, 10u);
  }
}

// Vorbis whose own setup cannot be encoded: another sample's setup at that sample's rate (a
// higher rate before a lower one), said in a note; without one the sample is refused. Chunk 11
// holds the CRC alone.
TEST(SampleReplace, VorbisFallsBackToAnotherSetupOfTheBankElseRefuses) {
  Bytes unknown(4);
  StoreLE32(unknown.data(), 0x12345678);
  const TEncodedSample other = Stored(fsbcodec::Vorbis, 1, 48000, 4000, 1);
  Bytes otherCrc(4);
  StoreLE32(otherCrc.data(), other.VorbisSetupCrc);
  Fsb5SampleSpec lost = Fsb5Sample("lost", 4000, other.Data);
  lost.RateIndex = 5;  // 22050 Hz
  lost.Chunks = {{fsb5::kChunkVorbis, unknown, {}}};
  Fsb5SampleSpec known = Fsb5Sample("known", static_cast<uint32_t>(other.FrameCount), other.Data);
  known.RateIndex = 9;  // 48000 Hz
  known.Chunks = {{fsb5::kChunkVorbis, otherCrc, {}}};
  // A setup at a lower rate comes first in the bank, but would lose the top of the audio.
  const TEncodedSample low = Stored(fsbcodec::Vorbis, 1, 11025, 4000, 2);
  Bytes lowCrc(4);
  StoreLE32(lowCrc.data(), low.VorbisSetupCrc);
  Fsb5SampleSpec lower = Fsb5Sample("lower", static_cast<uint32_t>(low.FrameCount), low.Data);
  lower.RateIndex = 3;  // 11025 Hz
  lower.Chunks = {{fsb5::kChunkVorbis, lowCrc, {}}};
  ScratchDir dir;
  WriteBytes(dir.File("r.wav"), Pcm16Wave(Signal(1, 22050, 11025), 1, 22050));

  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vorbis;
  spec.Samples = {lost, lower, known};
  const TReplaced r = Replace(BuildFsb5(spec), 0, 0, dir.File("r.wav"));
  ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
  ASSERT_EQ(r.Result.Notes.size(), 1u);
  EXPECT_NE(r.Result.Notes[0].find("of \"known\", at 48000 Hz in place of 22050 Hz"),
            std::string::npos)
      << r.Result.Notes[0];
  const TBankSample& s = r.After.Samples[0];
  EXPECT_EQ(s.Frequency, 48000u);
  ASSERT_EQ(s.Chunks.size(), 1u);
  EXPECT_EQ(s.Chunks[0].Body.size(), 4u);
  EXPECT_EQ(LoadLE32(s.Chunks[0].Body.data()), other.VorbisSetupCrc);
  TSubSoundInfo info;
  DecodeSample(r.NewBank, 0, 0, info);
  EXPECT_EQ(info.Rate, 48000u);
  EXPECT_GE(info.FrameCount, 24000u);

  spec.Samples = {lost};
  const TReplaced refused = Replace(BuildFsb5(spec), 0, 0, dir.File("r.wav"));
  EXPECT_FALSE(refused.Result.Ok);
  EXPECT_NE(refused.Result.Reason.find("no Vorbis setup the game's player knows can carry the "
                                       "sample: no known encoder settings make the Vorbis setup "
                                       "header 0x12345678"),
            std::string::npos)
      << refused.Result.Reason;
}

// Several channels on the mono setup that uncoupled streams share, as a 5.1 sample or a layered
// one (two stereo layers and more) holds them: the replacement keeps that setup, the channel and
// layer fields, and decodes to every channel at its loudness.
TEST(SampleReplace, VorbisChannelsOfALayeredOrSurroundSampleKeepTheirSetup) {
  const TEncodedSample mono = Stored(fsbcodec::Vorbis, 1, 48000, 4000, 1);
  Bytes crc(4), layers(4);
  StoreLE32(crc.data(), mono.VorbisSetupCrc);
  StoreLE32(layers.data(), 3);
  struct Case {
    const char* Name;
    uint32_t ChannelCode;
    bool Layered;
  };
  ScratchDir dir;
  const std::vector<int16_t> source = Signal(6, 48000, 24000);
  WriteBytes(dir.File("r.wav"), Pcm16Wave(source, 6, 48000));
  for (const Case& c : {Case{"5.1", 2, false}, Case{"3 stereo layers", 1, true}}) {
    SCOPED_TRACE(c.Name);
    Fsb5SampleSpec sample = Fsb5Sample("surround", 4000, mono.Data);
    sample.RateIndex = 9;  // 48000 Hz
    sample.ChannelCode = c.ChannelCode;
    sample.Chunks = {{fsb5::kChunkVorbis, crc, {}}};
    if (c.Layered) sample.Chunks.push_back({fsb5::kChunkVorbisLayers, layers, {}});
    Fsb5BankSpec spec;
    spec.Codec = fsbcodec::Vorbis;
    spec.Samples = {sample};
    const TReplaced r = Replace(BuildFsb5(spec), 0, 0, dir.File("r.wav"));
    ASSERT_TRUE(r.Result.Ok) << r.Result.Reason;
    EXPECT_TRUE(r.Result.Notes.empty());
    const TBankSample& after = r.After.Samples[0];
    EXPECT_EQ(after.Channels, 6u);
    EXPECT_EQ(fsb5::DecodeSampleWord(after.SampleWord).ChannelCode, c.ChannelCode);
    ASSERT_EQ(after.Chunks.size(), c.Layered ? 2u : 1u);
    EXPECT_EQ(LoadLE32(after.Chunks[0].Body.data()), mono.VorbisSetupCrc);
    if (c.Layered) {
      EXPECT_EQ(LoadLE32(after.Chunks[1].Body.data()), 3u);
    }
    TSubSoundInfo info;
    const std::vector<int16_t> decoded = DecodeSample(r.NewBank, 0, 0, info);
    ASSERT_EQ(info.Channels, 6u);
    ASSERT_EQ(decoded.size(), source.size());
    for (uint32_t ch = 0; ch < 6; ++ch) {
      double want = 0, got = 0;
      for (size_t f = 0; f < 24000; ++f) {
        const double w = source[f * 6 + ch], g = decoded[f * 6 + ch];
        want += w * w;
        got += g * g;
      }
      EXPECT_NEAR(10 * std::log10(got / want), 0, 1.5) << "channel " << ch;
    }
  }
}
