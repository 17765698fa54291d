// FADPCM: frames of 256 samples per channel in 8 groups of 32, each group with one of five fixed
// predictor pairs and a shift, chosen for the least error against the decoder's own output. The
// frame header's history is the decoder's state at the end of the previous frame, so a decoder
// that carries its state across frames and one that starts each frame from the header agree.
#include "encode/Encoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t kGroups = 8;
constexpr uint32_t kGroupSamples = 32;
constexpr uint32_t kUsablePairs = 5;  // indexes 5 and 6 repeat (0, 0)
constexpr uint32_t kMaxShift = 12;    // beyond, the nibbles reach past 16 bits
constexpr std::array<std::array<int32_t, 2>, kUsablePairs> kCoefficients = {
    {{0, 0}, {60, 0}, {122, 60}, {115, 52}, {98, 55}}};

struct TGroupCode {
  uint32_t Pair = 0, Shift = 0;
  std::array<uint8_t, kGroupSamples> Nibbles{};
  int32_t Hist1 = 0, Hist2 = 0;
  int64_t Error = INT64_MAX;
};

// Codes a group with one pair and shift, nearest nibble each, as the decoder computes:
// clamp16(nibble * 2^shift + ((hist1 c1 - hist2 c2) >> 6)). Gives up (with an error of at least
// bound) as soon as the error reaches bound.
void CodeGroup(const int32_t* x, uint32_t pair, uint32_t shift, int32_t hist1, int32_t hist2,
               int64_t bound, TGroupCode& code) {
  const int32_t c1 = kCoefficients[pair][0], c2 = kCoefficients[pair][1];
  const int32_t unit = 1 << shift;
  int64_t error = 0;
  for (uint32_t n = 0; n < kGroupSamples; ++n) {
    const int32_t predicted = (hist1 * c1 - hist2 * c2) >> 6;
    const double ideal = static_cast<double>(x[n] - predicted) / unit;
    const int32_t nibble = static_cast<int32_t>(std::clamp(std::nearbyint(ideal), -8.0, 7.0));
    const int32_t s = std::clamp(nibble * unit + predicted, -32768, 32767);
    code.Nibbles[n] = static_cast<uint8_t>(nibble & 0xF);
    const int64_t e = s - x[n];
    error += e * e;
    if (error >= bound) break;
    hist2 = hist1;
    hist1 = s;
  }
  code.Pair = pair;
  code.Shift = shift;
  code.Hist1 = hist1;
  code.Hist2 = hist2;
  code.Error = error;
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool EncodeFadpcm(const std::vector<int16_t>& samples, uint32_t channels, TBytes& out,
                  std::string& error) {
  if (channels == 0 || channels > kMaxPcmChannels) {
    error = "FADPCM cannot be written for " + std::to_string(channels) + " channels";
    return false;
  }
  const uint64_t frames = samples.size() / channels;
  const uint64_t count = (frames + kFadpcmFramesPerFrame - 1) / kFadpcmFramesPerFrame;
  try {
    out.assign(static_cast<size_t>(count * channels * kFadpcmFrameBytes), 0);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the FADPCM data";
    return false;
  }
  std::vector<int32_t> hist1(channels, 0), hist2(channels, 0);
  std::array<int32_t, kFadpcmFramesPerFrame> x{};
  for (uint64_t f = 0; f < count; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < kFadpcmFramesPerFrame; ++i) {
        // Past the end the last sample holds.
        const uint64_t n = std::min(f * kFadpcmFramesPerFrame + i, frames - 1);
        x[i] = samples[static_cast<size_t>(n * channels + c)];
      }
      uint8_t* frame = out.data() + (f * channels + c) * kFadpcmFrameBytes;
      frame[8] = static_cast<uint8_t>(hist1[c] & 0xFF);
      frame[9] = static_cast<uint8_t>((hist1[c] >> 8) & 0xFF);
      frame[10] = static_cast<uint8_t>(hist2[c] & 0xFF);
      frame[11] = static_cast<uint8_t>((hist2[c] >> 8) & 0xFF);
      uint32_t pairs = 0, shifts = 0;
      for (uint32_t g = 0; g < kGroups; ++g) {
        TGroupCode best, trial;
        for (uint32_t pair = 0; pair < kUsablePairs; ++pair) {
          for (uint32_t shift = 0; shift <= kMaxShift; ++shift) {
            CodeGroup(x.data() + g * kGroupSamples, pair, shift, hist1[c], hist2[c], best.Error,
                      trial);
            if (trial.Error < best.Error) best = trial;
          }
        }
        pairs |= best.Pair << (4 * g);
        shifts |= best.Shift << (4 * g);
        hist1[c] = best.Hist1;
        hist2[c] = best.Hist2;
        for (uint32_t word = 0; word < 4; ++word) {
          uint32_t nibbles = 0;
          for (uint32_t n = 0; n < 8; ++n) nibbles |= uint32_t{best.Nibbles[word * 8 + n]} << (4 * n);
          PutLE32(frame + 12 + 16 * g + 4 * word, nibbles);
        }
      }
      PutLE32(frame, pairs);
      PutLE32(frame + 4, shifts);
    }
  }
  return true;
}
