// Ogg Vorbis rebuild of real FSB5 Vorbis samples written by FMOD's tools: the decoding library
// reads the bank and regenerates the setup header from the bank's CRC32, then libvorbisfile must
// play the rebuilt stream for exactly the bank's length.
#include "decode/Decode.h"
#include "decode/ogg/OggVorbisRebuild.h"
#include "tests/ogg/OggTestVorbis.h"

#include <gtest/gtest.h>

#include <filesystem>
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
