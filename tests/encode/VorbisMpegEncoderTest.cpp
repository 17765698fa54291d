// Vorbis and MPEG encoders against the decoders: the loudness envelope of the decoded audio
// follows the input, the declared length is exact, and settings that cannot be met are refused
// with the reason.
#include "tests/encode/EncodeTestSupport.h"

#include "decode/setups/VorbisSetupIndex.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"
#include "tests/support/CorpusExpectations.h"

#include <algorithm>

using namespace encodetest;

namespace {

constexpr uint64_t kFrames = 4096 * 20 + 1000;

std::vector<double> Envelope(const std::vector<int16_t>& pcm, uint32_t channels) {
  return RmsPer4096Frames(pcm, channels);
}

// ---- Vorbis ------------------------------------------------------------------------------------

const TVorbisSetupIndexEntry* IndexEntry(uint32_t channels, uint32_t rate,
                                         TVorbisSetupRecipe recipe) {
  for (const auto& e : VorbisSetupIndex())
    if (e.Channels == channels && e.Rate == rate && e.Recipe == recipe && e.Quality >= 30)
      return &e;
  return nullptr;
}

TEST(VorbisEncoder, EncodesWithTheSetupANamedCrcStandsFor) {
  struct TCase {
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

  const auto* variant = IndexEntry(1, 16000, TVorbisSetupRecipe::Blocks256x2048);
  ASSERT_NE(variant, nullptr);
  EXPECT_FALSE(EncodeVorbisForSetup(mono, variant->Crc, encoded, error));
  EXPECT_NE(error.find("is a variant"), std::string::npos) << error;
  EXPECT_FALSE(CanEncodeVorbisSetup(variant->Crc, 1, error));

  const auto* stereo = IndexEntry(2, 44100, TVorbisSetupRecipe::Stock);
  ASSERT_NE(stereo, nullptr);
  EXPECT_FALSE(EncodeVorbisForSetup(MusicLike(1, 44100, 8000), stereo->Crc, encoded, error));
  EXPECT_NE(error.find("made for 2 channel(s), not 1"), std::string::npos) << error;
  EXPECT_TRUE(CanEncodeVorbisSetup(stereo->Crc, 2, error)) << error;
}

TEST(VorbisEncoder, StockSettingsGiveTheirIndexedSetup) {
  const TPcmAudio pcm = MusicLike(2, 22050, 30000);
  TVorbisEncoded encoded;
  std::string error;
  ASSERT_TRUE(EncodeVorbisStock(pcm, 50, encoded, error)) << error;
  const auto entry = FindVorbisSetupIndexEntry(encoded.SetupCrc);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Recipe, TVorbisSetupRecipe::Stock);
  EXPECT_EQ(encoded.FrameCount, 30000u);
  EXPECT_FALSE(EncodeVorbisStock(pcm, 500, encoded, error));
}

// ---- MPEG --------------------------------------------------------------------------------------

TEST(MpegEncoder, DecodesToTheAudioAfterTheStatedLead) {
  struct TCase {
    uint32_t Channels, Rate, Kbps, Alignment;
    TMpegChannelMode Mode;
  };
  for (const TCase c : {TCase{1, 44100, 96, 4, TMpegChannelMode::Mono},
                        TCase{2, 48000, 192, 4, TMpegChannelMode::JointStereo},
                        TCase{2, 22050, 64, 4, TMpegChannelMode::Stereo},
                        TCase{1, 8000, 24, 4, TMpegChannelMode::Mono},
                        TCase{6, 44100, 160, 16, TMpegChannelMode::JointStereo},
                        TCase{3, 44100, 128, 16, TMpegChannelMode::Stereo}}) {
    SCOPED_TRACE(testing::Message() << c.Channels << " ch " << c.Rate << " Hz " << c.Kbps << " kbit/s");
    const TPcmAudio pcm = MusicLike(c.Channels, c.Rate, kFrames);
    TMpegEncoded encoded;
    std::string error;
    ASSERT_TRUE(EncodeMpeg(pcm, {3, c.Kbps, c.Mode, c.Alignment}, encoded, error)) << error;
    EXPECT_EQ(encoded.FrameCount, encoded.LeadingFrames + kFrames);
    EXPECT_GT(encoded.LeadingFrames, 1000u);
    EXPECT_LT(encoded.LeadingFrames, 2000u);

    // Every frame: the settings asked for, padded with zeros to the alignment.
    size_t at = 0, frames = 0, monoFrames = 0;
    while (at < encoded.Data.size()) {
      const auto header = DecodeMpegFrameHeader(encoded.Data.data() + at);
      ASSERT_TRUE(header.has_value()) << "at " << at;
      EXPECT_EQ(header->Layer, 3u);
      EXPECT_EQ(header->Bitrate, c.Kbps * 1000);
      EXPECT_EQ(header->SampleRate, c.Rate);
      // Stereo streams in the mode asked for; a mono stream (an odd channel count) in mono.
      EXPECT_EQ(header->ChannelMode, header->Channels == 1 ? 3 : static_cast<uint8_t>(c.Mode));
      monoFrames += header->Channels == 1;
      const size_t end = at + header->FrameSize;
      at = (end + c.Alignment - 1) / c.Alignment * c.Alignment;
      EXPECT_TRUE(std::all_of(encoded.Data.begin() + end, encoded.Data.begin() + at,
                              [](uint8_t b) { return b == 0; }));
      ++frames;
    }
    EXPECT_EQ(frames, encoded.MpegFrames * ((c.Channels + 1) / 2));
    EXPECT_EQ(monoFrames, encoded.MpegFrames * (c.Channels % 2));

    TSubSound sound = Sound(fsbcodec::Mpeg, c.Channels, c.Rate, encoded.FrameCount);
    sound.MpegAlignment = c.Alignment;
    const auto decoded = Decode(sound, encoded.Data);
    ASSERT_EQ(decoded.size(), encoded.FrameCount * c.Channels);
    const std::vector<int16_t> audio(decoded.begin() + encoded.LeadingFrames * c.Channels, decoded.end());
    ExpectEnvelope(Envelope(audio, c.Channels), Envelope(PcmTo16(pcm), c.Channels));
    // The lead is the delay: the audio lines up sample for sample (a tone correlates best there).
    const auto input = PcmTo16(pcm);
    double best = -1, at0 = 0, around = 0;
    for (int shift = -3; shift <= 3; ++shift) {
      double dot = 0;
      for (uint64_t f = 4096; f < 8192; ++f)
        dot += static_cast<double>(input[f * c.Channels]) *
               decoded[(f + encoded.LeadingFrames + shift) * c.Channels];
      if (shift == 0) at0 = dot;
      else around = std::max(around, dot);
      best = std::max(best, dot);
    }
    EXPECT_EQ(best, at0) << "a neighbouring shift correlates better: " << around;
  }
}

TEST(MpegEncoder, RefusesWhatLayerThreeCannotCarry) {
  const TPcmAudio stereo = MusicLike(2, 44100, 4000);
  TMpegEncoded encoded;
  std::string error;
  EXPECT_FALSE(EncodeMpeg(stereo, {2, 128, TMpegChannelMode::Stereo, 4}, encoded, error));
  EXPECT_NE(error.find("layer III only"), std::string::npos) << error;
  EXPECT_FALSE(EncodeMpeg(stereo, {3, 144, TMpegChannelMode::Stereo, 4}, encoded, error));
  EXPECT_NE(error.find("no bitrate of 144"), std::string::npos) << error;
  EXPECT_FALSE(EncodeMpeg(MusicLike(1, 44000, 4000), {3, 128, TMpegChannelMode::Mono, 4}, encoded, error));
  EXPECT_NE(error.find("no rate of 44000"), std::string::npos) << error;
  EXPECT_FALSE(EncodeMpeg(stereo, {3, 128, TMpegChannelMode::Mono, 4}, encoded, error));
}

}  // namespace
