// Setup headers from libvorbisenc.
#include "decode/setups/StockVorbisSetup.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <atomic>

namespace {
// Counts the calls that pass the range check, including those the encoder then rejects.
std::atomic<uint64_t> made{0};
}  // namespace

uint64_t StockVorbisSetupsMade() { return made.load(); }

std::optional<TStockVorbisSetup> StockVorbisSetup(uint32_t channels, uint32_t rate,
                                                  int32_t qualityHundredths) {
  // Settings outside these ranges never reach the encoder and leave the count as it was.
  if (channels == 0 || channels > 255 || rate == 0 || rate > 200000) return std::nullopt;
  ++made;
  std::optional<TStockVorbisSetup> result;
  vorbis_info info;
  vorbis_info_init(&info);
  // The same steps as vorbis_encode_init_vbr, with a look at the lowpass in between.
  TStockVorbisSetup s;
  // The order matters: the first call chooses the settings for the quality (40 becomes 0.4), the
  // lowpass is read from them, and the last call completes info for the analysis state. A failure
  // skips the rest.
  if (vorbis_encode_setup_vbr(&info, static_cast<long>(channels), static_cast<long>(rate),
                              static_cast<float>(qualityHundredths) / 100.0f) == 0 &&
      vorbis_encode_ctl(&info, OV_ECTL_LOWPASS_GET, &s.LowpassKhz) == 0 &&
      vorbis_encode_setup_init(&info) == 0) {
    vorbis_dsp_state dsp;
    if (vorbis_analysis_init(&dsp, &info) == 0) {
      vorbis_comment comment;
      vorbis_comment_init(&comment);
      ogg_packet identification, comments, setup;
      if (vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup) == 0 &&
          setup.bytes > 0) {
        // The packet's memory belongs to dsp, so the bytes are copied before vorbis_dsp_clear.
        s.Packet.assign(setup.packet, setup.packet + setup.bytes);
        s.BlockSizes[0] = static_cast<uint32_t>(vorbis_info_blocksize(&info, 0));
        s.BlockSizes[1] = static_cast<uint32_t>(vorbis_info_blocksize(&info, 1));
        result = std::move(s);
      }
      vorbis_comment_clear(&comment);
      vorbis_dsp_clear(&dsp);
    }
  }
  // Cleared last, because dsp keeps a pointer to info.
  vorbis_info_clear(&info);
  return result;
}
