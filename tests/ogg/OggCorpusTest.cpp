// Ogg Vorbis rebuild of real FSB5 Vorbis samples written by FMOD's tools: the decoding library
// reads the bank and regenerates the setup header from the bank's CRC32, then libvorbisfile must
// play the rebuilt stream for exactly the bank's length. A layered sample in a bank the test
// writes is read as one stream of all its layers' channels.
#include "decode/Decode.h"
#include "decode/ogg/OggVorbisRebuild.h"
#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "tests/ogg/OggTestVorbis.h"
#include "tests/support/BankWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using oggtest::Bytes;

// Holds copies of what the rebuild needs from a bank's first sub-sound, so the bank can be closed
// before the rebuild starts. ReadFirstSample fills it through TSoundBank, and the test hands its
// parts to RebuildOggVorbis, which reads packets from memory and writes pages to a vector. ReadOgg
// then opens those pages, and its rate, channels and length are compared with the bank's own
// figures.
struct TCorpusSample {
  uint32_t Channels = 0, Rate = 0, SetupCrc = 0;
  uint64_t Frames = 0;
  Bytes Data;
  Bytes SetupPacket;
  uint32_t BlockSizes[2] = {0, 0};
};

// The first sample of a Vorbis bank: its facts, its stored packets and its setup header.
std::optional<TCorpusSample> ReadFirstSample(const std::string& path) {
  // The error value is not passed on: a failed open, an empty bank, failed packet lookup or short
  // read all return nullopt, which fails the test's has_value check.
  TDecodeError error = TDecodeError::None;
  const auto bank = TSoundBank::OpenFile(path, 0, error);
  if (!bank || bank->SubSounds().empty()) return std::nullopt;
  const TSubSoundInfo& info = bank->SubSounds().front();
  TVorbisPackets packets;
  if (bank->VorbisPackets(0, packets) != TDecodeError::None) return std::nullopt;
  TCorpusSample s;
  s.Channels = info.Channels;
  s.Rate = info.Rate;
  s.Frames = info.FrameCount;
  s.SetupCrc = packets.SetupCrc;
  s.SetupPacket = packets.SetupPacket;
  s.BlockSizes[0] = packets.BlockSizes[0];
  s.BlockSizes[1] = packets.BlockSizes[1];
  s.Data.resize(packets.DataSize);
  // A short read is refused here, so cut-off data cannot show up later as a fault of the rebuild.
  if (bank->ReadStored(packets.DataOffset, s.Data.data(), s.Data.size()) != s.Data.size())
    return std::nullopt;
  return s;
}

class OggRebuildCorpus : public testing::TestWithParam<const char*> {};

TEST_P(OggRebuildCorpus, PlaysForTheBanksLength) {
  const std::string path = std::string(HARVANE_CORPUS_DIR) + "/fmod5sharp/" + GetParam();
  // Only an absent file skips the test; one that exists but cannot be read fails it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus bank " << path;
  const std::optional<TCorpusSample> s = ReadFirstSample(path);
  ASSERT_TRUE(s.has_value());
  ASSERT_NE(s->SetupCrc, 0u);

  TOggVorbisInput in;
  in.Channels = s->Channels;
  in.Rate = s->Rate;
  in.SampleCount = s->Frames;
  in.Title = GetParam();
  in.Serial = 0x2A;
  ASSERT_FALSE(s->SetupPacket.empty())
      << "no setup header with CRC32 " << std::hex << s->SetupCrc;
  in.SetupPacket = s->SetupPacket;
  in.BlockSizes[0] = s->BlockSizes[0];
  in.BlockSizes[1] = s->BlockSizes[1];

  TMemoryPacketSource source(s->Data.data(), s->Data.size());
  oggtest::TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  ASSERT_EQ(r.Status, TOggRebuildStatus::Ok) << r.Reason;
  // Ok alone does not prove the length, because packets that run out before the declared count
  // also end with Ok and fewer frames.
  EXPECT_EQ(r.Frames, s->Frames);
  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.Rate, static_cast<long>(s->Rate));
  EXPECT_EQ(ogg.Channels, static_cast<long>(s->Channels));
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(s->Frames));
  // PcmTotal counts frames, while Pcm holds one value per channel: 1000 stereo frames must give
  // 2000 values.
  EXPECT_EQ(ogg.Pcm.size(), s->Frames * s->Channels);
  EXPECT_TRUE(ogg.Clean);
}

INSTANTIATE_TEST_SUITE_P(Banks, OggRebuildCorpus,
                         testing::Values("short_vorbis.fsb", "long_vorbis.fsb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest allows no dot in a parameter name, so "short_vorbis.fsb"
                           // becomes "short_vorbis".
                           return name.substr(0, name.find('.'));
                         });

}  // namespace

namespace {

// A layered sample (chunk 14): the header counts one layer's channels, the packets are one
// stream of every layer's. Two stereo layers of libvorbisenc's 4-channel stream: the decoder,
// and the Ogg rebuild as libvorbisfile plays it, give the four channels of the bare packets.
TEST(OggRebuildLayers, LayeredSampleIsOneStreamOfEveryLayersChannels) {
  constexpr uint32_t kChannels = 4, kLayers = 2, kRate = 48000;
  constexpr size_t kFrames = 30000;
  const oggtest::TEncoded e =
      oggtest::Encode(kChannels, kRate, 40, oggtest::Tones(kChannels, kRate, kFrames));
  ASSERT_EQ(e.Frames, kFrames);
  Bytes crc(4), layers(4);
  StoreLE32(crc.data(), e.SetupCrc);
  StoreLE32(layers.data(), kLayers);
  Fsb5SampleSpec sample = Fsb5Sample("layered", kFrames, oggtest::Pack(e.Packets));
  sample.RateIndex = 9;    // 48000 Hz
  sample.ChannelCode = 1;  // 2 channels per layer
  sample.Chunks = {{fsb5::kChunkVorbis, crc, {}}, {fsb5::kChunkVorbisLayers, layers, {}}};
  Fsb5BankSpec spec;
  spec.Codec = fsbcodec::Vorbis;
  spec.Samples = {sample};
  const Bytes bank = BuildFsb5(spec);

  TDecodeError error = TDecodeError::None;
  const auto opened =
      TSoundBank::Open(std::make_shared<TMemoryByteSource>(bank), bank.size(), 0, error);
  ASSERT_TRUE(opened) << DecodeErrorText(error);
  const TSubSoundInfo& info = opened->SubSounds().at(0);
  EXPECT_EQ(info.Channels, kChannels);
  ASSERT_TRUE(info.Decodable) << info.NotDecodableReason;
  const std::vector<float> bare = oggtest::DecodePackets(e, kFrames);
  ASSERT_EQ(bare.size(), kFrames * kChannels);

  auto stream = opened->OpenStream(0, error);
  ASSERT_TRUE(stream) << DecodeErrorText(error);
  std::vector<uint8_t> bytes(kFrames * kChannels * 2);
  size_t produced = 0;
  ASSERT_EQ(stream->Read(bytes.data(), bytes.size(), produced), TDecodeError::None);
  ASSERT_EQ(produced, bytes.size());
  size_t far = 0;
  for (size_t i = 0; i < bare.size(); ++i) {
    const auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (std::fabs(v / 32768.0 - bare[i]) > 2.0 / 32768) ++far;
  }
  EXPECT_EQ(far, 0u);

  TVorbisPackets packets;
  ASSERT_EQ(opened->VorbisPackets(0, packets), TDecodeError::None);
  TOggVorbisInput in;
  in.Channels = info.Channels;
  in.Rate = info.Rate;
  in.SampleCount = info.FrameCount;
  in.Serial = 0x2A;
  in.SetupPacket = packets.SetupPacket;
  in.BlockSizes[0] = packets.BlockSizes[0];
  in.BlockSizes[1] = packets.BlockSizes[1];
  Bytes data(packets.DataSize);
  ASSERT_EQ(opened->ReadStored(packets.DataOffset, data.data(), data.size()), data.size());
  TMemoryPacketSource source(data.data(), data.size());
  oggtest::TVectorSink sink;
  ASSERT_EQ(RebuildOggVorbis(in, source, sink).Status, TOggRebuildStatus::Ok);
  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.Channels, static_cast<long>(kChannels));
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(kFrames));
  ASSERT_EQ(ogg.Pcm.size(), bare.size());
  size_t differing = 0;
  for (size_t i = 0; i < bare.size(); ++i)
    if (std::fabs(ogg.Pcm[i] - bare[i]) > 1e-6f) ++differing;
  EXPECT_EQ(differing, 0u);
}

}  // namespace
