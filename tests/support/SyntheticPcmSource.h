// PCM sources made in code for the audio tests and the waveform benchmark: one over frames held
// in memory (with an optional failure after N frames) and one that makes a sine on the fly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "window/audio/PcmSource.h"

class TMemoryPcmSource : public IPcmSource {
 public:
  TMemoryPcmSource(std::vector<int16_t> pcm, uint32_t channels, uint32_t rate)
      : pcm_(std::move(pcm)), channels_(channels), rate_(rate) {}

  // Read fails with `reason` once `frames` frames have been read.
  void FailAfter(uint64_t frames, std::string reason) {
    failAt_ = frames;
    failReason_ = std::move(reason);
  }

  // The loop the source states (none by default).
  void SetLoop(std::optional<TPcmLoop> loop) { loop_ = loop; }
  // Seeks asked of the source so far.
  int Seeks() const { return seeks_; }

  uint32_t Channels() const override { return channels_; }
  uint32_t Rate() const override { return rate_; }
  uint64_t Frames() const override { return pcm_.size() / channels_; }
  std::optional<TPcmLoop> Loop() const override { return loop_; }
  bool Seek(uint64_t frame) override {
    ++seeks_;
    if (frame > Frames()) {
      error_ = "seek past the end";
      return false;
    }
    position_ = frame;
    return true;
  }
  size_t Read(int16_t* out, size_t frames) override {
    uint64_t end = Frames();
    if (!failReason_.empty()) end = std::min(end, failAt_);
    if (position_ >= end) {
      if (!failReason_.empty() && position_ >= failAt_) error_ = failReason_;
      return 0;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, end - position_));
    std::memcpy(out, pcm_.data() + position_ * channels_, n * channels_ * sizeof(int16_t));
    position_ += n;
    return n;
  }
  std::string Error() const override { return error_; }

 private:
  std::vector<int16_t> pcm_;
  uint32_t channels_, rate_;
  uint64_t position_ = 0;
  uint64_t failAt_ = 0;
  std::string failReason_;
  std::string error_;
  std::optional<TPcmLoop> loop_;
  int seeks_ = 0;
};

// amplitude * sin(2 pi f t), channel c shifted by a quarter period per channel.
class TSinePcmSource : public IPcmSource {
 public:
  TSinePcmSource(uint64_t frames, uint32_t channels, uint32_t rate, double frequency,
                 double amplitude)
      : frames_(frames),
        channels_(channels),
        rate_(rate),
        frequency_(frequency),
        amplitude_(amplitude) {}

  static int16_t Value(uint64_t frame, uint32_t channel, uint32_t rate, double frequency,
                       double amplitude) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate +
                         channel * std::numbers::pi / 2;
    return static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
  }

  uint32_t Channels() const override { return channels_; }
  uint32_t Rate() const override { return rate_; }
  uint64_t Frames() const override { return frames_; }
  bool Seek(uint64_t frame) override {
    if (frame > frames_) return false;
    position_ = frame;
    return true;
  }
  size_t Read(int16_t* out, size_t frames) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, frames_ - position_));
    for (size_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < channels_; ++c)
        *out++ = Value(position_ + i, c, rate_, frequency_, amplitude_);
    position_ += n;
    return n;
  }
  std::string Error() const override { return {}; }

 private:
  uint64_t frames_;
  uint32_t channels_, rate_;
  double frequency_, amplitude_;
  uint64_t position_ = 0;
};
