// How a replaced sample's bytes are laid out where the format asks more than the codec: MPEG of
// more than two channels as alternating stream frames, each padded to 16 bytes, and a Vorbis
// sample's chunk 11 holding its setup CRC alone (a seek table is written only where it can be
// verified).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "decode/Decode.h"
#include "encode/Encode.h"
#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/writer/ReplaceTestSupport.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace {

using writertest::TReplaced;

// A tone of its own per channel, 16-bit.
std::vector<int16_t> Tones(uint32_t channels, uint32_t rate, uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * channels);
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      pcm[size_t{f} * channels + c] = static_cast<int16_t>(
          std::lround(8000 * std::sin(2 * std::numbers::pi * (220.0 + 110 * c) * t)));
    }
  }
  return pcm;
}

// Stored bytes of a quiet signal in codec, made by the encoder, for the bank to be replaced in.
TEncodedSample Stored(uint32_t codec, uint32_t channels, uint32_t rate, uint32_t frames) {
  TPcmAudio pcm;
  pcm.Channels = channels;
  pcm.Rate = rate;
  for (uint32_t i = 0; i < frames * channels; ++i) {
    pcm.Samples.push_back(0.2f * static_cast<float>(std::sin(0.02 * i)));
  }
  TEncodeTarget target;
  target.Codec = codec;
  target.Channels = channels;
  target.Rate = rate;
  target.Mpeg.Alignment = channels > 2 ? fsb5::kMpegMultichannelAlignment : fsb5::kMpegAlignment;
  if (codec == fsbcodec::Vorbis) target.VorbisQuality = 40;
  const TEncodeResult r = EncodeSamplePcm(pcm, std::nullopt, target);
  EXPECT_TRUE(r.Ok) << r.Reason;
  return r.Sample;
}

// Replaces sample index of the FSB5 bank with the WAV file of pcm and reads the new bank back.
TReplaced Replace(const Bytes& bank, size_t index, const std::vector<int16_t>& pcm,
                  uint32_t channels, uint32_t rate) {
  ScratchDir dir;
  WriteBytes(dir.File("new.wav"), Pcm16Wave(pcm, channels, rate));
  TReplaced r = writertest::ReplaceAndWrite(bank, 0, index, dir.File("new.wav"));
  EXPECT_TRUE(r.Result.Ok) << r.Result.Reason;
  return r;
}

// The stored bytes of sample index.
Bytes StoredBytes(const Bytes& bank, const TBankModel& model, size_t index) {
  const TBankSample& s = model.Samples.at(index);
  return Bytes(bank.begin() + static_cast<ptrdiff_t>(s.DataOffset),
               bank.begin() + static_cast<ptrdiff_t>(s.DataOffset + s.DataSize));
}

}  // namespace

// Six channels are three stereo streams whose frames take turns, each frame starting on a
// 16-byte boundary with zeros before it; the sample decodes to six channels of the new length,
// and the sample after it keeps its bytes.
TEST(ReplaceLayout, MpegOfMoreThanTwoChannelsPadsEachFrameTo16Bytes) {
  constexpr uint32_t kChannels = 6;
  constexpr uint32_t kRate = 44100;
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Mpeg;
  for (uint32_t i = 0; i < 2; ++i) {
    const TEncodedSample e = Stored(fsbcodec::Mpeg, kChannels, kRate, 4000 + 1000 * i);
    Fsb5SampleSpec s = Fsb5Sample("s" + std::to_string(i), static_cast<uint32_t>(e.FrameCount),
                                  e.Data);
    s.ChannelCode = 2;  // six channels
    spec.Samples.push_back(s);
  }
  const Bytes bank = BuildFsb5(spec);
  const std::vector<int16_t> tones = Tones(kChannels, kRate, 10000);
  const TReplaced r = Replace(bank, 0, tones, kChannels, kRate);
  ASSERT_FALSE(r.NewBank.empty());

  const Bytes data = StoredBytes(r.NewBank, r.After, 0);
  size_t at = 0;
  size_t frames = 0;
  while (at < data.size()) {
    ASSERT_EQ(at % fsb5::kMpegMultichannelAlignment, 0u);
    ASSERT_LE(at + kMpegHeaderSize, data.size());
    const auto header = DecodeMpegFrameHeader(data.data() + at);
    ASSERT_TRUE(header) << "no frame at " << at;
    EXPECT_EQ(header->Channels, 2u) << "frame " << frames;
    size_t end = at + header->FrameSize;
    ASSERT_LE(end, data.size());
    while (end % fsb5::kMpegMultichannelAlignment != 0 && end < data.size()) {
      EXPECT_EQ(data[end], 0) << "padding after frame " << frames;
      ++end;
    }
    at = end;
    ++frames;
  }
  EXPECT_EQ(at, data.size());
  EXPECT_GT(frames, 0u);
  EXPECT_EQ(frames % 3, 0u);  // one frame of each of the three streams in turn

  TDecodeError error = TDecodeError::None;
  const auto opened =
      TSoundBank::Open(std::make_shared<TMemoryByteSource>(r.NewBank), r.NewBank.size(), 0, error);
  ASSERT_TRUE(opened) << DecodeErrorText(error);
  const TSubSoundInfo& info = opened->SubSounds().at(0);
  EXPECT_EQ(info.Channels, kChannels);
  EXPECT_GE(info.FrameCount, 10000u);
  auto stream = opened->OpenStream(0, error);
  ASSERT_TRUE(stream) << DecodeErrorText(error);
  std::vector<uint8_t> pcm(info.FrameCount * stream->FrameBytes());
  size_t produced = 0;
  EXPECT_EQ(stream->Read(pcm.data(), pcm.size(), produced), TDecodeError::None);
  EXPECT_EQ(produced, pcm.size());
  // Each channel carries sound of its own: none of the six came out silent.
  for (uint32_t c = 0; c < kChannels; ++c) {
    double sum = 0;
    for (size_t f = 0; f < info.FrameCount; ++f) {
      const int16_t v = static_cast<int16_t>(LoadLE16(&pcm[(f * kChannels + c) * 2]));
      sum += static_cast<double>(v) * v;
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(info.FrameCount)), 1000.0) << "channel " << c;
  }
  EXPECT_EQ(StoredBytes(r.NewBank, r.After, 1), StoredBytes(bank, r.Before, 1));
}

// A Vorbis sample whose chunk 11 carried a seek table after the CRC is written back with the CRC
// alone: the new packets lie elsewhere, and a table for them could not be verified.
TEST(ReplaceLayout, VorbisChunk11HoldsTheSetupCrcAlone) {
  constexpr uint32_t kRate = 44100;
  const TEncodedSample e = Stored(fsbcodec::Vorbis, 2, kRate, 8000);
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vorbis;
  Fsb5SampleSpec s = Fsb5Sample("music", static_cast<uint32_t>(e.FrameCount), e.Data);
  s.ChannelCode = 1;
  ByteWriter chunk;
  chunk.U32(e.VorbisSetupCrc).U32(0).U32(0).U32(4096).U32(static_cast<uint32_t>(e.Data.size() / 2));
  s.Chunks = {{fsb5::kChunkVorbis, chunk.Data, std::nullopt}};
  spec.Samples = {s};
  const Bytes bank = BuildFsb5(spec);

  const TReplaced r = Replace(bank, 0, Tones(2, kRate, 12000), 2, kRate);
  ASSERT_FALSE(r.NewBank.empty());
  const TBankSample& sample = r.After.Samples.at(0);
  const TBankChunk* vorbis = nullptr;
  for (const TBankChunk& c : sample.Chunks) {
    if (c.Type == fsb5::kChunkVorbis) vorbis = &c;
  }
  ASSERT_NE(vorbis, nullptr);
  EXPECT_EQ(vorbis->Size, 4u);
  ASSERT_EQ(vorbis->Body.size(), 4u);
  EXPECT_EQ(LoadLE32(vorbis->Body.data()), e.VorbisSetupCrc);
  EXPECT_GE(sample.FrameCount, 12000u);
}
