// Channel and rate conversion of replacement audio, and 16-bit conversion.
#include "encode/PcmAudio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <new>

TPcmAudio PcmFrom16(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate) {
  TPcmAudio pcm;
  pcm.Channels = channels;
  pcm.Rate = rate;
  pcm.Samples.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) pcm.Samples[i] = samples[i] / 32768.0f;
  return pcm;
}

int16_t FloatTo16(float value) {
  if (std::isnan(value)) return 0;
  const float scaled = value * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrint(scaled));
}

std::vector<int16_t> PcmTo16(const TPcmAudio& pcm) {
  std::vector<int16_t> out(pcm.Samples.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = FloatTo16(pcm.Samples[i]);
  return out;
}

void ConvertChannelFrames(const float* in, uint32_t from, float* out, uint32_t to,
                          uint64_t frames) {
  for (uint64_t f = 0; f < frames; ++f) {
    const float* source = in + f * from;
    float* target = out + f * to;
    if (to >= from) {
      for (uint32_t c = 0; c < to; ++c) target[c] = source[c % from];
    } else {
      // Source channel s falls on channel s % to; each target channel is the mean of its.
      for (uint32_t c = 0; c < to; ++c) {
        double sum = 0;
        uint32_t count = 0;
        for (uint32_t s = c; s < from; s += to, ++count) sum += source[s];
        target[c] = static_cast<float>(sum / count);
      }
    }
  }
}

TPcmAudio ConvertChannels(const TPcmAudio& pcm, uint32_t channels) {
  if (pcm.Channels == channels || pcm.Channels == 0 || channels == 0) return pcm;
  TPcmAudio out;
  out.Channels = channels;
  out.Rate = pcm.Rate;
  const uint64_t frames = pcm.Frames();
  out.Samples.resize(static_cast<size_t>(frames) * channels);
  ConvertChannelFrames(pcm.Samples.data(), pcm.Channels, out.Samples.data(), channels, frames);
  return out;
}

uint64_t ConvertFramePosition(uint64_t frame, uint32_t from, uint32_t to) {
  if (from == to || from == 0) return frame;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frame) * to / from));
}

TRateConverter::~TRateConverter() {
  if (Converter_ != nullptr) soxr_delete(Converter_);
}

bool TRateConverter::Start(uint32_t channels, uint32_t from, uint32_t to, std::string& error) {
  if (channels == 0 || from == 0 || to < kMinPcmRate || to > kMaxPcmRate) {
    error = "cannot convert " + std::to_string(from) + " Hz to " + std::to_string(to) + " Hz";
    return false;
  }
  Channels_ = channels;
  From_ = from;
  To_ = to;
  if (from == to) return true;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t failed = nullptr;
  Converter_ = soxr_create(from, to, channels, &failed, &io, &quality, nullptr);
  if (failed != nullptr || Converter_ == nullptr) {
    error = std::string("the rate converter failed: ") + (failed ? failed : "no converter");
    return false;
  }
  return true;
}

bool TRateConverter::Run(const float* in, size_t frames, std::vector<float>& out,
                         std::string& error) {
  // The input goes in slices that give at most about kOutSlice frames each, so the piece
  // buffer stays small whatever the ratio of the rates.
  constexpr uint64_t kOutSlice = 16384;
  const size_t slice = static_cast<size_t>(std::max<uint64_t>(1, kOutSlice * From_ / To_));
  const size_t room = static_cast<size_t>(ConvertFramePosition(slice, From_, To_)) + 1024;
  Piece_.resize(room * Channels_);
  size_t offered = 0;
  for (;;) {
    const size_t count = in == nullptr ? 0 : std::min(slice, frames - offered);
    size_t taken = 0;
    size_t given = 0;
    const soxr_error_t failed =
        soxr_process(Converter_, in == nullptr ? nullptr : in + offered * Channels_, count,
                     &taken, Piece_.data(), room, &given);
    if (failed != nullptr) {
      error = std::string("the rate converter failed: ") + failed;
      return false;
    }
    offered += taken;
    FramesOut_ += given;
    out.insert(out.end(), Piece_.begin(), Piece_.begin() + static_cast<ptrdiff_t>(given * Channels_));
    // Fed: done once every frame was taken and the converter hands on no full piece; flushed:
    // done once it hands on nothing more.
    if (in != nullptr ? offered >= frames && given < room : given == 0) return true;
  }
}

bool TRateConverter::Process(const float* in, uint64_t frames, std::vector<float>& out,
                             std::string& error) {
  FramesIn_ += frames;
  if (From_ == To_) {
    out.insert(out.end(), in, in + frames * Channels_);
    FramesOut_ += frames;
    return true;
  }
  return frames == 0 || Run(in, static_cast<size_t>(frames), out, error);
}

bool TRateConverter::Finish(std::vector<float>& out, std::string& error) {
  if (From_ != To_ && !Run(nullptr, 0, out, error)) return false;
  const uint64_t wanted = ConvertFramePosition(FramesIn_, From_, To_);
  const size_t begin = out.size() - static_cast<size_t>(FramesOut_) * Channels_;
  if (FramesOut_ > wanted) {
    out.resize(begin + static_cast<size_t>(wanted) * Channels_);
  } else if (FramesOut_ < wanted) {
    // The resampler may deliver a frame less than the rounded length: the last frame repeats.
    for (uint64_t f = FramesOut_; f < wanted; ++f)
      for (uint32_t c = 0; c < Channels_; ++c)
        out.push_back(FramesOut_ == 0 ? 0.0f : out[begin + (FramesOut_ - 1) * Channels_ + c]);
  }
  FramesOut_ = wanted;
  return true;
}

bool ConvertRate(const TPcmAudio& pcm, uint32_t rate, TPcmAudio& out, std::string& error) {
  if (pcm.Rate == rate) {
    out = pcm;
    return true;
  }
  if (pcm.Channels == 0 || pcm.Rate == 0 || rate < kMinPcmRate || rate > kMaxPcmRate) {
    error = "cannot convert " + std::to_string(pcm.Rate) + " Hz to " + std::to_string(rate) + " Hz";
    return false;
  }
  const uint64_t frames = pcm.Frames();
  const uint64_t outFrames = ConvertFramePosition(frames, pcm.Rate, rate);
  if (outFrames > kMaxPcmSamples / pcm.Channels) {
    error = "the audio converted to " + std::to_string(rate) + " Hz would be too long (" +
            std::to_string(outFrames) + " frames)";
    return false;
  }
  TPcmAudio result;
  result.Channels = pcm.Channels;
  result.Rate = rate;
  try {
    result.Samples.reserve(static_cast<size_t>(outFrames + 1024) * pcm.Channels);
    TRateConverter converter;
    if (!converter.Start(pcm.Channels, pcm.Rate, rate, error) ||
        !converter.Process(pcm.Samples.data(), frames, result.Samples, error) ||
        !converter.Finish(result.Samples, error))
      return false;
  } catch (const std::bad_alloc&) {
    error = "not enough memory to convert the rate";
    return false;
  }
  out = std::move(result);
  return true;
}
