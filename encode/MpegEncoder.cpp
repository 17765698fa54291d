// MPEG audio of the stored sample's layer: constant bitrate layer III frames through LAME or
// layer II frames through libtwolame, no tag frame, each frame padded with zero bytes to the
// bank's alignment. The rates and bitrates settings may name are those of format/MpegFrame.
//
// Length: a decoder that knows nothing of an encoder's delay (a bank carries no tag frame that
// would say it) outputs, before the first sample given, LAME's encoder delay plus the layer III
// decoder delay (529 samples), or for layer II the 481 samples of the analysis and synthesis
// filter banks; and some padding after the last. The declared length covers that lead and every
// sample given, so nothing of the audio is lost; LeadingFrames tells the caller how far positions
// such as loop points move.
#include "encode/Encoders.h"

#include "format/MpegFrame.h"

#include <lame/lame.h>
#include <twolame.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>

namespace {

// What a layer III decoder outputs before the encoder's first sample.
constexpr uint64_t kLayer3DecoderDelay = 529;
// What a layer II decoder outputs before libtwolame's first sample (its frames start with the
// first sample given; the delay is the two filter banks').
constexpr uint64_t kLayer2Delay = 481;

struct TCloseLame {
  void operator()(lame_global_flags* f) const { lame_close(f); }
};
struct TCloseTwolame {
  void operator()(twolame_options* o) const { twolame_close(&o); }
};

const char* LayerName(uint32_t layer) {
  return layer == 1 ? "I" : layer == 2 ? "II" : "III";
}

struct TStream {
  uint32_t FirstChannel = 0;
  uint32_t Channels = 0;
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<size_t, size_t>> Frames;  // offset and size of each frame in Bytes
  uint64_t Delay = 0;
  uint32_t SamplesPerFrame = 0;
};

// Encodes one piece of left/right samples (n of them) into buffer, or with n == 0 flushes what
// the encoder holds; returns the bytes written, negative on failure.
using TEncodePiece = std::function<int(const float* left, const float* right, int n,
                                       uint8_t* buffer, int size)>;

// Feeds the stream's channels (gain applied, then tail frames of silence) through encode and
// splits its output into frames by their headers.
bool RunEncoder(const TPcmAudio& pcm, float gain, uint64_t tail, const char* library,
                const TEncodePiece& encode, TStream& stream, std::string& error) {
  const uint64_t given = pcm.Frames();
  const uint64_t frames = given + tail;
  constexpr uint64_t kPiece = 8192;
  std::vector<float> left(kPiece), right(kPiece);
  std::vector<uint8_t> buffer(kPiece * 5 / 4 + 7200);
  for (uint64_t done = 0;; done += kPiece) {
    const uint64_t n = done < frames ? std::min(kPiece, frames - done) : 0;
    for (uint64_t f = 0; f < n; ++f) {
      if (done + f >= given) {
        left[f] = right[f] = 0.0f;
        continue;
      }
      const size_t at = static_cast<size_t>((done + f) * pcm.Channels + stream.FirstChannel);
      left[f] = gain * pcm.Samples[at];
      right[f] = stream.Channels == 2 ? gain * pcm.Samples[at + 1] : left[f];
    }
    const int written = encode(left.data(), right.data(), static_cast<int>(n), buffer.data(),
                               static_cast<int>(buffer.size()));
    if (written < 0) {
      error = std::string(library) + " failed (" + std::to_string(written) + ")";
      return false;
    }
    stream.Bytes.insert(stream.Bytes.end(), buffer.begin(), buffer.begin() + written);
    if (n == 0) break;
  }
  size_t at = 0;
  while (at < stream.Bytes.size()) {
    const auto header = stream.Bytes.size() - at >= kMpegHeaderSize
                            ? DecodeMpegFrameHeader(stream.Bytes.data() + at)
                            : std::nullopt;
    if (!header || header->FrameSize > stream.Bytes.size() - at) {
      error = std::string(library) + " wrote something other than whole MPEG frames";
      return false;
    }
    stream.SamplesPerFrame = header->SamplesPerFrame;
    stream.Frames.emplace_back(at, header->FrameSize);
    at += header->FrameSize;
  }
  return true;
}

std::string CannotEncode(const char* library, const TStream& stream, uint32_t rate,
                         uint32_t kbps) {
  return std::string(library) + " cannot encode " + std::to_string(stream.Channels) +
         " channel(s) at " + std::to_string(rate) + " Hz, " + std::to_string(kbps) + " kbit/s";
}

// LAME set up for stream at rate; null with the reason in error.
std::unique_ptr<lame_global_flags, TCloseLame> StartLame(uint32_t rate,
                                                         const TMpegSettings& settings,
                                                         const TStream& stream,
                                                         std::string& error) {
  std::unique_ptr<lame_global_flags, TCloseLame> lame(lame_init());
  if (!lame) {
    error = "LAME failed to start";
    return nullptr;
  }
  MPEG_mode mode = MONO;
  if (stream.Channels == 2) {
    // LAME has no dual channel mode; plain stereo codes the two channels apart as well.
    mode = settings.ChannelMode == TMpegChannelMode::JointStereo ? JOINT_STEREO : STEREO;
  }
  lame_set_num_channels(lame.get(), static_cast<int>(stream.Channels));
  lame_set_in_samplerate(lame.get(), static_cast<int>(rate));
  lame_set_out_samplerate(lame.get(), static_cast<int>(rate));
  lame_set_mode(lame.get(), mode);
  lame_set_VBR(lame.get(), vbr_off);
  lame_set_brate(lame.get(), static_cast<int>(settings.BitrateKbps));
  lame_set_bWriteVbrTag(lame.get(), 0);
  lame_set_quality(lame.get(), 2);
  if (lame_init_params(lame.get()) != 0) {
    error = CannotEncode("LAME", stream, rate, settings.BitrateKbps);
    return nullptr;
  }
  return lame;
}

// What a layer III decoder outputs before the first sample given to lame.
uint64_t Layer3Delay(lame_global_flags* lame) {
  return static_cast<uint64_t>(lame_get_encoder_delay(lame)) + kLayer3DecoderDelay;
}

bool EncodeLayer3Stream(const TPcmAudio& pcm, const TMpegSettings& settings, TStream& stream,
                        std::string& error) {
  const std::unique_ptr<lame_global_flags, TCloseLame> lame =
      StartLame(pcm.Rate, settings, stream, error);
  if (!lame) return false;
  stream.Delay = Layer3Delay(lame.get());
  // LAME's bitrate presets turn the level down (to 0.95 at 96 kbit/s, whatever the caller set);
  // the replacement keeps its own level, so the input is turned up by as much.
  const float scale = lame_get_scale(lame.get());
  const float gain = scale > 0.5f && scale < 1.0f ? 1.0f / scale : 1.0f;
  lame_global_flags* flags = lame.get();
  return RunEncoder(
      pcm, gain, 0, "LAME",
      [flags](const float* left, const float* right, int n, uint8_t* buffer, int size) {
        return n > 0 ? lame_encode_buffer_ieee_float(flags, left, right, n, buffer, size)
                     : lame_encode_flush(flags, buffer, size);
      },
      stream, error);
}

bool EncodeLayer2Stream(const TPcmAudio& pcm, const TMpegSettings& settings, uint32_t version,
                        TStream& stream, std::string& error) {
  std::unique_ptr<twolame_options, TCloseTwolame> twolame(twolame_init());
  if (!twolame) {
    error = "libtwolame failed to start";
    return false;
  }
  TWOLAME_MPEG_mode mode = TWOLAME_MONO;
  if (stream.Channels == 2) {
    mode = settings.ChannelMode == TMpegChannelMode::JointStereo    ? TWOLAME_JOINT_STEREO
           : settings.ChannelMode == TMpegChannelMode::DualChannel ? TWOLAME_DUAL_CHANNEL
                                                                    : TWOLAME_STEREO;
  }
  twolame_options* options = twolame.get();
  twolame_set_verbosity(options, 0);
  twolame_set_version(options, version == 1 ? TWOLAME_MPEG1 : TWOLAME_MPEG2);
  twolame_set_num_channels(options, static_cast<int>(stream.Channels));
  twolame_set_in_samplerate(options, static_cast<int>(pcm.Rate));
  twolame_set_out_samplerate(options, static_cast<int>(pcm.Rate));
  twolame_set_mode(options, mode);
  twolame_set_bitrate(options, static_cast<int>(settings.BitrateKbps));
  if (twolame_init_params(options) != 0) {
    error = CannotEncode("libtwolame", stream, pcm.Rate, settings.BitrateKbps);
    return false;
  }
  stream.Delay = kLayer2Delay;
  // libtwolame keeps no look-ahead: the last frame it flushes ends with the last sample fed, so
  // silence as long as the delay is fed after the audio for the decoder to reach its end.
  return RunEncoder(
      pcm, 1.0f, kLayer2Delay, "libtwolame",
      [options](const float* left, const float* right, int n, uint8_t* buffer, int size) {
        return n > 0 ? twolame_encode_buffer_float32(options, left, right, n, buffer, size)
                     : twolame_encode_flush(options, buffer, size);
      },
      stream, error);
}

}  // namespace

std::optional<uint64_t> MpegLeadingFrames(const TMpegSettings& settings, uint32_t rate,
                                          uint32_t channels) {
  if (settings.Layer == 2) return kLayer2Delay;
  if (settings.Layer != 3 || channels == 0) return std::nullopt;
  TStream first;
  first.Channels = std::min(2u, channels);
  std::string error;
  const std::unique_ptr<lame_global_flags, TCloseLame> lame =
      StartLame(rate, settings, first, error);
  if (!lame) return std::nullopt;
  return Layer3Delay(lame.get());
}

bool EncodeMpeg(const TPcmAudio& pcm, const TMpegSettings& settings, TMpegEncoded& out,
                std::string& error) {
  if (settings.Layer != 2 && settings.Layer != 3) {
    error = "MPEG layer " + std::to_string(settings.Layer) +
            " cannot be written: layers II (libtwolame) and III (LAME) can";
    return false;
  }
  const std::optional<uint32_t> version = MpegVersionOfRate(pcm.Rate);
  if (!version) {
    error = "MPEG audio has no rate of " + std::to_string(pcm.Rate) + " Hz";
    return false;
  }
  if (settings.Layer == 2 && *version == 25) {
    error = "MPEG layer II cannot be written at " + std::to_string(pcm.Rate) +
            " Hz: libtwolame writes no MPEG-2.5";
    return false;
  }
  if (pcm.Channels == 0 || pcm.Channels > 64) {
    error = "MPEG audio cannot be written for " + std::to_string(pcm.Channels) + " channels";
    return false;
  }
  // Stereo streams, and a mono one for an odd channel count.
  for (const uint32_t channels : {1u, 2u}) {
    const bool used = channels == 1 ? pcm.Channels % 2 == 1 : pcm.Channels >= 2;
    if (!used || MpegBitrateAllowed(*version, settings.Layer, channels, settings.BitrateKbps))
      continue;
    error = std::string("MPEG layer ") + LayerName(settings.Layer) + " at " +
            std::to_string(pcm.Rate) + " Hz has no bitrate of " +
            std::to_string(settings.BitrateKbps) + " kbit/s for " + std::to_string(channels) +
            " channel(s)";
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
    for (TStream& s : streams) {
      const bool ok = settings.Layer == 2 ? EncodeLayer2Stream(pcm, settings, *version, s, error)
                                          : EncodeLayer3Stream(pcm, settings, s, error);
      if (!ok) return false;
    }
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
    error = "the MPEG encoder wrote fewer frames than the audio needs";
    return false;
  }
  out = std::move(result);
  return true;
}
