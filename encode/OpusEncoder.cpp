// Opus through libopus: 20 ms packets, each behind its size as u16 LE. The decoder drops the first
// OpusPreSkip(rate) frames it gives; libopus's own lookahead is that long at the usual settings,
// and any difference is made up with leading silence, so the frames after the pre-skip are the
// audio given. Trailing silence completes the last packet and covers the lookahead.
#include "encode/Encoders.h"

#include "format/FsbLayout.h"

#include <opus/opus.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The largest packet of one frame: its size fits the u16 in front of it.
constexpr int kMaxPacketBytes = 1275;

struct TEncoderDeleter {
  void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};

}  // namespace

bool OpusEncodes(uint32_t channels, uint32_t rate, std::string& reason) {
  if (channels == 0 || channels > 2) {
    reason = "Opus cannot be written for " + std::to_string(channels) + " channels";
    return false;
  }
  if (!fsb5::OpusRateSupported(rate)) {
    reason = "Opus cannot be written at " + std::to_string(rate) +
             " Hz (libopus encodes 8000, 12000, 16000, 24000 or 48000 Hz)";
    return false;
  }
  return true;
}

bool EncodeOpus(const TPcmAudio& pcm, uint32_t bitrate, TOpusEncoded& out, std::string& error) {
  if (!OpusEncodes(pcm.Channels, pcm.Rate, error)) return false;
  int status = OPUS_OK;
  std::unique_ptr<OpusEncoder, TEncoderDeleter> encoder(
      opus_encoder_create(static_cast<opus_int32>(pcm.Rate), static_cast<int>(pcm.Channels),
                          OPUS_APPLICATION_AUDIO, &status));
  if (!encoder || status != OPUS_OK) {
    error = std::string("libopus cannot make an encoder: ") + opus_strerror(status);
    return false;
  }
  opus_int32 lookahead = 0;
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(static_cast<opus_int32>(
                                      std::clamp<uint32_t>(bitrate, 6000, 510000))));
  opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
  const uint64_t preSkip = fsb5::OpusPreSkip(pcm.Rate);
  const uint64_t lead = preSkip > static_cast<uint64_t>(lookahead) ? preSkip - lookahead : 0;
  const uint32_t packetFrames = pcm.Rate / 50;
  const uint64_t frames = pcm.Frames();
  // Enough input for the decoder to give the pre-skip and then every frame of the audio.
  const uint64_t packets = (frames + preSkip + packetFrames - 1) / packetFrames;
  try {
    std::vector<float> input(size_t{packetFrames} * pcm.Channels);
    uint8_t packet[kMaxPacketBytes];
    out.Data.clear();
    out.Data.reserve(static_cast<size_t>(packets) * (2 + bitrate / 8 / 50 + 16));
    out.PacketBytes = 0;
    for (uint64_t p = 0; p < packets; ++p) {
      for (uint32_t f = 0; f < packetFrames; ++f) {
        const uint64_t at = p * packetFrames + f;  // input frame, the lead included
        const bool inside = at >= lead && at - lead < frames;
        for (uint32_t c = 0; c < pcm.Channels; ++c)
          input[size_t{f} * pcm.Channels + c] =
              inside ? pcm.Samples[static_cast<size_t>((at - lead) * pcm.Channels + c)] : 0.0f;
      }
      const opus_int32 size = opus_encode_float(encoder.get(), input.data(),
                                                static_cast<int>(packetFrames), packet,
                                                kMaxPacketBytes);
      if (size <= 0) {
        error = std::string("libopus cannot encode the audio: ") +
                opus_strerror(size < 0 ? size : OPUS_INTERNAL_ERROR);
        return false;
      }
      out.Data.push_back(static_cast<uint8_t>(size & 0xFF));
      out.Data.push_back(static_cast<uint8_t>(size >> 8));
      out.Data.insert(out.Data.end(), packet, packet + size);
      out.PacketBytes += static_cast<uint64_t>(size);
    }
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the Opus data";
    return false;
  }
  out.FrameCount = frames;
  return true;
}
