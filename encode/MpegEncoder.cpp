// MPEG audio through LAME: constant bitrate layer III frames, no tag frame, each frame padded with
// zero bytes to the bank's alignment.
//
// Length: a decoder that knows nothing of LAME's delay (a bank carries no tag frame that would
// say it) outputs LAME's encoder delay plus the layer III decoder delay (529 samples) before the
// first sample given, and some padding after the last. The declared length covers that lead and
// every sample given, so nothing of the audio is lost; LeadingFrames tells the caller how far
// positions such as loop points move.
#include "encode/Encoders.h"

#include "format/MpegFrame.h"

#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// What a layer III decoder outputs before the encoder's first sample.
constexpr uint64_t kDecoderDelay = 529;

struct TCloseLame {
  void operator()(lame_global_flags* f) const { lame_close(f); }
};

bool BitrateAllowed(uint32_t rate, uint32_t kbps) {
  static constexpr uint32_t kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr uint32_t kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  const bool mpeg1 = rate >= 32000;
  const auto* begin = mpeg1 ? std::begin(kMpeg1) : std::begin(kMpeg2);
  const auto* end = mpeg1 ? std::end(kMpeg1) : std::end(kMpeg2);
  return std::find(begin, end, kbps) != end;
}

struct TStream {
  uint32_t FirstChannel = 0;
  uint32_t Channels = 0;
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<size_t, size_t>> Frames;  // offset and size of each frame in Bytes
  uint64_t Delay = 0;
  uint32_t SamplesPerFrame = 0;
};

bool EncodeStream(const TPcmAudio& pcm, const TMpegSettings& settings, TStream& stream,
                  std::string& error) {
  std::unique_ptr<lame_global_flags, TCloseLame> lame(lame_init());
  if (!lame) {
    error = "LAME failed to start";
    return false;
  }
  const auto rate = static_cast<int>(pcm.Rate);
  MPEG_mode mode = MONO;
  if (stream.Channels == 2) {
    // LAME has no dual channel mode; plain stereo codes the two channels apart as well.
    mode = settings.ChannelMode == TMpegChannelMode::JointStereo ? JOINT_STEREO : STEREO;
  }
  lame_set_num_channels(lame.get(), static_cast<int>(stream.Channels));
  lame_set_in_samplerate(lame.get(), rate);
  lame_set_out_samplerate(lame.get(), rate);
  lame_set_mode(lame.get(), mode);
  lame_set_VBR(lame.get(), vbr_off);
  lame_set_brate(lame.get(), static_cast<int>(settings.BitrateKbps));
  lame_set_bWriteVbrTag(lame.get(), 0);
  lame_set_quality(lame.get(), 2);
  if (lame_init_params(lame.get()) != 0) {
    error = "LAME cannot encode " + std::to_string(stream.Channels) + " channel(s) at " +
            std::to_string(pcm.Rate) + " Hz, " + std::to_string(settings.BitrateKbps) + " kbit/s";
    return false;
  }
  stream.Delay = static_cast<uint64_t>(lame_get_encoder_delay(lame.get())) + kDecoderDelay;
  // LAME's bitrate presets turn the level down (to 0.95 at 96 kbit/s, whatever the caller set);
  // the replacement keeps its own level, so the input is turned up by as much.
  const float scale = lame_get_scale(lame.get());
  const float gain = scale > 0.5f && scale < 1.0f ? 1.0f / scale : 1.0f;

  const uint64_t frames = pcm.Frames();
  constexpr uint64_t kPiece = 8192;
  std::vector<float> left(kPiece), right(kPiece);
  std::vector<uint8_t> buffer(kPiece * 5 / 4 + 7200);
  for (uint64_t done = 0;; done += kPiece) {
    const uint64_t n = done < frames ? std::min(kPiece, frames - done) : 0;
    for (uint64_t f = 0; f < n; ++f) {
      const size_t at = static_cast<size_t>((done + f) * pcm.Channels + stream.FirstChannel);
      left[f] = gain * pcm.Samples[at];
      right[f] = stream.Channels == 2 ? gain * pcm.Samples[at + 1] : left[f];
    }
    const int written =
        n > 0 ? lame_encode_buffer_ieee_float(lame.get(), left.data(), right.data(),
                                              static_cast<int>(n), buffer.data(),
                                              static_cast<int>(buffer.size()))
              : lame_encode_flush(lame.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (written < 0) {
      error = "LAME failed (" + std::to_string(written) + ")";
      return false;
    }
    stream.Bytes.insert(stream.Bytes.end(), buffer.begin(), buffer.begin() + written);
    if (n == 0) break;
  }
  // Split into frames by their headers.
  size_t at = 0;
  while (at < stream.Bytes.size()) {
    const auto header = stream.Bytes.size() - at >= kMpegHeaderSize
                            ? DecodeMpegFrameHeader(stream.Bytes.data() + at)
                            : std::nullopt;
    if (!header || header->FrameSize > stream.Bytes.size() - at) {
      error = "LAME wrote something other than whole MPEG frames";
      return false;
    }
    stream.SamplesPerFrame = header->SamplesPerFrame;
    stream.Frames.emplace_back(at, header->FrameSize);
    at += header->FrameSize;
  }
  return true;
}

}  // namespace

bool EncodeMpeg(const TPcmAudio& pcm, const TMpegSettings& settings, TMpegEncoded& out,
                std::string& error) {
  if (settings.Layer != 3) {
    error = "MPEG layer " + std::to_string(settings.Layer) +
            " cannot be written: LAME writes layer III only";
    return false;
  }
  static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  if (std::find(std::begin(kRates), std::end(kRates), pcm.Rate) == std::end(kRates)) {
    error = "MPEG audio has no rate of " + std::to_string(pcm.Rate) + " Hz";
    return false;
  }
  if (!BitrateAllowed(pcm.Rate, settings.BitrateKbps)) {
    error = "MPEG layer III at " + std::to_string(pcm.Rate) + " Hz has no bitrate of " +
            std::to_string(settings.BitrateKbps) + " kbit/s";
    return false;
  }
  if (pcm.Channels == 0 || pcm.Channels > 64) {
    error = "MPEG audio cannot be written for " + std::to_string(pcm.Channels) + " channels";
    return false;
  }
  if (pcm.Channels == 2 && settings.ChannelMode == TMpegChannelMode::Mono) {
    error = "two channels cannot be written in the mono channel mode";
    return false;
  }
  if (settings.Alignment == 0 || settings.Alignment > 256) {
    error = "an MPEG frame alignment of " + std::to_string(settings.Alignment) + " bytes is not used";
    return false;
  }
  // Stereo streams, and a mono one for an odd channel count (or a mono sample).
  std::vector<TStream> streams;
  for (uint32_t c = 0; c < pcm.Channels; c += 2) {
    TStream s;
    s.FirstChannel = c;
    s.Channels = std::min(2u, pcm.Channels - c);
    streams.push_back(std::move(s));
  }
  TMpegEncoded result;
  try {
    for (TStream& s : streams)
      if (!EncodeStream(pcm, settings, s, error)) return false;
    for (const TStream& s : streams) {
      if (s.Frames.size() != streams[0].Frames.size() || s.Delay != streams[0].Delay) {
        error = "the MPEG streams of the channels came out of different lengths";
        return false;
      }
    }
    for (size_t f = 0; f < streams[0].Frames.size(); ++f) {
      for (const TStream& s : streams) {
        const auto [offset, size] = s.Frames[f];
        result.Data.insert(result.Data.end(), s.Bytes.begin() + static_cast<ptrdiff_t>(offset),
                           s.Bytes.begin() + static_cast<ptrdiff_t>(offset + size));
        result.Data.resize((result.Data.size() + settings.Alignment - 1) / settings.Alignment *
                               settings.Alignment,
                           0);
      }
    }
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the MPEG data";
    return false;
  }
  const TStream& first = streams[0];
  result.MpegFrames = first.Frames.size();
  result.LeadingFrames = first.Delay;
  result.FrameCount = first.Delay + pcm.Frames();
  if (result.MpegFrames * first.SamplesPerFrame < result.FrameCount) {
    error = "LAME wrote fewer frames than the audio needs";
    return false;
  }
  out = std::move(result);
  return true;
}
