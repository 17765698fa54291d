// Channel mapping and linear resampling of 16-bit PCM for the player's device fall-back.
#include "window/audio/PcmConverter.h"

#include <algorithm>

#include "window/audio/PcmSource.h"

std::string CheckPcmLayout(const IPcmSource& source) {
  if (source.Channels() == 0 || source.Channels() > kMaxPcmChannels)
    return "Unsupported channel count " + std::to_string(source.Channels());
  if (source.Rate() < kMinPcmRate || source.Rate() > kMaxPcmRate)
    return "Unsupported sample rate " + std::to_string(source.Rate()) + " Hz";
  return {};
}

TPcmConverter::TPcmConverter(uint32_t inChannels, uint32_t inRate, uint32_t outChannels,
                             uint32_t outRate)
    : inChannels_(std::max<uint32_t>(inChannels, 1)),
      inRate_(std::max<uint32_t>(inRate, 1)),
      outChannels_(std::max<uint32_t>(outChannels, 1)),
      outRate_(std::max<uint32_t>(outRate, 1)),
      previous_(outChannels_),
      current_(outChannels_) {}

void TPcmConverter::MapFrame(const int16_t* in, int32_t* out) const {
  if (outChannels_ == 1 && inChannels_ > 1) {
    int64_t sum = 0;
    for (uint32_t c = 0; c < inChannels_; ++c) sum += in[c];
    out[0] = static_cast<int32_t>(sum / static_cast<int64_t>(inChannels_));
    return;
  }
  for (uint32_t c = 0; c < outChannels_; ++c) out[c] = in[c % inChannels_];
}

void TPcmConverter::Push(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  if (Identity()) {
    out.insert(out.end(), in, in + frames * inChannels_);
    inFrames_ += frames;
    outFrames_ += frames;
    return;
  }
  for (size_t i = 0; i < frames; ++i, in += inChannels_) {
    previous_.swap(current_);
    MapFrame(in, current_.data());
    const uint64_t index = inFrames_++;  // global index of the frame just mapped
    if (inRate_ == outRate_) {
      out.insert(out.end(), current_.begin(), current_.end());
      ++outFrames_;
      continue;
    }
    if (index == 0) continue;
    // Output frame k lies at input position k * inRate / outRate; make every k whose position
    // falls in [index - 1, index), between the previous frame and this one.
    const uint64_t segmentStart = (index - 1) * outRate_;
    const uint64_t segmentEnd = index * outRate_;
    while (outFrames_ * inRate_ < segmentEnd) {
      const uint64_t at = outFrames_ * inRate_;
      const int64_t fraction = static_cast<int64_t>(at - segmentStart);  // in 1/outRate units
      for (uint32_t c = 0; c < outChannels_; ++c) {
        const int64_t a = previous_[c], b = current_[c];
        out.push_back(static_cast<int16_t>(a + (b - a) * fraction / outRate_));
      }
      ++outFrames_;
    }
  }
}
