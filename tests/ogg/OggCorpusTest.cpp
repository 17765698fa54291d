// Ogg Vorbis rebuild of real FSB5 Vorbis samples written by FMOD's tools: the setup header is
// found by encoding headers with libvorbisenc over a quality grid until its CRC32 matches the
// bank's, then libvorbisfile must play the rebuilt stream for exactly the bank's length.
// The bank is parsed here only as far as these single-sample banks need.
#include "OggTestVorbis.h"
#include "OggVorbisRebuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using oggtest::Bytes;

uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}

struct TCorpusSample {
  uint32_t Channels = 0, Rate = 0, SetupCrc = 0;
  uint64_t Frames = 0;
  Bytes Data;
};

// The first sample of an FSB5 Vorbis bank: header word, chunks, data up to the bank's end.
std::optional<TCorpusSample> ReadFirstSample(const Bytes& f) {
  if (f.size() < 0x40 || std::string(f.begin(), f.begin() + 4) != "FSB5") return std::nullopt;
  const uint32_t version = U32(f, 4), headersSize = U32(f, 12), namesSize = U32(f, 16),
                 dataSize = U32(f, 20), codec = U32(f, 24);
  if (codec != 15) return std::nullopt;
  const size_t base = version == 0 ? 0x40 : 0x3C;
  const size_t dataStart = base + headersSize + namesSize;
  if (dataStart > f.size() || dataSize > f.size() - dataStart) return std::nullopt;
  const uint64_t word = U32(f, base) | (uint64_t{U32(f, base + 4)} << 32);
  static const uint32_t kRates[] = {0, 8000, 11000, 11025, 16000, 22050,
                                    24000, 32000, 44100, 48000, 96000};
  static const uint32_t kChannels[] = {1, 2, 6, 8};
  TCorpusSample s;
  s.Rate = kRates[std::min<uint64_t>((word >> 1) & 0xF, 10)];
  s.Channels = kChannels[(word >> 5) & 3];
  s.Frames = word >> 34;
  const uint64_t dataOffset = ((word >> 7) & ((uint64_t{1} << 27) - 1)) * 32;
  bool more = word & 1;
  size_t at = base + 8;
  while (more && at + 4 <= base + headersSize) {
    const uint32_t chunk = U32(f, at);
    more = chunk & 1;
    const uint32_t size = (chunk >> 1) & 0xFFFFFF, type = chunk >> 25;
    if (type == 11 && size >= 4) s.SetupCrc = U32(f, at + 4);
    at += 4 + size;
  }
  if (dataOffset > dataSize) return std::nullopt;
  s.Data.assign(f.begin() + static_cast<std::ptrdiff_t>(dataStart + dataOffset),
                f.begin() + static_cast<std::ptrdiff_t>(dataStart + dataSize));
  return s;
}

// Stock libvorbisenc setups over a quality grid of hundredths; the one whose CRC32 matches.
bool FindSetup(uint32_t channels, uint32_t rate, uint32_t crc, TOggVorbisInput& in) {
  for (int q = -10; q <= 100; ++q) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    bool found = false;
    if (vorbis_encode_init_vbr(&vi, channels, rate, static_cast<float>(q) / 100.0f) == 0) {
      vorbis_comment vc;
      vorbis_comment_init(&vc);
      vorbis_dsp_state vd;
      vorbis_analysis_init(&vd, &vi);
      ogg_packet id, comments, setup;
      vorbis_analysis_headerout(&vd, &vc, &id, &comments, &setup);
      Bytes packet(setup.packet, setup.packet + setup.bytes);
      if (Crc32(packet) == crc) {
        found = true;
        in.SetupPacket = packet;
        in.BlockSizes[0] = static_cast<uint32_t>(vorbis_info_blocksize(&vi, 0));
        in.BlockSizes[1] = static_cast<uint32_t>(vorbis_info_blocksize(&vi, 1));
      }
      vorbis_dsp_clear(&vd);
      vorbis_comment_clear(&vc);
    }
    vorbis_info_clear(&vi);
    if (found) return true;
  }
  return false;
}

class OggRebuildCorpus : public testing::TestWithParam<const char*> {};

TEST_P(OggRebuildCorpus, PlaysForTheBanksLength) {
  const std::string path = std::string(HARVANE_CORPUS_DIR) + "/fmod5sharp/" + GetParam();
  std::ifstream file(path, std::ios::binary);
  if (!file) GTEST_SKIP() << "no corpus bank " << path;
  const Bytes bank{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::optional<TCorpusSample> s = ReadFirstSample(bank);
  ASSERT_TRUE(s.has_value());
  ASSERT_NE(s->SetupCrc, 0u);

  TOggVorbisInput in;
  in.Channels = s->Channels;
  in.Rate = s->Rate;
  in.SampleCount = s->Frames;
  in.Title = GetParam();
  in.Serial = 0x2A;
  ASSERT_TRUE(FindSetup(s->Channels, s->Rate, s->SetupCrc, in))
      << "no stock setup with CRC32 " << std::hex << s->SetupCrc;

  TMemoryPacketSource source(s->Data.data(), s->Data.size());
  oggtest::TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  ASSERT_EQ(r.Status, TOggRebuildStatus::Ok) << r.Reason;
  EXPECT_EQ(r.Frames, s->Frames);
  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.Rate, static_cast<long>(s->Rate));
  EXPECT_EQ(ogg.Channels, static_cast<long>(s->Channels));
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(s->Frames));
  EXPECT_EQ(ogg.Pcm.size(), s->Frames * s->Channels);
  EXPECT_TRUE(ogg.Clean);
}

INSTANTIATE_TEST_SUITE_P(Banks, OggRebuildCorpus,
                         testing::Values("short_vorbis.fsb", "long_vorbis.fsb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
