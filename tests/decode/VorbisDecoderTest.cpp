// Vorbis sub-sound decoding: libvorbisenc packets stored the way banks store them (u16 size before
// each packet, no headers, the setup header known only by its CRC32, found through the index).
#include "decode/Crc32.h"
#include "decode/Decoder.h"
#include "decode/VorbisSetups.h"
#include "tests/support/TestEncoders.h"
#include "tests/decode/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using decodetest::EncodeVorbis;
using decodetest::MemorySource;
using decodetest::SnrDb;
using decodetest::Tones;

using Encoded = testencoders::VorbisEncoded;
using testencoders::PackVorbisPackets;

// The data size is passed in, so a test that cuts or pads the packets has to give the size of the
// changed buffer, as the callers below do.
TSubSound VorbisSound(uint32_t channels, uint32_t rate, uint32_t samples, uint32_t crc,
                      size_t dataSize) {
  TSubSound s;
  s.Codec = 15;
  s.Channels = channels;
  s.Frequency = rate;
  s.FrameCount = samples;
  s.DataSize = dataSize;
  s.HasVorbisCrc = true;
  s.VorbisCrc = crc;
  return s;
}

using decodetest::DecodeAll;
using decodetest::Decoded;

// If the factory gives no decoder, the result carries the status it set and no samples; otherwise
// the result of DecodeAll replaces it whole. The source is declared before the decoder, so it is
// destroyed after it.
Decoded Decode(const TSubSound& sound, const Bytes& data, size_t pieceBytes = 65536) {
  MemorySource source(data);
  Decoded d;
  auto decoder = CreateVorbisDecoder(sound, source, d.Status);
  if (!decoder) return d;
  EXPECT_EQ(decoder->Bits(), 16u);
  return DecodeAll(*decoder, pieceBytes);
}

class VorbisDecoderTest : public testing::Test {};

struct RoundTrip {
  const char* Name;
  uint32_t Channels;
  uint32_t Rate;
  int Quality;
};

// Found by GoogleTest through the namespace of RoundTrip, so it has to stay beside that type.
// Without it a failing case would be printed as raw bytes, pointer included.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.Name; }

// The fixture already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class VorbisRoundTrip : public VorbisDecoderTest, public testing::WithParamInterface<RoundTrip> {};

// Decodes to the source signal, sample-aligned, with exactly the declared number of frames.
TEST_P(VorbisRoundTrip, DecodesToTheSourceWithExactLength) {
  const RoundTrip& c = GetParam();
  // The extra 123 frames put the end inside a packet: a Vorbis packet yields a quarter of its
  // block and of the previous one, a multiple of 16 as blocks have at least 64 samples, while
  // 44100 / 2 + 123 = 22173 is not. The decoder has to cut the last packet.
  const size_t frames = c.Rate / 2 + 123;
  const auto source = Tones(c.Channels, c.Rate, frames);
  const Encoded e = EncodeVorbis(c.Channels, c.Rate, c.Quality, source);
  const Bytes data = PackVorbisPackets(e.Packets);
  const Decoded d = Decode(VorbisSound(c.Channels, c.Rate, frames, e.SetupCrc, data.size()), data);
  ASSERT_EQ(d.Status, TDecodeStatus::Ok);
  // Pcm counts single samples, not frames. A wrong size stops the test here, before the signal
  // comparison.
  ASSERT_EQ(d.Pcm.size(), frames * c.Channels);
  // Vorbis is lossy, so the match is a signal-to-noise floor, taken per channel so that a good
  // channel cannot hide a bad one.
  for (uint32_t ch = 0; ch < c.Channels; ++ch)
    EXPECT_GT(SnrDb(d.Pcm, source, c.Channels, ch, frames), 15.0) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Banks, VorbisRoundTrip,
                         testing::Values(RoundTrip{"Mono44100", 1, 44100, 40},
                                         RoundTrip{"Stereo48000", 2, 48000, 0},
                                         RoundTrip{"Stereo22050LowestQuality", 2, 22050, -10},
                                         RoundTrip{"Mono8000", 1, 8000, 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(VorbisDecoderTest, PieceSizeAndRestartDoNotChangeTheOutput) {
  const auto source = Tones(2, 44100, 30000);
  const Encoded e = EncodeVorbis(2, 44100, 50, source);
  const Bytes data = PackVorbisPackets(e.Packets);
  const TSubSound sound = VorbisSound(2, 44100, 30000, e.SetupCrc, data.size());
  const Decoded whole = Decode(sound, data);
  ASSERT_EQ(whole.Status, TDecodeStatus::Ok);
  // 36 bytes are 9 stereo frames of 4 bytes, so a packet's output is spread over several reads and
  // the leftover has to survive between them.
  EXPECT_EQ(Decode(sound, data, 4 * 9).Pcm, whole.Pcm);

  MemorySource memory(data);
  TDecodeStatus status;
  auto decoder = CreateVorbisDecoder(sound, memory, status);
  ASSERT_TRUE(decoder);
  // 10000 of the 30000 frames, so the restart below happens in the middle of the stream.
  std::vector<uint8_t> piece(4 * 10000);
  size_t produced = 0;
  ASSERT_EQ(decoder->Read(piece.data(), piece.size(), produced), TDecodeStatus::Ok);
  EXPECT_EQ(produced, piece.size());
  // 3 bytes cannot hold one 4-byte stereo frame. The refused read must not stop the restart that
  // follows from working.
  EXPECT_EQ(decoder->Read(piece.data(), 3, produced), TDecodeStatus::Unsupported);
  ASSERT_EQ(decoder->Restart(), TDecodeStatus::Ok);
  EXPECT_EQ(DecodeAll(*decoder, 65536).Pcm, whole.Pcm);
}

// All packets whole but the declared length longer: silence fills up to a packet's worth or so;
// zero padding at the end of the data (empty packets, an odd zero byte) passes as a clean end.
// A longer shortfall keeps what was decoded and is damage, however long the declared length.
TEST_F(VorbisDecoderTest, CleanEndShortOfTheLengthIsFilledWithBoundedSilence) {
  const auto source = Tones(1, 44100, 20000);
  const Encoded e = EncodeVorbis(1, 44100, 40, source);
  Bytes data = PackVorbisPackets(e.Packets);
  const Decoded exact = Decode(VorbisSound(1, 44100, 20000, e.SetupCrc, data.size()), data);
  ASSERT_EQ(exact.Status, TDecodeStatus::Ok);
  // Five zeros read as two size words of 0 and one lone zero byte.
  data.insert(data.end(), 5, 0);
  // The last packet decodes a little past the source's end; how far is the encoder's business.
  const Decoded natural =
      Decode(VorbisSound(1, 44100, 1u << 30, e.SetupCrc, data.size()), data);
  // 2^30 declared frames are far more than silence may fill, so the status is damage and Pcm holds
  // just what the packets gave.
  ASSERT_EQ(natural.Status, TDecodeStatus::Damaged);
  ASSERT_GE(natural.Pcm.size(), 20000u);
  EXPECT_TRUE(std::equal(exact.Pcm.begin(), exact.Pcm.end(), natural.Pcm.begin()));

  // Mono, so the sample count is also the frame count.
  const uint64_t decodable = natural.Pcm.size();
  // The two sides of the limit: a shortfall of exactly kMaxSilentTailFrames is filled, one frame
  // more is damage.
  for (const uint64_t declared : {decodable + kMaxSilentTailFrames, decodable + kMaxSilentTailFrames + 1}) {
    SCOPED_TRACE(declared);
    const Decoded longer = Decode(VorbisSound(1, 44100, declared, e.SetupCrc, data.size()), data);
    const bool padded = declared - decodable <= kMaxSilentTailFrames;
    EXPECT_EQ(longer.Status, padded ? TDecodeStatus::Ok : TDecodeStatus::Damaged);
    ASSERT_EQ(longer.Pcm.size(), padded ? declared : decodable);
    EXPECT_TRUE(std::equal(natural.Pcm.begin(), natural.Pcm.end(), longer.Pcm.begin()));
    // In the damaged case nothing follows the decoded samples, so the range is empty and the check
    // holds trivially.
    EXPECT_TRUE(std::all_of(longer.Pcm.begin() + static_cast<ptrdiff_t>(decodable),
                            longer.Pcm.end(), [](int16_t v) { return v == 0; }));
  }
}

TEST_F(VorbisDecoderTest, DamagedPacketsAreReportedAfterTheGoodSamples) {
  const auto source = Tones(2, 44100, 40000);
  const Encoded e = EncodeVorbis(2, 44100, 30, source);
  const Bytes good = PackVorbisPackets(e.Packets);
  // Offset of the fourth packet's size word: three 2-byte size words and three packets come before
  // it.
  const size_t third = 6 + e.Packets[0].size() + e.Packets[1].size() + e.Packets[2].size();
  // Offset just past ten whole packets, where the eleventh one's size word starts; its first body
  // byte is at tenth + 2.
  const size_t tenth = [&] {
    size_t at = 0;
    for (int i = 0; i < 10; ++i) at += 2 + e.Packets[i].size();
    return at;
  }();
  struct Case {
    const char* Name;
    std::function<void(Bytes&)> Change;
  };
  // The first case leaves the size word and 48 bytes after it. The second sets the lowest bit of
  // the packet's first byte, which is 0 in Vorbis audio packets and 1 in headers. The third leaves
  // one byte where a size word needs two; being non-zero, it does not pass as padding.
  const std::vector<Case> cases = {
      {"size beyond the end of the data", [&](Bytes& b) { b.resize(tenth + 50); }},
      {"a header packet among the audio", [&](Bytes& b) { b[tenth + 2] |= 1; }},
      {"an odd non-zero byte at the end", [&](Bytes& b) {
         b.resize(tenth);
         b.push_back(7);
       }},
      {"a size word that runs into the next packet", [&](Bytes& b) { b[third] += 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes data = good;
    c.Change(data);
    const Decoded d = Decode(VorbisSound(2, 44100, 40000, e.SetupCrc, data.size()), data, 4096);
    EXPECT_EQ(d.Status, TDecodeStatus::Damaged);
    EXPECT_LT(d.Pcm.size(), 40000u * 2);
  }
}

TEST_F(VorbisDecoderTest, CorruptedBytesNeverOverrunOrHang) {
  const auto source = Tones(2, 22050, 15000);
  const Encoded e = EncodeVorbis(2, 22050, 20, source);
  const Bytes good = PackVorbisPackets(e.Packets);
  // The fixed seed gives the same damage on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    Bytes data = good;
    // Changes 1 to 10 bytes. A byte may get its old value back, or the damage may still decode, so
    // Ok is allowed below.
    for (int i = 0; i <= round % 10; ++i)
      data[random() % data.size()] = static_cast<uint8_t>(random());
    const Decoded d = Decode(VorbisSound(2, 22050, 15000, e.SetupCrc, data.size()), data, 4000);
    // The description of the sound stays intact, so bad packet bytes must not look like an
    // unsupported format.
    EXPECT_NE(d.Status, TDecodeStatus::Unsupported);
    EXPECT_LE(d.Pcm.size(), 15000u * 2);
    if (d.Status == TDecodeStatus::Ok) {
      EXPECT_EQ(d.Pcm.size(), 15000u * 2);
    }
  }
}

TEST_F(VorbisDecoderTest, SubSoundsItCannotDecodeAreUnsupported) {
  const auto source = Tones(1, 44100, 5000);
  const Encoded e = EncodeVorbis(1, 44100, 40, source);
  const Bytes data = PackVorbisPackets(e.Packets);
  struct Case {
    const char* Name;
    std::function<void(TSubSound&)> Change;
  };
  // Each change spoils one field of a description that otherwise fits the data. XOR with a
  // non-zero mask always gives a different CRC.
  const std::vector<Case> cases = {
      {"no setup CRC", [](TSubSound& s) { s.HasVorbisCrc = false; }},
      {"no channels", [](TSubSound& s) { s.Channels = 0; }},
      {"no rate", [](TSubSound& s) { s.Frequency = 0; }},
      {"no setup with this CRC", [](TSubSound& s) { s.VorbisCrc ^= 0x5A5A5A5A; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSubSound sound = VorbisSound(1, 44100, 5000, e.SetupCrc, data.size());
    c.Change(sound);
    const Decoded d = Decode(sound, data);
    EXPECT_EQ(d.Status, TDecodeStatus::Unsupported);
  }
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  // The CRC of "1234" is passed in to go on with "56789"; the returned value works as the next
  // start as it is, so data can be summed in pieces.
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text) + 4, 5,
                  Crc32(reinterpret_cast<const uint8_t*>(text), 4)),
            0xCBF43926u);
}

}  // namespace
