// The stereo audio the decoder benchmarks encode: two tones, a slowly bending one and a high one.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<int16_t> StereoMusic(uint32_t rate, size_t frames) {
  std::vector<int16_t> pcm(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    for (int c = 0; c < 2; ++c)
      pcm[2 * f + c] = static_cast<int16_t>(
          6000 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) +
          3000 * std::sin(2 * M_PI * 1760.0 * t * (1 + 0.1 * std::sin(t))) +
          1000 * std::sin(2 * M_PI * 5000.0 * t));
  }
  return pcm;
}
