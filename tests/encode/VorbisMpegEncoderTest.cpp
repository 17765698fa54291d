// Vorbis and MPEG encoders against the decoders: the loudness envelope of the decoded audio
// follows the input, the declared length is exact, and settings that cannot be met are refused
// with the reason. Layer II is decoded by libmpg123 itself, not through the decoding library.
#include "tests/encode/EncodeTestSupport.h"

#include "decode/setups/VorbisSetupIndex.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"
#include "tests/support/CorpusExpectations.h"

#include <mpg123.h>

#include <algorithm>

using namespace encodetest;

namespace {

// Each round-trip test encodes audio from MusicLike, decodes the result and compares 4096-frame
// RMS envelopes or sample alignment with the input. The Vorbis round trip starts from the CRC of
// an indexed setup and hands the same CRC to the decoder. The MPEG tests first split the stored
// bytes with CheckedFrames, then skip LeadingFrames before comparing audio. The refusal tests
// match part of the error text, so a refusal for another reason fails. kFrames is 82920, a
// multiple of neither 4096 nor 1152, so a length rounded to whole blocks would fail the exact
// count checks.
constexpr uint64_t kFrames = 4096 * 20 + 1000;

std::vector<double> Envelope(const std::vector<int16_t>& pcm, uint32_t channels) {
  return RmsPer4096Frames(pcm, channels);
}

// ---- Vorbis ------------------------------------------------------------------------------------

const TVorbisSetupIndexEntry* IndexEntry(uint32_t channels, uint32_t rate,
                                         TVorbisSetupRecipe recipe) {
  // The first match in index order wins, and entries below quality 30 are passed over. Callers
  // assert on the null returned when nothing matches, because they read the entry's fields next.
  for (const auto& e : VorbisSetupIndex())
    if (e.Channels == channels && e.Rate == rate && e.Recipe == recipe && e.Quality >= 30)
      return &e;
  return nullptr;
}

TEST(VorbisEncoder, EncodesWithTheSetupANamedCrcStandsFor) {
  struct TCase {
    // IndexRate only picks the index entry, while SampleRate is the rate of the audio: {2, 2,
    // 44100, 32000} encodes 32000 Hz audio with a setup indexed at 44100 Hz. SetupChannels is 1
    // where several channels share a mono setup.
    uint32_t Channels, SetupChannels, IndexRate, SampleRate;
  };
  // The same rate as the index names, and a sample rate of the same band (whose quality search
  // or the index's own rate must end on the same setup); several channels on a mono setup,
  // coded uncoupled (5.1 included, which libvorbisenc would couple).
  for (const TCase c : {TCase{1, 1, 44100, 44100}, TCase{2, 2, 48000, 48000},
                        TCase{2, 2, 44100, 32000}, TCase{6, 1, 48000, 48000},
                        TCase{4, 1, 44100, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.Channels << " ch, setup of " << c.IndexRate << " Hz, sample at " << c.SampleRate);
    const auto* entry = IndexEntry(c.SetupChannels, c.IndexRate, TVorbisSetupRecipe::Stock);
    ASSERT_NE(entry, nullptr);
    const TPcmAudio pcm = MusicLike(c.Channels, c.SampleRate, kFrames);
    TVorbisEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeVorbisForSetup(pcm, entry->Crc, encoded, error)) << error;
    EXPECT_EQ(encoded.SetupCrc, entry->Crc);
    EXPECT_EQ(encoded.BlockSizes[0], entry->BlockSizes[0]);
    EXPECT_EQ(encoded.BlockSizes[1], entry->BlockSizes[1]);
    EXPECT_EQ(encoded.FrameCount, kFrames);
    // The sub-sound declares the channels and rate of the audio, not those of the setup, so the
    // case with six channels on a mono setup declares 6. The setup itself is named only by the CRC
    // set below.
    TSubSound sound = Sound(fsbcodec::Vorbis, c.Channels, c.SampleRate, encoded.FrameCount);
    sound.HasVorbisCrc = true;
    sound.VorbisCrc = encoded.SetupCrc;
    const auto decoded = Decode(sound, encoded.Data);
    ExpectEnvelope(Envelope(decoded, c.Channels), Envelope(PcmTo16(pcm), c.Channels));
  }
}

TEST(VorbisEncoder, RefusesSetupsItCannotMake) {
  const TPcmAudio mono = MusicLike(1, 16000, 8000);
  TVorbisEncoded encoded;
  std::string error;
  EXPECT_FALSE(EncodeVorbisForSetup(mono, 0x12345678, encoded, error));
  EXPECT_NE(error.find("no known encoder settings"), std::string::npos) << error;
  EXPECT_FALSE(CanEncodeVorbisSetup(0x12345678, 1, error));

  // This CRC is in the index, so the refusal has to come from the entry's recipe and not from a
  // failed lookup as above.
  const auto* variant = IndexEntry(1, 16000, TVorbisSetupRecipe::Blocks256x2048);
  ASSERT_NE(variant, nullptr);
  EXPECT_FALSE(EncodeVorbisForSetup(mono, variant->Crc, encoded, error));
  EXPECT_NE(error.find("is a variant"), std::string::npos) << error;
  EXPECT_FALSE(CanEncodeVorbisSetup(variant->Crc, 1, error));

  const auto* stereo = IndexEntry(2, 44100, TVorbisSetupRecipe::Stock);
  ASSERT_NE(stereo, nullptr);
  // The rate matches the setup's, which leaves the channel count as the mismatch. The last check
  // accepts the same CRC for two channels, showing that the setup itself can be made.
  EXPECT_FALSE(EncodeVorbisForSetup(MusicLike(1, 44100, 8000), stereo->Crc, encoded, error));
  EXPECT_NE(error.find("made for 2 channel(s), not 1"), std::string::npos) << error;
  EXPECT_TRUE(CanEncodeVorbisSetup(stereo->Crc, 2, error)) << error;
}

TEST(VorbisEncoder, StockSettingsGiveTheirIndexedSetup) {
  const TPcmAudio pcm = MusicLike(2, 22050, 30000);
  TVorbisEncoded encoded;
  std::string error;
  ASSERT_TRUE(EncodeVorbisStock(pcm, 50, encoded, error)) << error;
  // No CRC was asked for here, so the lookup proves that the setup the encoder arrived at is one
  // the index knows.
  const auto entry = FindVorbisSetupIndexEntry(encoded.SetupCrc);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Recipe, TVorbisSetupRecipe::Stock);
  EXPECT_EQ(encoded.FrameCount, 30000u);
  EXPECT_FALSE(EncodeVorbisStock(pcm, 500, encoded, error));
}

// ---- MPEG --------------------------------------------------------------------------------------

// A sample's channels, rate and MPEG settings.
struct TMpegCase {
  // Kbps is the bitrate of each stream, not of the whole sample: six channels at 160 make three
  // stereo streams of 160 kbit/s each. Alignment is the byte multiple at which each frame starts,
  // and it must not be zero because CheckedFrames divides by it.
  uint32_t Channels, Rate, Kbps, Alignment;
  TMpegChannelMode Mode;
};

// Every frame of encoded: a header of the layer, bitrate and rate asked for, stereo streams in the
// mode asked for and a mono stream in mono, zeros up to the alignment. Returns the frames without
// their filler, in stored order.
std::vector<TBytes> CheckedFrames(const TMpegEncoded& encoded, uint32_t layer, const TMpegCase& c) {
  const TMpegChannelMode mode = c.Mode;
  std::vector<TBytes> frames;
  size_t at = 0;
  while (at < encoded.Data.size()) {
    const auto header = at + kMpegHeaderSize <= encoded.Data.size()
                            ? DecodeMpegFrameHeader(encoded.Data.data() + at)
                            : std::nullopt;
    // Without a whole frame there is no length to step by, so the walk stops here and returns the
    // frames found so far.
    if (!header || at + header->FrameSize > encoded.Data.size()) {
      ADD_FAILURE() << "no whole frame at " << at;
      break;
    }
    EXPECT_EQ(header->Layer, layer);
    EXPECT_EQ(header->Bitrate, c.Kbps * 1000);
    EXPECT_EQ(header->SampleRate, c.Rate);
    // libtwolame codes a joint stereo stream's frames in plain stereo where the bits suffice.
    const bool plainForJoint = layer == 2 && mode == TMpegChannelMode::JointStereo &&
                               header->ChannelMode == 0;
    if (!plainForJoint) {
      // The cast relies on TMpegChannelMode having the values of the header's two-bit mode field,
      // where 3 is mono. An odd last channel has a mono stream of its own, so it is checked
      // against 3 whatever mode the case names.
      EXPECT_EQ(header->ChannelMode, header->Channels == 1 ? 3 : static_cast<uint8_t>(mode));
    }
    const size_t end = at + header->FrameSize;
    frames.emplace_back(encoded.Data.begin() + static_cast<ptrdiff_t>(at),
                        encoded.Data.begin() + static_cast<ptrdiff_t>(end));
    // Rounds up to the next multiple of the alignment. A first frame of 313 bytes with alignment 4
    // gives (313 + 3) / 4 * 4 = 316, so three filler bytes are checked; a frame that already ends
    // on a multiple gets none.
    at = (end + c.Alignment - 1) / c.Alignment * c.Alignment;
    // The rounded position can lie past the data when the last frame carries no filler, so the
    // range is clamped to the end.
    EXPECT_TRUE(std::all_of(encoded.Data.begin() + static_cast<ptrdiff_t>(end),
                            encoded.Data.begin() + static_cast<ptrdiff_t>(std::min(at, encoded.Data.size())),
                            [](uint8_t b) { return b == 0; }));
  }
  return frames;
}

TEST(MpegEncoder, DecodesToTheAudioAfterTheStatedLead) {
  for (const TMpegCase c : {TMpegCase{1, 44100, 96, 4, TMpegChannelMode::Mono},
                        TMpegCase{2, 48000, 192, 4, TMpegChannelMode::JointStereo},
                        TMpegCase{2, 22050, 64, 4, TMpegChannelMode::Stereo},
                        TMpegCase{1, 8000, 24, 4, TMpegChannelMode::Mono},
                        TMpegCase{6, 44100, 160, 16, TMpegChannelMode::JointStereo},
                        TMpegCase{3, 44100, 128, 16, TMpegChannelMode::Stereo}}) {
    SCOPED_TRACE(testing::Message() << c.Channels << " ch " << c.Rate << " Hz " << c.Kbps << " kbit/s");
    const TPcmAudio pcm = MusicLike(c.Channels, c.Rate, kFrames);
    TMpegEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeMpeg(pcm, {3, c.Kbps, c.Mode, c.Alignment}, encoded, error)) << error;
    // The declared count includes the encoder's delay, so a reader has to drop LeadingFrames to
    // get back the input's length.
    EXPECT_EQ(encoded.FrameCount, encoded.LeadingFrames + kFrames);
    EXPECT_GT(encoded.LeadingFrames, 1000u);
    EXPECT_LT(encoded.LeadingFrames, 2000u);

    const std::vector<TBytes> frames = CheckedFrames(encoded, 3, c);
    const auto monoFrames = std::count_if(frames.begin(), frames.end(), [](const TBytes& f) {
      return DecodeMpegFrameHeader(f.data())->Channels == 1;
    });
    // Channels are paired into stereo streams, with a mono stream for an odd one: 6 channels give
    // 3 streams and 3 channels give 2. MpegFrames counts the frames of one stream, so the stored
    // total is that count times the streams.
    EXPECT_EQ(frames.size(), encoded.MpegFrames * ((c.Channels + 1) / 2));
    EXPECT_EQ(static_cast<uint64_t>(monoFrames), encoded.MpegFrames * (c.Channels % 2));

    TSubSound sound = Sound(fsbcodec::Mpeg, c.Channels, c.Rate, encoded.FrameCount);
    sound.MpegAlignment = c.Alignment;
    const auto decoded = Decode(sound, encoded.Data);
    ASSERT_EQ(decoded.size(), encoded.FrameCount * c.Channels);
    const std::vector<int16_t> audio(decoded.begin() + encoded.LeadingFrames * c.Channels, decoded.end());
    ExpectEnvelope(Envelope(audio, c.Channels), Envelope(PcmTo16(pcm), c.Channels));
    // The lead is the delay: the audio lines up sample for sample (a tone correlates best there).
    const auto input = PcmTo16(pcm);
    // The envelope is too coarse to notice a delay that is off by a few samples, so the first
    // channel is also correlated with the input at shifts from -3 to 3.
    double best = -1, at0 = 0, around = 0;
    for (int shift = -3; shift <= 3; ++shift) {
      double dot = 0;
      // The window starts well inside the audio, so a shift of -3 still lands on a valid frame.
      // The sum is unsigned and the negative shift wraps, but adding it to the larger position
      // gives the right index.
      for (uint64_t f = 4096; f < 8192; ++f)
        dot += static_cast<double>(input[f * c.Channels]) *
               decoded[(f + encoded.LeadingFrames + shift) * c.Channels];
      if (shift == 0) at0 = dot;
      else around = std::max(around, dot);
      best = std::max(best, dot);
    }
    // Exact comparison works here because best is a copy of one of the computed sums: it equals
    // at0 unless a neighbour is strictly greater.
    EXPECT_EQ(best, at0) << "a neighbouring shift correlates better: " << around;
  }
}

// libmpg123 on its own, without gapless trimming: the frames of each stream (they take turns) fed
// to a handle of their own, the streams' channels interleaved in order.
std::vector<int16_t> Mpg123Decode(const std::vector<TBytes>& frames,
                                  const std::vector<uint32_t>& layout, uint32_t rate) {
  mpg123_init();
  std::vector<std::vector<int16_t>> streams(layout.size());
  for (size_t s = 0; s < layout.size(); ++s) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Any samples trimmed by the decoder would move the output against LeadingFrames, which counts
    // from the first decoded sample.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // All output formats are cleared and a single one allowed, so the decoder must deliver 16-bit
    // samples with the stream's channel count. The cast and the interleaving below depend on that.
    mpg123_format_none(h);
    mpg123_format(h, static_cast<long>(rate), layout[s] == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    // With two streams, stream 0 takes frames 0, 2, 4 and stream 1 takes 1, 3, 5. Everything is
    // fed before decoding starts, so the loop below never has to supply more.
    for (size_t f = s; f < frames.size(); f += layout.size())
      mpg123_feed(h, frames[f].data(), frames[f].size());
    for (;;) {
      off_t number;
      unsigned char* audio;
      size_t bytes;
      const int rc = mpg123_decode_frame(h, &number, &audio, &bytes);
      // This result announces the format before the first audio and is not an error; stopping on
      // it would leave the stream empty.
      if (rc == MPG123_NEW_FORMAT) continue;
      // Running out of input and a decoding error both end the loop, so a failed stream shows up
      // as output that is too short.
      if (rc != MPG123_OK) break;
      const auto* p = reinterpret_cast<const int16_t*>(audio);
      // The audio buffer belongs to the handle and is reused by later calls, so the samples are
      // copied at once.
      streams[s].insert(streams[s].end(), p, p + bytes / 2);
    }
    mpg123_delete(h);
  }
  std::vector<int16_t> out;
  for (size_t f = 0;; ++f) {
    for (size_t s = 0; s < layout.size(); ++s) {
      // Output ends with the shortest stream, so it holds only complete frames. For layout {2, 1}
      // each pass appends two samples of the first stream and one of the second. The layout must
      // not be empty, as this is the only way out of the outer loop.
      if ((f + 1) * layout[s] > streams[s].size()) return out;
    }
    for (size_t s = 0; s < layout.size(); ++s)
      out.insert(out.end(), streams[s].begin() + static_cast<ptrdiff_t>(f * layout[s]),
                 streams[s].begin() + static_cast<ptrdiff_t>((f + 1) * layout[s]));
  }
}

// Layer II through libtwolame, at MPEG-1 and MPEG-2 rates, in every channel mode and in streams
// taking turns: libmpg123 decodes it to the input after the stated lead.
TEST(MpegEncoder, LayerTwoDecodesToTheInputAfterTheStatedLead) {
  for (const TMpegCase c : {TMpegCase{1, 44100, 160, 4, TMpegChannelMode::Mono},
                        TMpegCase{2, 48000, 256, 4, TMpegChannelMode::Stereo},
                        TMpegCase{2, 32000, 192, 2, TMpegChannelMode::JointStereo},
                        TMpegCase{2, 44100, 224, 4, TMpegChannelMode::DualChannel},
                        TMpegCase{2, 22050, 128, 4, TMpegChannelMode::JointStereo},
                        TMpegCase{1, 16000, 64, 4, TMpegChannelMode::Mono},
                        TMpegCase{3, 48000, 192, 16, TMpegChannelMode::Stereo}}) {
    SCOPED_TRACE(testing::Message() << c.Channels << " ch " << c.Rate << " Hz " << c.Kbps << " kbit/s");
    const TPcmAudio pcm = MusicLike(c.Channels, c.Rate, kFrames);
    TMpegEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeMpeg(pcm, {2, c.Kbps, c.Mode, c.Alignment}, encoded, error)) << error;
    EXPECT_EQ(encoded.FrameCount, encoded.LeadingFrames + kFrames);
    const std::vector<TBytes> frames = CheckedFrames(encoded, 2, c);
    // Three channels give {2, 1} and one channel gives {1}, the order in which the streams take
    // turns in the stored frames.
    std::vector<uint32_t> layout(c.Channels / 2, 2);
    if (c.Channels % 2) layout.push_back(1);
    EXPECT_EQ(frames.size(), encoded.MpegFrames * layout.size());

    const std::vector<int16_t> decoded = Mpg123Decode(frames, layout, c.Rate);
    // The decoder returns whole MPEG frames, while the declared count may end inside the last one,
    // so more output than declared is allowed.
    ASSERT_GE(decoded.size(), encoded.FrameCount * c.Channels);
    const std::vector<int16_t> input = PcmTo16(pcm);
    const auto audio = [&](uint64_t lead) {
      return std::vector<int16_t>(decoded.begin() + static_cast<ptrdiff_t>(lead * c.Channels),
                                  decoded.begin() + static_cast<ptrdiff_t>((lead + kFrames) * c.Channels));
    };
    // The audio lines up sample for sample at the lead: one sample off is far worse.
    const double snr = SnrDb(input, audio(encoded.LeadingFrames));
    EXPECT_GT(snr, 25.0);
    // A drop of 6 dB means about four times the noise power, so a lead wrong by one sample in
    // either direction cannot pass for the right one.
    EXPECT_LT(SnrDb(input, audio(encoded.LeadingFrames - 1)), snr - 6);
    EXPECT_LT(SnrDb(input, audio(encoded.LeadingFrames + 1)), snr - 6);
  }
}

TEST(MpegEncoder, RefusesWhatTheLayerCannotCarry) {
  const TPcmAudio stereo = MusicLike(2, 44100, 4000);
  TMpegEncoded encoded;
  std::string error;
  struct TCase {
    TPcmAudio Pcm;
    TMpegSettings Settings;
    const char* Reason;
  };
  // Settings are layer, bitrate, mode and alignment. In the three-channel case 256 kbit/s suits
  // the stereo pair, but the third channel's mono stream cannot have it, hence the reason naming 1
  // channel.
  const TCase cases[] = {
      {stereo, {1, 128, TMpegChannelMode::Stereo, 4}, "layer 1 cannot be written"},
      {stereo, {3, 144, TMpegChannelMode::Stereo, 4}, "no bitrate of 144 kbit/s for 2"},
      {stereo, {2, 80, TMpegChannelMode::Stereo, 4}, "layer II at 44100 Hz has no bitrate of 80"},
      {MusicLike(3, 44100, 4000), {2, 256, TMpegChannelMode::Stereo, 16},
       "no bitrate of 256 kbit/s for 1 channel"},
      {MusicLike(1, 11025, 4000), {2, 64, TMpegChannelMode::Mono, 4}, "no MPEG-2.5"},
      {MusicLike(1, 44000, 4000), {3, 128, TMpegChannelMode::Mono, 4}, "no rate of 44000"},
      {stereo, {3, 128, TMpegChannelMode::Mono, 4}, "mono channel mode"},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(EncodeMpeg(c.Pcm, c.Settings, encoded, error)) << c.Reason;
    // The error string is shared by all cases, but each reason is different, so a message left
    // from an earlier case would not match.
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
  }
}

}  // namespace
