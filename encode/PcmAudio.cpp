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

TPcmAudio ConvertChannels(const TPcmAudio& pcm, uint32_t channels) {
  if (pcm.Channels == channels || pcm.Channels == 0 || channels == 0) return pcm;
  TPcmAudio out;
  out.Channels = channels;
  out.Rate = pcm.Rate;
  const uint64_t frames = pcm.Frames();
  out.Samples.resize(static_cast<size_t>(frames) * channels);
  const uint32_t from = pcm.Channels;
  for (uint64_t f = 0; f < frames; ++f) {
    const float* in = pcm.Samples.data() + f * from;
    float* to = out.Samples.data() + f * channels;
    if (channels > from) {
      for (uint32_t c = 0; c < channels; ++c) to[c] = in[c % from];
    } else {
      // Source channel s falls on channel s % channels; each target channel is the mean of its.
      for (uint32_t c = 0; c < channels; ++c) {
        double sum = 0;
        uint32_t count = 0;
        for (uint32_t s = c; s < from; s += channels, ++count) sum += in[s];
        to[c] = static_cast<float>(sum / count);
      }
    }
  }
  return out;
}

uint64_t ConvertFramePosition(uint64_t frame, uint32_t from, uint32_t to) {
  if (from == to || from == 0) return frame;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frame) * to / from));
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
    result.Samples.resize(static_cast<size_t>(outFrames) * pcm.Channels);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to convert the rate";
    return false;
  }
  if (outFrames > 0) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t failed =
        soxr_oneshot(pcm.Rate, rate, pcm.Channels, pcm.Samples.data(), static_cast<size_t>(frames),
                     nullptr, result.Samples.data(), static_cast<size_t>(outFrames), &done, &io,
                     &quality, nullptr);
    if (failed) {
      error = std::string("the rate converter failed: ") + failed;
      return false;
    }
    // The resampler may deliver a frame less than the rounded length: the last frame repeats.
    if (done == 0) {
      std::fill(result.Samples.begin(), result.Samples.end(), 0.0f);
    } else {
      for (size_t f = done; f < outFrames; ++f)
        for (uint32_t c = 0; c < pcm.Channels; ++c)
          result.Samples[f * pcm.Channels + c] = result.Samples[(done - 1) * pcm.Channels + c];
    }
  }
  out = std::move(result);
  return true;
}
