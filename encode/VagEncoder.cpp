// VAG (PS-ADPCM): frames of 28 samples per channel, each with the filter and shift (of the 5 × 13
// choices) whose nearest nibbles give the least squared error against the decoder's output. The
// decoder's history carries over from frame to frame, so each frame is coded from the state the
// chosen code of the one before leaves.
//
// Frame flags as the PlayStation's sound unit reads them: without a loop the last frame of each
// channel ends the sound; with one, the frame holding the loop start starts the loop, the frames
// after it repeat, and the frame holding the loop end ends it.
#include "encode/Encoders.h"

#include "format/FsbLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t kSamples = vag::kFramesPerFrame;

struct TVagCode {
  uint8_t Head = 0;  // filter << 4 | shift
  std::array<uint8_t, kSamples> Nibbles{};
  int32_t Hist1 = 0, Hist2 = 0;
  int64_t Error = INT64_MAX;
};

// Codes a frame with one filter and shift, nearest nibble each, as the decoder computes:
// s = (nibble << (20 - shift) + 4 (c1 hist1 + c2 hist2)) >> 8, clamped for output. Gives up
// (with an error of at least bound) as soon as the error reaches bound.
void CodeFrame(const int32_t* x, uint32_t filter, uint32_t shift, int32_t hist1, int32_t hist2,
               int64_t bound, TVagCode& code) {
  const int64_t c1 = vag::kFilters[filter][0], c2 = vag::kFilters[filter][1];
  const int64_t unit = int64_t{1} << (20 - shift);
  int64_t error = 0;
  for (uint32_t n = 0; n < kSamples; ++n) {
    const int64_t predicted = 4 * (c1 * hist1 + c2 * hist2);
    // The value before the shift by 8 that lands nearest x[n].
    const double ideal = (static_cast<double>(x[n]) * 256 + 128 - predicted) / unit;
    const int64_t nibble = static_cast<int64_t>(std::clamp(std::floor(ideal + 0.5), -8.0, 7.0));
    const int32_t s = static_cast<int32_t>((nibble * unit + predicted) >> 8);
    code.Nibbles[n] = static_cast<uint8_t>(nibble & 0xF);
    const int64_t e = std::clamp(s, -32768, 32767) - x[n];
    error += e * e;
    if (error >= bound) break;
    hist2 = hist1;
    hist1 = s;
  }
  code.Head = static_cast<uint8_t>(filter << 4 | shift);
  code.Hist1 = hist1;
  code.Hist2 = hist2;
  code.Error = error;
}

}  // namespace

bool EncodeVag(const std::vector<int16_t>& samples, uint32_t channels, bool sequential,
               const std::optional<TAudioLoop>& loop, TBytes& out, std::string& error) {
  if (channels == 0) {
    error = "VAG cannot be written without channels";
    return false;
  }
  const uint64_t frames = samples.size() / channels;
  const uint64_t count = (frames + kSamples - 1) / kSamples;
  const uint64_t loopFirst = loop ? loop->Start / kSamples : 0;
  const uint64_t loopLast = loop ? std::min(loop->End / kSamples, count - 1) : 0;
  try {
    out.assign(count * channels * vag::kFrameBytes, 0);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the VAG data";
    return false;
  }
  std::array<int32_t, kSamples> x{};
  for (uint32_t c = 0; c < channels; ++c) {
    int32_t hist1 = 0, hist2 = 0;
    for (uint64_t f = 0; f < count; ++f) {
      for (uint32_t n = 0; n < kSamples; ++n) {
        const uint64_t frame = f * kSamples + n;
        x[n] = frame < frames ? samples[frame * channels + c] : 0;
      }
      TVagCode best, trial;
      for (uint32_t filter = 0; filter < vag::kFilterCount; ++filter) {
        for (uint32_t shift = 0; shift <= vag::kMaxShift; ++shift) {
          CodeFrame(x.data(), filter, shift, hist1, hist2, best.Error, trial);
          if (trial.Error < best.Error) best = trial;
        }
      }
      hist1 = best.Hist1;
      hist2 = best.Hist2;
      uint8_t flags = 0;
      if (!loop) {
        if (f + 1 == count) flags = vag::kFlagEnd;
      } else if (f == loopFirst && f == loopLast) {
        // All three flags together mark a silent frame: a loop of one frame is marked by its
        // end alone.
        flags = vag::kFlagRepeat | vag::kFlagEnd;
      } else if (f == loopFirst) {
        flags = vag::kFlagLoopStart | vag::kFlagRepeat;
      } else if (f > loopFirst && f <= loopLast) {
        flags = vag::kFlagRepeat | (f == loopLast ? vag::kFlagEnd : 0);
      }
      const uint64_t at = sequential ? (uint64_t{c} * count + f) * vag::kFrameBytes
                                     : (f * channels + c) * vag::kFrameBytes;
      uint8_t* p = out.data() + at;
      p[0] = best.Head;
      p[1] = flags;
      for (uint32_t n = 0; n < kSamples; n += 2)
        p[2 + n / 2] = static_cast<uint8_t>(best.Nibbles[n] | best.Nibbles[n + 1] << 4);
    }
  }
  return true;
}
