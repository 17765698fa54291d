// The encoding interface: a file (or PCM) of any channels and rate becomes a sample of the target's
// codec, channels and rate, with its loop and extras; what cannot be done comes back as a reason.
#include "encode/Encode.h"

#include "decode/Decode.h"
#include "decode/setups/VorbisSetupIndex.h"
#include "format/CodecTable.h"
#include "format/FsbLayout.h"
#include "tests/encode/EncodeTestSupport.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <cmath>
#include <cstring>

using namespace encodetest;

namespace {

// A stereo WAV at 22050 Hz: a 1000 Hz tone left, silence right, with a smpl loop.
Bytes ToneWav(uint32_t frames, uint32_t loopStart, uint32_t loopEnd) {
  ByteWriter b;
  b.Text("RIFF").U32(0).Text("WAVEfmt ").U32(16);
  b.U16(1).U16(2).U32(22050).U32(22050 * 4).U16(4).U16(16);
  b.Text("data").U32(frames * 4);
  for (uint32_t i = 0; i < frames; ++i)
    b.U16(static_cast<uint16_t>(std::lrint(16000 * std::sin(2 * std::numbers::pi * 1000 * i / 22050.0)))).U16(0);
  b.Text("smpl").U32(60).U32(0).U32(0).U32(45351).U32(60).U32(0).U32(0).U32(0).U32(1).U32(0);
  b.U32(0).U32(0).U32(loopStart).U32(loopEnd).U32(0).U32(0);
  b.PatchU32(4, static_cast<uint32_t>(b.Size() - 8));
  return b.Data;
}

TEST(Encode, FileIsConvertedToTheTargetChannelsRateAndLoop) {
  ScratchDir dir;
  const std::string path = dir.File("tone.wav");
  WriteBytes(path, ToneWav(22050, 1000, 2999));
  TEncodeTarget target;
  target.Codec = fsbcodec::Pcm16;
  target.Channels = 1;
  target.Rate = 44100;
  const TEncodeResult r = EncodeSampleFile(path, target);
  ASSERT_TRUE(r.Ok) << r.Reason;
  EXPECT_EQ(r.Sample.FrameCount, 44100u);
  EXPECT_EQ(r.Sample.Data.size(), 44100u * 2);
  EXPECT_EQ(r.Sample.SourceChannels, 2u);
  EXPECT_EQ(r.Sample.SourceRate, 22050u);
  EXPECT_EQ(r.Sample.SourceFrames, 22050u);
  EXPECT_NE(r.Sample.SourceFormat.find("WAV"), std::string::npos);
  ASSERT_TRUE(r.Sample.Loop.has_value());
  EXPECT_EQ(r.Sample.Loop->Start, 2000u);
  EXPECT_EQ(r.Sample.Loop->End, 5999u);
  // The mono mix is half the tone, at the same pitch, away from the edges.
  const auto decoded = Decode(Sound(fsbcodec::Pcm16, 1, 44100, 44100), r.Sample.Data);
  std::vector<int16_t> want, got;
  for (uint32_t i = 1000; i < 43000; ++i) {
    want.push_back(static_cast<int16_t>(std::lrint(8000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0))));
    got.push_back(decoded[i]);
  }
  EXPECT_GE(SnrDb(want, got), 40.0);
}

TEST(Encode, ChannelsAreMixedDownOrRepeated) {
  // One frame; channel c of the source holds c + 1 (in 1/16 of full scale).
  const auto frame = [](uint32_t channels) {
    TPcmAudio pcm{channels, 8000, {}};
    for (uint32_t c = 0; c < channels; ++c) pcm.Samples.push_back((c + 1) / 16.0f);
    return pcm;
  };
  struct TCase {
    uint32_t From, To;
    std::vector<float> Expected;  // in 1/16
  };
  const TCase cases[] = {
      {1, 2, {1, 1}},                 // mono to both sides
      {2, 1, {1.5f}},                 // the mean of all
      {6, 1, {3.5f}},
      {2, 3, {1, 2, 1}},              // more: the source's channels in turn
      {6, 2, {3, 4}},                 // fewer: channels 1 3 5 and 2 4 6
      {3, 2, {2, 2}},                 // 1 and 3 on the left, 2 on the right
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.From << " to " << c.To);
    const TPcmAudio out = ConvertChannels(frame(c.From), c.To);
    EXPECT_EQ(out.Channels, c.To);
    ASSERT_EQ(out.Samples.size(), c.Expected.size());
    for (size_t i = 0; i < c.Expected.size(); ++i) EXPECT_FLOAT_EQ(out.Samples[i] * 16, c.Expected[i]);
  }
}

TEST(Encode, EveryCodecGivesItsLengthAndExtras) {
  const TPcmAudio pcm = MusicLike(2, 48000, 48000);
  const TAudioLoop loop{4800, 24000 - 1};
  const auto* stereoSetup = [] {
    for (const auto& e : VorbisSetupIndex())
      if (e.Channels == 2 && e.Rate == 44100 && e.Recipe == TVorbisSetupRecipe::Stock) return &e;
    return static_cast<const TVorbisSetupIndexEntry*>(nullptr);
  }();
  ASSERT_NE(stereoSetup, nullptr);
  struct TCase {
    uint32_t Codec;
    uint64_t DataSize;  // 0: not fixed
    uint64_t LoopShift;
  };
  const uint64_t frames = 44100;  // 48000 Hz audio at the target's 44100 Hz
  for (const TCase c : {TCase{fsbcodec::Pcm8, frames * 2, 0}, TCase{fsbcodec::Pcm32, frames * 8, 0},
                        TCase{fsbcodec::ImaAdpcm, (frames + 63) / 64 * 72, 0},
                        TCase{fsbcodec::GcAdpcm, (frames + 13) / 14 * 16, 0},
                        TCase{fsbcodec::Fadpcm, (frames + 255) / 256 * 0x8C * 2, 0},
                        TCase{fsbcodec::Vag, (frames + 27) / 28 * 16 * 2, 0},
                        TCase{fsbcodec::Vorbis, 0, 0}, TCase{fsbcodec::Mpeg, 0, 1}}) {
    SCOPED_TRACE(c.Codec);
    TEncodeTarget target;
    target.Codec = c.Codec;
    target.Channels = 2;
    target.Rate = 44100;
    target.VorbisSetupCrc = stereoSetup->Crc;
    const TEncodeResult r = EncodeSamplePcm(pcm, loop, target);
    ASSERT_TRUE(r.Ok) << r.Reason;
    if (c.DataSize) {
      EXPECT_EQ(r.Sample.Data.size(), c.DataSize);
    }
    EXPECT_FALSE(r.Sample.Data.empty());
    EXPECT_EQ(r.Sample.FrameCount, frames + r.Sample.LeadingFrames);
    EXPECT_EQ(r.Sample.LeadingFrames > 0, c.LoopShift > 0);
    ASSERT_TRUE(r.Sample.Loop.has_value());
    EXPECT_EQ(r.Sample.Loop->Start, 4410u + r.Sample.LeadingFrames);
    EXPECT_EQ(r.Sample.Loop->End, 22050u - 1 + r.Sample.LeadingFrames);
    EXPECT_EQ(r.Sample.DspCoefficients.size(), c.Codec == fsbcodec::GcAdpcm ? 2 * 0x2Eu : 0u);
    EXPECT_EQ(r.Sample.VorbisSetupCrc, c.Codec == fsbcodec::Vorbis ? stereoSetup->Crc : 0u);
  }
}

TEST(Encode, ReasonsForWhatCannotBeDone) {
  ScratchDir dir;
  const TPcmAudio pcm = MusicLike(1, 8000, 1000);
  TEncodeTarget target;
  target.Codec = fsbcodec::Pcm16;
  target.Channels = 1;
  target.Rate = 44100;
  const auto reason = [](const TEncodeResult& r) { return r.Ok ? std::string("(none)") : r.Reason; };

  TEncodeTarget xma = target;
  xma.Codec = fsbcodec::Xma;
  EXPECT_NE(reason(EncodeSamplePcm(pcm, std::nullopt, xma)).find("cannot be written"), std::string::npos);
  TEncodeTarget noChannels = target;
  noChannels.Channels = 0;
  EXPECT_NE(reason(EncodeSamplePcm(pcm, std::nullopt, noChannels)).find("0 channels"), std::string::npos);
  EXPECT_NE(reason(EncodeSamplePcm(TPcmAudio{1, 8000, {}}, std::nullopt, target)).find("no audio"),
            std::string::npos);
  // 4 Mi frames at 1000 Hz would become 1.6 Gi frames at 384000 Hz: refused before any allocation.
  TPcmAudio longLow{1, 1000, std::vector<float>(size_t{1} << 22)};
  TEncodeTarget high = target;
  high.Rate = 384000;
  EXPECT_NE(reason(EncodeSamplePcm(longLow, std::nullopt, high)).find("too long"), std::string::npos);
  EXPECT_NE(reason(EncodeSampleFile(dir.File("missing.flac"), target)).find("missing.flac"),
            std::string::npos);
  TEncodeTarget ima = target;
  ima.Codec = fsbcodec::ImaAdpcm;
  ima.Channels = 4;
  EXPECT_NE(reason(EncodeSamplePcm(pcm, std::nullopt, ima)).find("1 or 2 channels"), std::string::npos);
}

// Decoder and encoder selection follow the codec table: every codec it marks as decoded opens and
// gets a decoder, every one it marks as written is encoded, and the others are refused in its
// words.
TEST(CodecTable, DecoderAndEncoderSelectionFollowIt) {
  const auto* monoSetup = [] {
    for (const auto& e : VorbisSetupIndex())
      if (e.Channels == 1 && e.Rate == 48000 && e.Recipe == TVorbisSetupRecipe::Stock) return &e;
    return static_cast<const TVorbisSetupIndexEntry*>(nullptr);
  }();
  ASSERT_NE(monoSetup, nullptr);
  const TPcmAudio pcm = MusicLike(1, 48000, 4800);
  const TBytes silence(4096, 0);
  for (uint32_t codec = 0; codec <= 20; ++codec) {
    SCOPED_TRACE(codec);
    Fsb5BankSpec spec;
    spec.Codec = codec;
    Fsb5SampleSpec s = Fsb5Sample("s", 1000, silence);
    s.RateIndex = 9;
    Bytes crc(4);
    for (int i = 0; i < 4; ++i) crc[i] = static_cast<uint8_t>(monoSetup->Crc >> (8 * i));
    s.Chunks = {{fsb5::kChunkVorbis, crc, {}},
                {fsb5::kChunkDspCoefficients, Bytes(fsb4::kDspCoefficientBytes, 0), {}}};
    spec.Samples = {s};
    const Bytes bank = BuildFsb5(spec);
    TDecodeError error = TDecodeError::None;
    auto opened =
        TSoundBank::Open(std::make_shared<TMemoryByteSource>(bank), bank.size(), 0, error);
    ASSERT_TRUE(opened) << DecodeErrorText(error);
    const TSubSoundInfo& info = opened->SubSounds().at(0);
    if (CodecDecoded(codec)) {
      EXPECT_EQ(info.NotDecodableReason, "");
      // Silence is no MPEG frame: damaged, but not refused.
      if (!opened->OpenStream(0, error)) {
        EXPECT_NE(error, TDecodeError::Unsupported);
      }
    } else {
      EXPECT_EQ(info.NotDecodableReason, CodecNotDecodedText(codec));
    }

    TEncodeTarget target;
    target.Codec = codec;
    target.Channels = 1;
    target.Rate = 48000;
    target.VorbisQuality = 40;
    const TEncodeResult r = EncodeSamplePcm(pcm, std::nullopt, target);
    EXPECT_EQ(r.Ok, CodecEncoded(codec)) << r.Reason;
    if (!CodecEncoded(codec)) {
      EXPECT_EQ(r.Reason, CodecNotEncodedText(codec));
    }
  }
}

}  // namespace

namespace {

// A float file with values no audio has (a NaN, infinities, the largest float) among a tone is
// encoded in every codec that takes float samples from a library; 16-bit PCM shows what they
// became: silence for the NaN, full scale for the rest.
TEST(Encode, ValuesNoAudioHasAreBoundedBeforeTheCodecLibraries) {
  constexpr uint32_t kFrames = 9600;
  ByteWriter b;
  b.Text("RIFF").U32(0).Text("WAVEfmt ").U32(16);
  b.U16(3).U16(1).U32(48000).U32(48000 * 4).U16(4).U16(32);
  b.Text("data").U32(kFrames * 4);
  const float odd[] = {NAN, INFINITY, -INFINITY, 3.4e38f};
  for (uint32_t i = 0; i < kFrames; ++i) {
    float v = static_cast<float>(0.3 * std::sin(0.05 * i));
    if (i >= 100 && i < 100 + 4 * 500 && i % 500 == 100) v = odd[(i - 100) / 500];
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    b.U32(bits);
  }
  b.PatchU32(4, static_cast<uint32_t>(b.Size() - 8));
  ScratchDir dir;
  const std::string path = dir.File("odd.wav");
  WriteBytes(path, b.Data);

  TEncodeTarget target;
  target.Channels = 1;
  target.Rate = 48000;
  target.Codec = fsbcodec::Pcm16;
  const TEncodeResult pcm = EncodeSampleFile(path, target);
  ASSERT_TRUE(pcm.Ok) << pcm.Reason;
  const auto at = [&](size_t i) {
    return static_cast<int16_t>(pcm.Sample.Data[2 * i] | pcm.Sample.Data[2 * i + 1] << 8);
  };
  EXPECT_EQ(at(100), 0);
  EXPECT_EQ(at(600), 32767);
  EXPECT_EQ(at(1100), -32768);
  EXPECT_EQ(at(1600), 32767);

  struct TCodec {
    uint32_t Codec;
    uint32_t Layer;
  };
  for (const TCodec c : {TCodec{fsbcodec::Mpeg, 3}, TCodec{fsbcodec::Mpeg, 2},
                         TCodec{fsbcodec::Opus, 0}, TCodec{fsbcodec::Vorbis, 0}}) {
    SCOPED_TRACE(CodecShownName(c.Codec) + " " + std::to_string(c.Layer));
    target.Codec = c.Codec;
    target.Mpeg = {c.Layer, 96, TMpegChannelMode::Mono, 1};
    target.VorbisQuality = 40;
    const TEncodeResult r = EncodeSampleFile(path, target);
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_FALSE(r.Sample.Data.empty());
  }
}

}  // namespace
