// Vorbis through libvorbisenc's VBR mode, written as the bank stores it: the audio packets only,
// each behind its size as u16 LE. The setup header is left out (the bank names it by CRC32), so
// the settings must be ones whose setup header the decoder can make again: those of the setup
// index, checked by the CRC of the header the encoder actually wrote.
#include "encode/Encoders.h"

#include "decode/Crc32.h"
#include "decode/setups/VorbisSetupIndex.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string Settings(uint32_t channels, uint32_t rate, int32_t quality) {
  char text[80];
  std::snprintf(text, sizeof text, "%u channel(s) at %u Hz, quality %.2f", channels, rate,
                quality / 100.0);
  return text;
}

// Owns libvorbisenc's state for one encoding.
class TVorbisEncoder {
 public:
  TVorbisEncoder() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }
  ~TVorbisEncoder() {
    if (blockReady_) vorbis_block_clear(&block_);
    if (dspReady_) vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  TVorbisEncoder(const TVorbisEncoder&) = delete;
  TVorbisEncoder& operator=(const TVorbisEncoder&) = delete;

  // Sets the encoder up; the setup header it will use is then known. Uncoupled, channels are
  // coded each on its own, as libvorbisenc codes every count but 2 and 6 anyway: the setup is
  // then the mono one.
  bool Start(uint32_t channels, uint32_t rate, int32_t quality, bool coupled, std::string& error) {
    // The same float the setup index was made with; vorbis_encode_init_vbr's steps, with the
    // coupling set in between.
    int coupling = coupled ? 1 : 0;
    if (vorbis_encode_setup_vbr(&info_, static_cast<long>(channels), static_cast<long>(rate),
                                static_cast<float>(quality) / 100.0f) != 0 ||
        vorbis_encode_ctl(&info_, OV_ECTL_COUPLING_SET, &coupling) != 0 ||
        vorbis_encode_setup_init(&info_) != 0) {
      error = "libvorbisenc cannot encode " + Settings(channels, rate, quality);
      return false;
    }
    if (vorbis_analysis_init(&dsp_, &info_) != 0) {
      error = "libvorbisenc failed to start";
      return false;
    }
    dspReady_ = true;
    if (vorbis_block_init(&dsp_, &block_) != 0) {
      error = "libvorbisenc failed to start";
      return false;
    }
    blockReady_ = true;
    ogg_packet identification, comments, setup;
    if (vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &setup) != 0) {
      error = "libvorbisenc wrote no headers";
      return false;
    }
    crc_ = Crc32(setup.packet, static_cast<size_t>(setup.bytes));
    blockSizes_[0] = static_cast<uint32_t>(vorbis_info_blocksize(&info_, 0));
    blockSizes_[1] = static_cast<uint32_t>(vorbis_info_blocksize(&info_, 1));
    return true;
  }

  uint32_t SetupCrc() const { return crc_; }

  bool Encode(const TPcmAudio& pcm, TVorbisEncoded& out, std::string& error) {
    TVorbisEncoded result;
    result.SetupCrc = crc_;
    result.BlockSizes[0] = blockSizes_[0];
    result.BlockSizes[1] = blockSizes_[1];
    const uint32_t channels = pcm.Channels;
    const uint64_t frames = pcm.Frames();
    int64_t granule = -1;
    bool tooLarge = false;
    const auto drain = [&] {
      ogg_packet packet;
      while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
          if (packet.bytes > 0xFFFF) tooLarge = true;
          const auto size = static_cast<uint16_t>(packet.bytes);
          result.Data.push_back(static_cast<uint8_t>(size & 0xFF));
          result.Data.push_back(static_cast<uint8_t>(size >> 8));
          result.Data.insert(result.Data.end(), packet.packet, packet.packet + packet.bytes);
          if (packet.granulepos >= 0) granule = packet.granulepos;
        }
      }
    };
    try {
      constexpr uint64_t kPiece = 4096;
      for (uint64_t done = 0; done < frames && !tooLarge;) {
        const uint64_t n = std::min(kPiece, frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
        for (uint64_t f = 0; f < n; ++f)
          for (uint32_t c = 0; c < channels; ++c)
            buffer[c][f] = pcm.Samples[static_cast<size_t>((done + f) * channels + c)];
        vorbis_analysis_wrote(&dsp_, static_cast<int>(n));
        done += n;
        drain();
      }
      vorbis_analysis_wrote(&dsp_, 0);
      drain();
    } catch (const std::bad_alloc&) {
      error = "not enough memory for the Vorbis data";
      return false;
    }
    if (tooLarge) {
      error = "a Vorbis packet is larger than the 65535 bytes a bank can state";
      return false;
    }
    // libvorbis ends the stream on the exact number of frames it was given.
    if (granule < 0 || static_cast<uint64_t>(granule) != frames) {
      error = "the Vorbis stream ends at frame " + std::to_string(granule) + ", not at " +
              std::to_string(frames);
      return false;
    }
    result.FrameCount = frames;
    out = std::move(result);
    return true;
  }

 private:
  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  bool dspReady_ = false;
  bool blockReady_ = false;
  uint32_t crc_ = 0;
  uint32_t blockSizes_[2] = {};
};

bool CheckAudio(const TPcmAudio& pcm, std::string& error) {
  if (pcm.Channels == 0 || pcm.Channels > 255 || pcm.Rate == 0 || pcm.Rate > kMaxPcmRate) {
    error = "Vorbis cannot be written for " + std::to_string(pcm.Channels) + " channel(s) at " +
            std::to_string(pcm.Rate) + " Hz";
    return false;
  }
  return true;
}

}  // namespace

bool EncodeVorbisStock(const TPcmAudio& pcm, int32_t qualityHundredths, TVorbisEncoded& out,
                       std::string& error) {
  if (!CheckAudio(pcm, error)) return false;
  // libvorbisenc takes any number and clamps it; the settings range of the setup index is kept.
  if (qualityHundredths < kMinVorbisQuality || qualityHundredths > kMaxVorbisQuality) {
    char text[64];
    std::snprintf(text, sizeof text, "a Vorbis quality of %.2f is outside -0.10 to 1.00",
                  qualityHundredths / 100.0);
    error = text;
    return false;
  }
  TVorbisEncoder encoder;
  return encoder.Start(pcm.Channels, pcm.Rate, qualityHundredths, true, error) &&
         encoder.Encode(pcm, out, error);
}

namespace {

// The index entry for crc when a sample of channels channels can be encoded for it.
std::optional<TVorbisSetupIndexEntry> EncodableEntry(uint32_t crc, uint32_t channels,
                                                     std::string& reason) {
  const auto entry = FindVorbisSetupIndexEntry(crc);
  if (!entry) {
    reason = "no known encoder settings make the Vorbis setup header " + Hex(crc);
    return std::nullopt;
  }
  if (entry->Recipe != TVorbisSetupRecipe::Stock) {
    reason = "the Vorbis setup header " + Hex(crc) + " is a variant (" +
             Settings(entry->Channels, entry->Rate, entry->Quality) +
             ", other block sizes and floors) that libvorbisenc cannot encode with";
    return std::nullopt;
  }
  // A mono setup is also the setup of uncoupled streams of any channel count.
  if (entry->Channels != channels && entry->Channels != 1) {
    reason = "the Vorbis setup header " + Hex(crc) + " is made for " +
             std::to_string(entry->Channels) + " channel(s), not " + std::to_string(channels);
    return std::nullopt;
  }
  return entry;
}

}  // namespace

bool CanEncodeVorbisSetup(uint32_t crc, uint32_t channels, std::string& reason) {
  return EncodableEntry(crc, channels, reason).has_value();
}

bool EncodeVorbisForSetup(const TPcmAudio& pcm, uint32_t crc, TVorbisEncoded& out,
                          std::string& error) {
  if (!CheckAudio(pcm, error)) return false;
  const auto entry = EncodableEntry(crc, pcm.Channels, error);
  if (!entry) return false;
  // The sample's own rate first: the index names the first settings that make the header, and
  // rates of one band often share it. Then every quality at that rate, then the index's rate.
  std::vector<std::pair<uint32_t, int32_t>> tries = {{pcm.Rate, entry->Quality}};
  for (int32_t q = kMinVorbisQuality; q <= kMaxVorbisQuality; ++q)
    if (q != entry->Quality) tries.emplace_back(pcm.Rate, q);
  if (entry->Rate != pcm.Rate) tries.emplace_back(entry->Rate, entry->Quality);
  // A mono setup for several channels: libvorbisenc couples 2 and 6 unless told not to.
  const bool coupled = entry->Channels > 1;
  for (const auto& [rate, quality] : tries) {
    TVorbisEncoder encoder;
    std::string ignored;
    if (!encoder.Start(pcm.Channels, rate, quality, coupled, ignored) || encoder.SetupCrc() != crc)
      continue;
    return encoder.Encode(pcm, out, error);
  }
  error = "libvorbisenc does not make the Vorbis setup header " + Hex(crc) + " (indexed for " +
          Settings(entry->Channels, entry->Rate, entry->Quality) + ")";
  return false;
}
