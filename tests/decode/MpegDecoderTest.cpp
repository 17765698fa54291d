// MPEG sub-sound decoding: LAME-encoded sines packed the way banks store them (zero-padded frames,
// several streams taking turns), decoded and compared with the source and with libmpg123 itself.
#include "decode/Decode.h"
#include "decode/Decoder.h"
#include "format/MpegFrame.h"
#include "tests/support/TestEncoders.h"
#include "tests/decode/DecodeTestSupport.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using decodetest::MemorySource;

// A rising tone starting at a frequency of its own per channel, so swapped channels show and the
// codec's delay has one clear correlation peak.
std::vector<int16_t> Sines(uint32_t channels, uint32_t rate, size_t frames) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate;
      pcm[f * channels + c] = static_cast<int16_t>(
          12000 * std::sin(2 * M_PI * ((300.0 + 170.0 * c) * t + 400.0 * t * t)));
    }
  return pcm;
}

// Raw MPEG frames from LAME, as banks hold them: without a LAME/Info frame.
Bytes EncodeMp3(uint32_t channels, uint32_t rate, const std::vector<int16_t>& pcm) {
  Bytes out = testencoders::EncodeMp3(channels, rate, pcm);
  EXPECT_FALSE(out.empty());
  return out;
}

std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  while (pos + kMpegHeaderSize <= stream.size()) {
    const auto info = DecodeMpegFrameHeader(stream.data() + pos);
    if (!info || pos + info->FrameSize > stream.size()) break;
    frames.emplace_back(stream.begin() + pos, stream.begin() + pos + info->FrameSize);
    pos += info->FrameSize;
  }
  EXPECT_EQ(pos, stream.size()) << "frame lengths must cover the encoder's output exactly";
  return frames;
}

// Frames of every stream in turn, each padded with zeros to a multiple of align bytes.
Bytes Pack(const std::vector<std::vector<Bytes>>& streams, size_t align) {
  Bytes out;
  size_t count = 0;
  for (const auto& s : streams) count = std::max(count, s.size());
  for (size_t i = 0; i < count; ++i)
    for (const auto& s : streams) {
      if (i >= s.size()) continue;
      out.insert(out.end(), s[i].begin(), s[i].end());
      while (out.size() % align) out.push_back(0);
    }
  return out;
}

// Everything libmpg123 makes of one plain, unpadded stream.
std::vector<int16_t> ReferenceDecode(const Bytes& stream, uint32_t channels, uint32_t rate) {
  mpg123_init();
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_format_none(h);
  mpg123_format(h, static_cast<long>(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                MPG123_ENC_SIGNED_16);
  mpg123_open_feed(h);
  mpg123_feed(h, stream.data(), stream.size());
  std::vector<int16_t> pcm;
  for (;;) {
    off_t num;
    unsigned char* audio;
    size_t bytes;
    const int rc = mpg123_decode_frame(h, &num, &audio, &bytes);
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) break;
    const auto* s = reinterpret_cast<const int16_t*>(audio);
    pcm.insert(pcm.end(), s, s + bytes / 2);
  }
  mpg123_delete(h);
  return pcm;
}

using decodetest::DecodeAll;
using decodetest::Decoded;

TSubSound MpegSound(uint32_t channels, uint32_t rate, uint32_t samples, size_t dataSize,
                    uint64_t offset = 0) {
  TSubSound s;
  s.Codec = 11;
  s.Channels = channels;
  s.Frequency = rate;
  s.FrameCount = samples;
  s.DataOffset = offset;
  s.DataSize = dataSize;
  return s;
}

Decoded Decode(const TSubSound& sound, const Bytes& file, size_t pieceBytes = 65536) {
  MemorySource source(file);
  Decoded d;
  auto decoder = CreateMpegDecoder(sound, source, d.Status);
  if (!decoder) return d;
  EXPECT_EQ(decoder->Bits(), 16u);
  return DecodeAll(*decoder, pieceBytes);
}

double Correlation(const std::vector<int16_t>& a, size_t aStride, size_t aChannel,
                   const std::vector<int16_t>& b, size_t bStride, size_t bChannel, size_t lag,
                   size_t frames) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double x = a[(f + lag) * aStride + aChannel];
    const double y = b[f * bStride + bChannel];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A source of layout.size() streams with the given channel counts, packed for a bank.
struct MpegFixture {
  uint32_t Channels = 0;
  std::vector<int16_t> Source;   // all channels interleaved
  std::vector<Bytes> Streams;    // plain encoder output per stream
  Bytes Packed;
};

MpegFixture MakeFixture(const std::vector<uint32_t>& layout, uint32_t rate, size_t frames,
                        size_t align) {
  MpegFixture fx;
  for (const uint32_t c : layout) fx.Channels += c;
  fx.Source = Sines(fx.Channels, rate, frames);
  std::vector<std::vector<Bytes>> split;
  uint32_t first = 0;
  for (const uint32_t c : layout) {
    std::vector<int16_t> part(frames * c);
    for (size_t f = 0; f < frames; ++f)
      for (uint32_t k = 0; k < c; ++k) part[f * c + k] = fx.Source[f * fx.Channels + first + k];
    fx.Streams.push_back(EncodeMp3(c, rate, part));
    split.push_back(SplitFrames(fx.Streams.back()));
    first += c;
  }
  fx.Packed = Pack(split, align);
  return fx;
}

struct LayoutCase {
  const char* Name;
  std::vector<uint32_t> Layout;
  uint32_t Rate;
  size_t Align;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class MpegLayouts : public testing::TestWithParam<LayoutCase> {};

// The output equals libmpg123's decoding of each plain stream, channels of stream 0 first, cut to
// exactly the declared length; and it is the source sine, delayed by the codec, in every channel.
TEST_P(MpegLayouts, DecodesPaddedStreamsInterleaved) {
  const LayoutCase& c = GetParam();
  const size_t frames = c.Rate / 2;
  const MpegFixture fx = MakeFixture(c.Layout, c.Rate, frames, c.Align);
  const Decoded d = Decode(MpegSound(fx.Channels, c.Rate, frames, fx.Packed.size()), fx.Packed);
  ASSERT_EQ(d.Status, TDecodeStatus::Ok);
  ASSERT_EQ(d.Pcm.size(), frames * fx.Channels);

  uint32_t first = 0;
  for (size_t s = 0; s < c.Layout.size(); ++s) {
    const uint32_t sc = c.Layout[s];
    const auto reference = ReferenceDecode(fx.Streams[s], sc, c.Rate);
    ASSERT_GE(reference.size(), frames * sc);
    for (size_t f = 0; f < frames; ++f)
      for (uint32_t k = 0; k < sc; ++k)
        ASSERT_EQ(d.Pcm[f * fx.Channels + first + k], reference[f * sc + k])
            << "stream " << s << " channel " << k << " frame " << f;
    first += sc;
  }

  // Find the codec delay on channel 0, then every channel must match its own source there.
  size_t bestLag = 0;
  double best = -1;
  for (size_t lag = 0; lag < 2500; ++lag) {
    const double r = Correlation(d.Pcm, fx.Channels, 0, fx.Source, fx.Channels, 0, lag, 4000);
    if (r > best) best = r, bestLag = lag;
  }
  // Without a LAME/Info frame nothing is dropped: LAME's 576 samples of encoder delay and the
  // decoder's 529 stay in front of the signal.
  EXPECT_EQ(bestLag, 1105u);
  const size_t compared = frames - bestLag - 1;
  for (uint32_t ch = 0; ch < fx.Channels; ++ch)
    EXPECT_GT(Correlation(d.Pcm, fx.Channels, ch, fx.Source, fx.Channels, ch, bestLag, compared),
              0.98)
        << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Banks, MpegLayouts,
    testing::Values(LayoutCase{"Mono44100", {1}, 44100, 4},
                    LayoutCase{"Stereo48000", {2}, 48000, 4},
                    LayoutCase{"Mpeg2Mono22050", {1}, 22050, 4},
                    LayoutCase{"SixChannelsThreeStereoStreams", {2, 2, 2}, 44100, 16},
                    LayoutCase{"ThreeChannelsStereoAndMono", {2, 1}, 32000, 16}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MpegDecoder, DataAtAnOffsetAndLongerDeclaredLengthEndsInBoundedSilence) {
  const MpegFixture fx = MakeFixture({2}, 44100, 10000, 4);
  Bytes file(100, 0xAB);  // bytes of the bank before the sub-sound's data
  file.insert(file.end(), fx.Packed.begin(), fx.Packed.end());
  file.insert(file.end(), 50, 0xCD);  // and after it
  const auto reference = ReferenceDecode(fx.Streams[0], 2, 44100);
  const uint64_t decodable = reference.size() / 2;
  // Up to the bound the missing frames are silence; past it (up to the largest length a bank
  // can declare) the decoded frames are delivered and the sub-sound is damaged.
  for (const uint64_t declared : {decodable + 3000, decodable + kMaxSilentTailFrames,
                                  decodable + kMaxSilentTailFrames + 1, uint64_t{1} << 30}) {
    SCOPED_TRACE(declared);
    const Decoded d = Decode(MpegSound(2, 44100, declared, fx.Packed.size(), 100), file);
    const bool padded = declared - decodable <= kMaxSilentTailFrames;
    ASSERT_EQ(d.Status, padded ? TDecodeStatus::Ok : TDecodeStatus::Damaged);
    ASSERT_EQ(d.Pcm.size(), (padded ? declared : decodable) * 2);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), d.Pcm.begin()));
    EXPECT_TRUE(std::all_of(d.Pcm.begin() + static_cast<ptrdiff_t>(reference.size()),
                            d.Pcm.end(), [](int16_t v) { return v == 0; }));
  }
}

// A LAME/Info frame at the start is no audio, and the delay and padding it records are not
// trimmed: the bank's length counts every audio frame in full, the encoder delay included, and
// the output is what libmpg123 makes of the audio frames alone, whatever the counts it states.
TEST(MpegDecoder, InfoFrameIsSkippedAndNothingIsTrimmed) {
  const Bytes stream = EncodeMp3(2, 44100, Sines(2, 44100, 20000));
  std::vector<Bytes> frames = SplitFrames(stream);
  const uint64_t declared = frames.size() * uint64_t{1152};
  // Counts that fall short of the stored frames do not end the stream either.
  const Bytes info = testencoders::LameInfoFrame(
      stream.data(), static_cast<uint32_t>(frames.size() / 2),
      static_cast<uint32_t>(stream.size() / 2), 576, 1000);
  ASSERT_FALSE(info.empty());
  frames.insert(frames.begin(), info);
  const Bytes packed = Pack({frames}, 4);
  const auto reference = ReferenceDecode(stream, 2, 44100);
  ASSERT_EQ(reference.size(), declared * 2);
  const Decoded d = Decode(MpegSound(2, 44100, declared, packed.size()), packed);
  ASSERT_EQ(d.Status, TDecodeStatus::Ok);
  ASSERT_EQ(d.Pcm.size(), declared * 2);
  EXPECT_TRUE(d.Pcm == reference);
}

// Mono frames in a stereo sub-sound are doubled, stereo frames in a mono one mixed down.
TEST(MpegDecoder, FramesWithOtherChannelCountFollowTheSubSound) {
  const MpegFixture mono = MakeFixture({1}, 44100, 8000, 4);
  const Decoded up = Decode(MpegSound(2, 44100, 8000, mono.Packed.size()), mono.Packed);
  ASSERT_EQ(up.Status, TDecodeStatus::Ok);
  ASSERT_EQ(up.Pcm.size(), 16000u);
  for (size_t f = 0; f < 8000; ++f) ASSERT_EQ(up.Pcm[2 * f], up.Pcm[2 * f + 1]);

  const MpegFixture stereo = MakeFixture({2}, 44100, 8000, 4);
  const Decoded down = Decode(MpegSound(1, 44100, 8000, stereo.Packed.size()), stereo.Packed);
  ASSERT_EQ(down.Status, TDecodeStatus::Ok);
  EXPECT_EQ(down.Pcm.size(), 8000u);
}

TEST(MpegDecoder, PieceSizeAndRestartDoNotChangeTheOutput) {
  const MpegFixture fx = MakeFixture({2, 2, 2}, 48000, 20000, 16);
  const TSubSound sound = MpegSound(6, 48000, 20000, fx.Packed.size());
  const Decoded whole = Decode(sound, fx.Packed);
  ASSERT_EQ(whole.Status, TDecodeStatus::Ok);
  ASSERT_EQ(whole.Pcm.size(), 20000u * 6);
  EXPECT_EQ(Decode(sound, fx.Packed, 12 * 7).Pcm, whole.Pcm);

  MemorySource source(fx.Packed);
  TDecodeStatus status;
  auto decoder = CreateMpegDecoder(sound, source, status);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> piece(12 * 5000);
  size_t produced = 0;
  ASSERT_EQ(decoder->Read(piece.data(), piece.size(), produced), TDecodeStatus::Ok);
  EXPECT_EQ(produced, piece.size());
  EXPECT_EQ(decoder->Read(piece.data(), 11, produced), TDecodeStatus::Unsupported)
      << "less than one frame cannot be delivered";
  ASSERT_EQ(decoder->Restart(), TDecodeStatus::Ok);
  EXPECT_EQ(DecodeAll(*decoder, 65536).Pcm, whole.Pcm);
  EXPECT_EQ(decoder->Read(piece.data(), piece.size(), produced), TDecodeStatus::Ok);
  EXPECT_EQ(produced, 0u);
}

// What the decoder makes of stored data that is not what the sub-sound says.
TEST(MpegDecoder, DamagedDataIsReportedAfterTheGoodSamples) {
  const MpegFixture fx = MakeFixture({2}, 44100, 20000, 4);
  const auto frames = SplitFrames(fx.Streams[0]);
  const auto padded = [](size_t n) { return (n + 3) / 4 * 4; };
  const size_t firstTwo = padded(frames[0].size()) + padded(frames[1].size());
  struct Case {
    const char* Name;
    std::function<void(Bytes&, TSubSound&)> Change;
    TDecodeStatus Creation;
    bool SomeSamples;
  };
  const std::vector<Case> cases = {
      {"garbage instead of the first header",
       [](Bytes& b, TSubSound&) { b[0] = 0x12, b[1] = 0x34; }, TDecodeStatus::Damaged, false},
      {"no data at all", [](Bytes&, TSubSound& s) { s.DataSize = 0; }, TDecodeStatus::Damaged,
       false},
      {"foreign bytes between frames, more than filler",
       [&](Bytes& b, TSubSound&) { b.insert(b.begin() + firstTwo, 40, 0x55); },
       TDecodeStatus::Ok, true},
      {"data cut inside a frame",
       [&](Bytes&, TSubSound& s) { s.DataSize = firstTwo + frames[2].size() / 2; },
       TDecodeStatus::Ok, true},
      {"a frame of another sample rate",
       [&](Bytes& b, TSubSound&) { b[firstTwo + 2] ^= 0x04; }, TDecodeStatus::Ok, true},
      {"stream layout short of the channels",
       [](Bytes&, TSubSound& s) { s.Channels = 3; }, TDecodeStatus::Damaged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes data = fx.Packed;
    TSubSound sound = MpegSound(2, 44100, 20000, UINT64_MAX);
    c.Change(data, sound);
    if (sound.DataSize == UINT64_MAX) sound.DataSize = data.size();
    MemorySource source(data);
    TDecodeStatus status;
    auto decoder = CreateMpegDecoder(sound, source, status);
    EXPECT_EQ(status, c.Creation);
    if (!decoder) continue;
    const Decoded d = DecodeAll(*decoder, 4096);
    EXPECT_EQ(d.Status, TDecodeStatus::Damaged);
    EXPECT_EQ(!d.Pcm.empty(), c.SomeSamples);
    EXPECT_LT(d.Pcm.size(), 20000u * sound.Channels);
    size_t produced = 1;
    uint8_t piece[64];
    EXPECT_EQ(decoder->Read(piece, sizeof piece, produced), TDecodeStatus::Damaged);
    EXPECT_EQ(produced, 0u);
  }
}

// Frames of every stream in turn, each followed by filler up to a multiple of align bytes; the
// filler bytes cycle through the values real banks hold there.
Bytes PackWithFiller(const std::vector<std::vector<Bytes>>& streams, size_t align) {
  static constexpr uint8_t kFiller[] = {0xC2, 0x80, 0x20, 0x65, 0xFF, 0x55};
  Bytes out;
  size_t count = 0;
  size_t next = 0;
  for (const auto& s : streams) count = std::max(count, s.size());
  for (size_t i = 0; i < count; ++i)
    for (const auto& s : streams) {
      if (i >= s.size()) continue;
      out.insert(out.end(), s[i].begin(), s[i].end());
      while (out.size() % align) out.push_back(kFiller[next++ % sizeof kFiller]);
    }
  return out;
}

// The PCM of sub-sound 0 of a bank in memory, read through the library's interface.
std::vector<int16_t> DecodeBank(const Bytes& bank, TDecodeError& error) {
  auto source = std::make_shared<TMemoryByteSource>(bank);
  std::vector<int16_t> pcm;
  auto opened = TSoundBank::Open(source, bank.size(), 0, error);
  if (!opened) return pcm;
  auto stream = opened->OpenStream(0, error);
  if (!stream) return pcm;
  std::vector<uint8_t> piece(10000);
  for (;;) {
    size_t got = 0;
    error = stream->Read(piece.data(), piece.size(), got);
    for (size_t i = 0; i + 1 < got; i += 2)
      pcm.push_back(static_cast<int16_t>(piece[i] | (piece[i + 1] << 8)));
    if (error != TDecodeError::None || got < piece.size()) return pcm;
  }
}

// Banks align frames to 2 (FSB4 MPEG_PADDED), 4 (FSB5) or 16 bytes (more than 2 channels), and
// the bytes that fill the gap after an odd-length frame are whatever the writer left there: the
// decoder steps to the boundary whatever they are, and the whole sub-sound decodes, exactly as
// the same frames with zero filler do.
TEST(MpegDecoder, FillerBytesAfterFramesAreSkippedWhateverTheyAre) {
  struct Case {
    const char* Name;
    int Version;  // 4 or 5
    std::vector<uint32_t> Layout;
    size_t Align;
  };
  const Case cases[] = {
      {"FSB4 MPEG_PADDED stereo", 4, {2}, 2},
      {"FSB4 MPEG_PADDED mono", 4, {1}, 2},
      {"FSB5 mono", 5, {1}, 4},
      {"FSB5 stereo", 5, {2}, 4},
      {"FSB5 stereo at 2 bytes", 5, {2}, 2},
      {"FSB5 six channels", 5, {2, 2, 2}, 16},
  };
  const size_t frames = 30000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const MpegFixture fx = MakeFixture(c.Layout, 44100, frames, c.Align);
    std::vector<std::vector<Bytes>> split;
    for (const Bytes& stream : fx.Streams) split.push_back(SplitFrames(stream));
    ASSERT_TRUE(std::any_of(split[0].begin(), split[0].end(),
                            [](const Bytes& f) { return f.size() % 2 == 1; }))
        << "the fixture needs odd-length frames";
    const Bytes packed = PackWithFiller(split, c.Align);
    ASSERT_NE(packed, fx.Packed);

    Bytes bank;
    if (c.Version == 4) {
      Fsb4BankSpec spec;
      spec.GlobalFlags = 0x20;  // MPEG_PADDED
      Fsb4SampleSpec sample = Fsb4Sample("music", frames, packed);
      sample.Mode = 0x200 | (fx.Channels == 1 ? 0x20 : 0x40);  // MPEG, mono or stereo
      sample.Channels = static_cast<uint16_t>(fx.Channels);
      spec.Samples = {sample};
      bank = BuildFsb4(spec);
    } else {
      Fsb5BankSpec spec;
      spec.Codec = 11;
      Fsb5SampleSpec sample;
      sample.SampleCount = frames;
      sample.Data = packed;
      sample.ChannelCode = fx.Channels == 1 ? 0 : fx.Channels == 2 ? 1 : 2;
      spec.Samples = {sample};
      bank = BuildFsb5(spec);
    }
    TDecodeError error = TDecodeError::None;
    const std::vector<int16_t> pcm = DecodeBank(bank, error);
    EXPECT_EQ(error, TDecodeError::None) << DecodeErrorText(error);
    ASSERT_EQ(pcm.size(), frames * fx.Channels);
    EXPECT_EQ(pcm, Decode(MpegSound(fx.Channels, 44100, frames, fx.Packed.size()), fx.Packed).Pcm);
  }
}

TEST(MpegDecoder, DeclaredEmptySubSoundDecodesToNothing) {
  const Decoded d = Decode(MpegSound(2, 44100, 0, 0), Bytes{});
  EXPECT_EQ(d.Status, TDecodeStatus::Ok);
  EXPECT_TRUE(d.Pcm.empty());
}

TEST(MpegDecoder, ChannelCountsItCannotHoldAreUnsupported) {
  for (const uint32_t channels : {0u, 65u}) {
    MemorySource source(Bytes(64, 0));
    TDecodeStatus status;
    EXPECT_FALSE(CreateMpegDecoder(MpegSound(channels, 44100, 100, 64), source, status));
    EXPECT_EQ(status, TDecodeStatus::Unsupported);
  }
}

// Random byte changes anywhere: the decoder ends every time, within the declared length.
TEST(MpegDecoder, CorruptedBytesNeverOverrunOrHang) {
  const MpegFixture fx = MakeFixture({2, 1}, 44100, 6000, 16);
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    Bytes data = fx.Packed;
    const int changes = 1 + round % 8;
    for (int i = 0; i < changes; ++i)
      data[random() % data.size()] = static_cast<uint8_t>(random());
    const Decoded d = Decode(MpegSound(3, 44100, 6000, data.size()), data, 1000 * 6);
    EXPECT_LE(d.Pcm.size(), 6000u * 3);
    if (d.Status == TDecodeStatus::Ok && !d.Pcm.empty()) {
      EXPECT_EQ(d.Pcm.size(), 6000u * 3);
    }
  }
}

// Through a built FSB5 bank and the library's own interface.
TEST(MpegDecoder, SixChannelBankDecodesThroughTheLibrary) {
  const MpegFixture fx = MakeFixture({2, 2, 2}, 48000, 9000, 16);
  Fsb5BankSpec spec;
  spec.Codec = 11;
  Fsb5SampleSpec sample;
  sample.Name = "surround";
  sample.SampleCount = 9000;
  sample.Data = fx.Packed;
  sample.RateIndex = 9;
  sample.ChannelCode = 2;
  spec.Samples = {sample};
  TDecodeError error = TDecodeError::None;
  const auto bank = decodetest::OpenBank(BuildFsb5(spec), error);
  ASSERT_TRUE(bank) << DecodeErrorText(error);
  const auto stream = bank->OpenStream(0, error);
  ASSERT_TRUE(stream) << DecodeErrorText(error);
  EXPECT_EQ(stream->Info().FrameCount * stream->FrameBytes(), 9000u * 12);
  TDecodeError last = TDecodeError::OutOfMemory;
  const auto pcm = decodetest::Samples16(decodetest::ReadStream(*stream, 5000, &last));
  EXPECT_EQ(last, TDecodeError::None);
  EXPECT_EQ(pcm, Decode(MpegSound(6, 48000, 9000, fx.Packed.size()), fx.Packed).Pcm);
  EXPECT_EQ(pcm.size(), 9000u * 6);
}

}  // namespace
