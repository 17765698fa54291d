// Ogg Vorbis rebuild: libvorbisenc packets stored the way banks store them go through the
// rebuild, and libvorbisfile must open the result, report the sample's rate, channels and length,
// and decode exactly the frames a bare-packet decode gives. Damaged and unusable inputs end with
// their status and without a stray byte.
#include "decode/ogg/OggVorbisRebuild.h"
#include "tests/ogg/OggTestVorbis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using oggtest::Bytes;
using oggtest::TEncoded;
using oggtest::TVectorSink;

struct TPageInfo {
  int64_t Granule = 0;
  bool Bos = false, Eos = false, Continued = false;
  int Packets = 0;  // packets that end on this page
  int Serial = 0;
};

std::vector<TPageInfo> Pages(const Bytes& data) {
  std::vector<TPageInfo> pages;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
  std::memcpy(buffer, data.data(), data.size());
  ogg_sync_wrote(&sync, static_cast<long>(data.size()));
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1)
    pages.push_back({ogg_page_granulepos(&page), ogg_page_bos(&page) != 0,
                     ogg_page_eos(&page) != 0, ogg_page_continued(&page) != 0,
                     ogg_page_packets(&page), ogg_page_serialno(&page)});
  ogg_sync_clear(&sync);
  return pages;
}

// The page layout a Vorbis stream needs: the identification header alone on the first page,
// comment and setup ended before the first audio page starts, granules never going back, the
// end-of-stream flag on the last page only, whose granule is the stream's length.
void ExpectVorbisPages(const Bytes& data, uint64_t frames) {
  const std::vector<TPageInfo> pages = Pages(data);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(pages[0].Bos);
  EXPECT_EQ(pages[0].Packets, 1);
  EXPECT_EQ(pages[0].Granule, 0);
  int packets = 0;
  size_t firstAudio = 0;
  for (size_t i = 0; i < pages.size() && firstAudio == 0; ++i) {
    packets += pages[i].Packets;
    EXPECT_LE(packets, 3) << "audio packet on header page " << i;
    if (packets == 3) firstAudio = i + 1;
  }
  ASSERT_LT(firstAudio, pages.size());
  EXPECT_FALSE(pages[firstAudio].Continued);
  int64_t last = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Serial, 0x2A);
    if (i > 0) {
      EXPECT_FALSE(pages[i].Bos) << "page " << i;
    }
    EXPECT_EQ(pages[i].Eos, i + 1 == pages.size()) << "page " << i;
    if (pages[i].Granule == -1) continue;
    EXPECT_GE(pages[i].Granule, last) << "page " << i;
    last = pages[i].Granule;
  }
  EXPECT_EQ(pages.back().Granule, static_cast<int64_t>(frames));
}

// The decoded PCM equals the bare-packet decode of the same packets, frame for frame.
void ExpectSamePcm(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::fabs(got[i] - want[i]) > 1e-6f) ++differing;
  EXPECT_EQ(differing, 0u);
}

struct TWholeCase {
  const char* Name;
  uint32_t Channels, Rate;
  int Quality;
  size_t Frames;           // frames encoded
  int64_t CountDelta;      // the declared sample count relative to the frames encoded
  size_t Padding;          // zero bytes after the last packet
};

void PrintTo(const TWholeCase& c, std::ostream* os) { *os << c.Name; }

class OggRebuildPlays : public testing::TestWithParam<TWholeCase> {};

TEST_P(OggRebuildPlays, OpensWithTheSampleLengthAndDecodesLikeTheBarePackets) {
  const TWholeCase& c = GetParam();
  const TEncoded e =
      oggtest::Encode(c.Channels, c.Rate, c.Quality, oggtest::Tones(c.Channels, c.Rate, c.Frames));
  ASSERT_EQ(e.Frames, c.Frames);
  Bytes data = oggtest::Pack(e.Packets);
  data.resize(data.size() + c.Padding, 0);
  const uint64_t count = static_cast<uint64_t>(static_cast<int64_t>(e.Frames) + c.CountDelta);
  TOggVorbisInput in = oggtest::InputFor(e, c.Channels, c.Rate, count);
  in.Title = "door_creak_03";

  TMemoryPacketSource source(data.data(), data.size());
  TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  ASSERT_EQ(r.Status, TOggRebuildStatus::Ok) << r.Reason;
  EXPECT_TRUE(r.Reason.empty()) << r.Reason;
  EXPECT_TRUE(r.Written);
  EXPECT_EQ(r.Frames, count);
  EXPECT_LE(r.Packets, e.Packets.size());
  if (c.CountDelta <= -2048) {
    EXPECT_LT(r.Packets, e.Packets.size()) << "packets past the end";
  }
  ExpectVorbisPages(sink.Data, count);

  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.Channels, static_cast<long>(c.Channels));
  EXPECT_EQ(ogg.Rate, static_cast<long>(c.Rate));
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(count));
  EXPECT_TRUE(ogg.Clean);
  EXPECT_EQ(ogg.Vendor, kOggRebuildVendor);
  EXPECT_EQ(ogg.Comments, std::vector<std::string>{"TITLE=door_creak_03"});
  ExpectSamePcm(ogg.Pcm, oggtest::DecodePackets(e, count));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, OggRebuildPlays,
    testing::Values(
        TWholeCase{"Mono44k", 1, 44100, 40, 2 * 44100, 0, 0},
        TWholeCase{"Stereo48kPadded", 2, 48000, 20, 96000 + 123, 0, 29},
        TWholeCase{"Mono22kLastFrameCut", 1, 22050, 60, 50000, -1, 0},
        TWholeCase{"Stereo44kLastPacketsLeftOut", 2, 44100, 40, 88200, -3000, 3},
        TWholeCase{"TinyOnOneAudioPage", 1, 32000, 40, 300, 0, 0},
        TWholeCase{"Stereo8kLowQuality", 2, 8000, 0, 8000, -100, 0}),
    [](const testing::TestParamInfo<TWholeCase>& info) { return info.param.Name; });

// A bank that declares more frames than its packets hold gets a stream of what the packets hold,
// not a length no player can reach.
TEST(OggRebuild, PacketsShorterThanTheDeclaredLengthEndWhereTheyEnd) {
  const TEncoded e = oggtest::Encode(1, 44100, 40, oggtest::Tones(1, 44100, 30000));
  const Bytes data = oggtest::Pack(e.Packets);
  const TOggVorbisInput in = oggtest::InputFor(e, 1, 44100, e.Frames + 5000);
  TMemoryPacketSource source(data.data(), data.size());
  TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  ASSERT_EQ(r.Status, TOggRebuildStatus::Ok);
  EXPECT_EQ(r.Packets, e.Packets.size());
  EXPECT_GE(r.Frames, e.Frames);
  EXPECT_LT(r.Frames, in.SampleCount);
  EXPECT_NE(r.Reason.find("before the declared"), std::string::npos) << r.Reason;
  ExpectVorbisPages(sink.Data, r.Frames);
  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(r.Frames));
  EXPECT_TRUE(ogg.Comments.empty());  // no title, no comment
  ExpectSamePcm(ogg.Pcm, oggtest::DecodePackets(e, r.Frames));
}

// The comment header names the sample in UTF-8, whatever the bank's text.
TEST(OggRebuild, TitleCommentIsUtf8) {
  static const TEncoded e = oggtest::Encode(1, 22050, 40, oggtest::Tones(1, 22050, 4000));
  const Bytes data = oggtest::Pack(e.Packets);
  const struct {
    std::string Name;
    std::vector<std::string> Comments;
  } cases[] = {
      {"footstep_gravel", {"TITLE=footstep_gravel"}},
      {"caf\xC3\xA9", {"TITLE=caf\xC3\xA9"}},                   // UTF-8 stays
      {"caf\xE9 \x80", {"TITLE=caf\xC3\xA9 \xE2\x82\xAC"}},  // Windows-1252 é and €
      {std::string("wind\0\0\0", 7), {"TITLE=wind"}},          // NUL-padded name field
      {std::string("\0x", 2), {}},
  };
  for (const auto& c : cases) {
    TOggVorbisInput in = oggtest::InputFor(e, 1, 22050, e.Frames);
    in.Title = c.Name;
    TMemoryPacketSource source(data.data(), data.size());
    TVectorSink sink;
    ASSERT_EQ(RebuildOggVorbis(in, source, sink).Status, TOggRebuildStatus::Ok);
    const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
    ASSERT_TRUE(ogg.Opened);
    EXPECT_EQ(ogg.Comments, c.Comments) << c.Name;
  }
}

// Bits of a Vorbis packet, least significant bit of each byte first.
int BitAt(const Bytes& b, size_t i) { return (b[i / 8] >> (i % 8)) & 1; }

void AppendBits(Bytes& b, size_t& at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++at) {
    if (at / 8 >= b.size()) b.push_back(0);
    if ((value >> i) & 1) b[at / 8] |= static_cast<uint8_t>(1 << (at % 8));
  }
}

// The setup header with a third mode, a copy of the last: mode numbers then take two bits, so
// mode 3 is out of range. The modes close the packet: a 6-bit count - 1, 41 bits per mode
// (block flag, window type, transform type, mapping), then the framing bit, its last set bit.
Bytes WithThirdMode(const Bytes& setup) {
  size_t framing = setup.size() * 8 - 1;
  while (framing > 0 && !BitAt(setup, framing)) --framing;
  const size_t modes = framing - 2 * 41 - 6;
  uint32_t countLess1 = 0;
  for (int i = 0; i < 6; ++i) countLess1 |= static_cast<uint32_t>(BitAt(setup, modes + i)) << i;
  EXPECT_EQ(countLess1, 1u) << "expected two modes";
  Bytes out;
  size_t at = 0;
  for (size_t i = 0; i < modes; ++i) AppendBits(out, at, static_cast<uint32_t>(BitAt(setup, i)), 1);
  AppendBits(out, at, 2, 6);
  for (size_t i = modes + 6; i < framing; ++i)
    AppendBits(out, at, static_cast<uint32_t>(BitAt(setup, i)), 1);
  for (size_t i = modes + 6 + 41; i < framing; ++i)
    AppendBits(out, at, static_cast<uint32_t>(BitAt(setup, i)), 1);
  AppendBits(out, at, 1, 1);
  return out;
}

struct TDamageCase {
  const char* Name;
  std::function<void(std::vector<Bytes>& packets, Bytes& data, TOggVorbisInput& in)> Damage;
  bool Written;  // a stream of the packets before the damage is written
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

class OggRebuildDamaged : public testing::TestWithParam<TDamageCase> {};

TEST_P(OggRebuildDamaged, StopsAtTheDamageAndEndsTheStreamCleanly) {
  static const TEncoded e = oggtest::Encode(1, 44100, 40, oggtest::Tones(1, 44100, 44100));
  std::vector<Bytes> packets = e.Packets;
  TOggVorbisInput in = oggtest::InputFor(e, 1, 44100, e.Frames);
  Bytes data;
  GetParam().Damage(packets, data, in);
  if (data.empty() && !packets.empty()) data = oggtest::Pack(packets);

  TMemoryPacketSource source(data.data(), data.size());
  TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  EXPECT_EQ(r.Status, TOggRebuildStatus::Damaged);
  EXPECT_FALSE(r.Reason.empty());
  EXPECT_EQ(r.Written, GetParam().Written) << r.Reason;
  if (!GetParam().Written) {
    EXPECT_TRUE(sink.Data.empty());
    return;
  }
  EXPECT_LT(r.Frames, in.SampleCount);
  ExpectVorbisPages(sink.Data, r.Frames);
  const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
  ASSERT_TRUE(ogg.Opened);
  EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(r.Frames));
  EXPECT_EQ(ogg.Pcm.size(), r.Frames);
  EXPECT_TRUE(ogg.Clean);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OggRebuildDamaged,
    testing::Values(
        TDamageCase{"LastPacketRunsPastTheData",
                    [](std::vector<Bytes>& p, Bytes& d, TOggVorbisInput&) {
                      d = oggtest::Pack(p);
                      d.resize(d.size() - 5);
                    },
                    true},
        TDamageCase{"ZeroSizeWithDataAfterIt",
                    [](std::vector<Bytes>& p, Bytes& d, TOggVorbisInput&) {
                      d = oggtest::Pack({p.begin(), p.begin() + 10});
                      d.insert(d.end(), {0, 0, 0, 0, 0x55});
                    },
                    true},
        TDamageCase{"LoneNonZeroByteAtTheEnd",
                    [](std::vector<Bytes>& p, Bytes& d, TOggVorbisInput&) {
                      d = oggtest::Pack({p.begin(), p.begin() + 10});
                      d.push_back(0x07);
                    },
                    true},
        TDamageCase{"HeaderPacketAmongTheAudio",
                    [](std::vector<Bytes>& p, Bytes&, TOggVorbisInput& in) {
                      p[7] = in.SetupPacket;
                    },
                    true},
        TDamageCase{"ModeNumberOutOfRange",
                    [](std::vector<Bytes>& p, Bytes&, TOggVorbisInput& in) {
                      in.SetupPacket = WithThirdMode(in.SetupPacket);
                      p[0][0] |= 0x06;  // type bit 0, then mode 3 of 0..2
                    },
                    false},
        TDamageCase{"FirstPacketRunsPastTheData",
                    [](std::vector<Bytes>&, Bytes& d, TOggVorbisInput&) {
                      d = {0xFF, 0xFF, 1, 2, 3};
                    },
                    false},
        TDamageCase{"NoPacketsAtAll",
                    [](std::vector<Bytes>& p, Bytes& d, TOggVorbisInput&) {
                      p.clear();
                      d.clear();
                    },
                    false},
        TDamageCase{"OnlyPadding",
                    [](std::vector<Bytes>&, Bytes& d, TOggVorbisInput&) { d.assign(32, 0); },
                    false}),
    [](const testing::TestParamInfo<TDamageCase>& info) { return info.param.Name; });

struct TUnusableCase {
  const char* Name;
  std::function<void(TOggVorbisInput&)> Change;
};

void PrintTo(const TUnusableCase& c, std::ostream* os) { *os << c.Name; }

class OggRebuildUnsupported : public testing::TestWithParam<TUnusableCase> {};

TEST_P(OggRebuildUnsupported, WritesNothing) {
  static const TEncoded e = oggtest::Encode(2, 44100, 40, oggtest::Tones(2, 44100, 20000));
  const Bytes data = oggtest::Pack(e.Packets);
  TOggVorbisInput in = oggtest::InputFor(e, 2, 44100, e.Frames);
  GetParam().Change(in);
  TMemoryPacketSource source(data.data(), data.size());
  TVectorSink sink;
  const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
  EXPECT_EQ(r.Status, TOggRebuildStatus::Unsupported);
  EXPECT_FALSE(r.Reason.empty());
  EXPECT_FALSE(r.Written);
  EXPECT_TRUE(sink.Data.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OggRebuildUnsupported,
    testing::Values(
        TUnusableCase{"NoChannels", [](TOggVorbisInput& in) { in.Channels = 0; }},
        TUnusableCase{"TooManyChannels", [](TOggVorbisInput& in) { in.Channels = 256; }},
        TUnusableCase{"RateZero", [](TOggVorbisInput& in) { in.Rate = 0; }},
        TUnusableCase{"ShortBlockTooSmall", [](TOggVorbisInput& in) { in.BlockSizes[0] = 32; }},
        TUnusableCase{"LongBlockTooLarge", [](TOggVorbisInput& in) { in.BlockSizes[1] = 16384; }},
        TUnusableCase{"BlockSizeNotAPowerOfTwo", [](TOggVorbisInput& in) { in.BlockSizes[1] = 2000; }},
        TUnusableCase{"ShortAboveLong",
                      [](TOggVorbisInput& in) {
                        in.BlockSizes[0] = 2048;
                        in.BlockSizes[1] = 256;
                      }},
        TUnusableCase{"SampleCountZero", [](TOggVorbisInput& in) { in.SampleCount = 0; }},
        TUnusableCase{"SampleCountBeyondGranules",
                      [](TOggVorbisInput& in) { in.SampleCount = ~uint64_t{0}; }},
        TUnusableCase{"NoSetup", [](TOggVorbisInput& in) { in.SetupPacket.clear(); }},
        TUnusableCase{"SetupCutShort",
                      [](TOggVorbisInput& in) { in.SetupPacket.resize(in.SetupPacket.size() / 2); }},
        TUnusableCase{"NotASetupHeader", [](TOggVorbisInput& in) { in.SetupPacket[0] = 3; }},
        TUnusableCase{"StereoSetupForMono", [](TOggVorbisInput& in) { in.Channels = 1; }}),
    [](const testing::TestParamInfo<TUnusableCase>& info) { return info.param.Name; });

// Failing input/output: a sink that refuses after some bytes, a source that fails past some
// offset. Reading stops at once; a read failure after good packets still closes the stream.
TEST(OggRebuild, InputOutputFailuresStopWithTheirStatus) {
  const TEncoded e = oggtest::Encode(1, 22050, 40, oggtest::Tones(1, 22050, 22050));
  const Bytes data = oggtest::Pack(e.Packets);
  const TOggVorbisInput in = oggtest::InputFor(e, 1, 22050, e.Frames);

  struct TFailingSink final : TOggPageSink {
    size_t Left;
    explicit TFailingSink(size_t left) : Left(left) {}
    bool Write(const uint8_t*, size_t size) override {
      if (size > Left) return false;
      Left -= size;
      return true;
    }
  };
  TVectorSink whole;
  TMemoryPacketSource wholeSource(data.data(), data.size());
  ASSERT_EQ(RebuildOggVorbis(in, wholeSource, whole).Status, TOggRebuildStatus::Ok);
  for (const size_t allowed : {size_t{0}, whole.Data.size() / 2}) {
    TMemoryPacketSource source(data.data(), data.size());
    TFailingSink sink(allowed);
    const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
    EXPECT_EQ(r.Status, TOggRebuildStatus::WriteFailed) << allowed;
    EXPECT_FALSE(r.Reason.empty());
  }

  struct TFailingSource final : TOggPacketSource {
    const Bytes& Data;
    uint64_t FailFrom;
    TFailingSource(const Bytes& data, uint64_t failFrom) : Data(data), FailFrom(failFrom) {}
    uint64_t Size() const override { return Data.size(); }
    bool Read(uint64_t offset, uint8_t* out, size_t size) override {
      if (offset + size > FailFrom) return false;
      std::memcpy(out, Data.data() + offset, size);
      return true;
    }
  };
  for (const uint64_t failFrom : {uint64_t{0}, uint64_t{data.size() / 2}}) {
    TFailingSource source(data, failFrom);
    TVectorSink sink;
    const TOggRebuildResult r = RebuildOggVorbis(in, source, sink);
    EXPECT_EQ(r.Status, TOggRebuildStatus::ReadFailed) << failFrom;
    EXPECT_NE(r.Reason.find("cannot read"), std::string::npos) << r.Reason;
    EXPECT_EQ(r.Written, failFrom > 0);
    if (r.Written) {
      const oggtest::TOggRead ogg = oggtest::ReadOgg(sink.Data);
      ASSERT_TRUE(ogg.Opened);
      EXPECT_EQ(ogg.PcmTotal, static_cast<int64_t>(r.Frames));
    }
  }
}

// Pages leave as their packets arrive: the first half of the stream is written while the second
// half of the data is still unread, so a long sample never sits in memory whole.
TEST(OggRebuild, StreamsPagesWhileReading) {
  // Noise makes packets large enough that the headers and the last page are a small part.
  const TEncoded e = oggtest::Encode(2, 44100, 40, oggtest::NoisyTones(2, 44100, 5 * 44100));
  const Bytes data = oggtest::Pack(e.Packets);
  const TOggVorbisInput in = oggtest::InputFor(e, 2, 44100, e.Frames);

  struct TTrackingSource final : TOggPacketSource {
    TMemoryPacketSource Inner;
    uint64_t ReadUpTo = 0;
    explicit TTrackingSource(const Bytes& d) : Inner(d.data(), d.size()) {}
    uint64_t Size() const override { return Inner.Size(); }
    bool Read(uint64_t offset, uint8_t* out, size_t size) override {
      ReadUpTo = std::max<uint64_t>(ReadUpTo, offset + size);
      return Inner.Read(offset, out, size);
    }
  } source(data);
  struct TTrackingSink final : TOggPageSink {
    const TTrackingSource& Source;
    size_t WrittenBeforeHalf = 0, Total = 0;
    explicit TTrackingSink(const TTrackingSource& s) : Source(s) {}
    bool Write(const uint8_t*, size_t size) override {
      Total += size;
      if (Source.ReadUpTo <= Source.Inner.Size() / 2) WrittenBeforeHalf = Total;
      return true;
    }
  } sink(source);
  ASSERT_EQ(RebuildOggVorbis(in, source, sink).Status, TOggRebuildStatus::Ok);
  EXPECT_GT(sink.WrittenBeforeHalf, sink.Total * 2 / 5);
  EXPECT_EQ(source.ReadUpTo, data.size());
}

}  // namespace
