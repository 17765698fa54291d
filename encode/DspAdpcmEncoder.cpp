// GC DSP ADPCM: 8 coefficient pairs per channel fitted to the audio, then each 14-sample frame
// coded with the pair and scale that give the least error against the decoder's own output.
//
// The pairs come from a least-squares fit over groups of frames (Lloyd's method with the
// prediction error as the distance): every frame goes to the pair that predicts it best, every
// pair becomes the least-squares predictor of its frames, and a new pair is split off the frame
// predicted worst until there are 8.
#include "encode/Encoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t kPairs = 8;
constexpr int kLloydRounds = 6;

// Sums over a run of samples x[n] with its two predecessors x1, x2: enough to fit and to score
// a predictor x ~ a x1 + b x2 by its squared error.
struct TCorrelation {
  double XX = 0, XX1 = 0, XX2 = 0, X1X1 = 0, X1X2 = 0, X2X2 = 0;

  void Add(const TCorrelation& o) {
    XX += o.XX, XX1 += o.XX1, XX2 += o.XX2, X1X1 += o.X1X1, X1X2 += o.X1X2, X2X2 += o.X2X2;
  }
  double Error(double a, double b) const {
    return XX - 2 * a * XX1 - 2 * b * XX2 + a * a * X1X1 + 2 * a * b * X1X2 + b * b * X2X2;
  }
};

struct TPair {
  double A = 0, B = 0;
};

// The coefficients as the decoder holds them: 11 fraction bits in 16 signed bits.
TPair Quantised(TPair p) {
  const auto q = [](double v) { return std::clamp(std::nearbyint(v * 2048.0), -32768.0, 32767.0) / 2048.0; };
  return {q(p.A), q(p.B)};
}

// The least-squares predictor of the sums; one coefficient (or none) when they are degenerate.
TPair Fit(const TCorrelation& r) {
  const double det = r.X1X1 * r.X2X2 - r.X1X2 * r.X1X2;
  if (det > 1e-9 * r.X1X1 * r.X2X2 && det > 0) {
    return Quantised({(r.XX1 * r.X2X2 - r.XX2 * r.X1X2) / det,
                      (r.XX2 * r.X1X1 - r.XX1 * r.X1X2) / det});
  }
  if (r.X1X1 > 0) return Quantised({r.XX1 / r.X1X1, 0});
  return {};
}

}  // namespace

TDspCoefficients ComputeDspCoefficients(const int16_t* samples, uint64_t frames, uint32_t stride) {
  const uint64_t count = (frames + kDspFramesPerFrame - 1) / kDspFramesPerFrame;
  std::vector<TCorrelation> perFrame(static_cast<size_t>(count));
  TCorrelation all;
  const auto at = [&](int64_t n) -> double {
    return n < 0 || static_cast<uint64_t>(n) >= frames ? 0.0 : samples[n * stride];
  };
  for (uint64_t f = 0; f < count; ++f) {
    TCorrelation& r = perFrame[f];
    for (uint32_t i = 0; i < kDspFramesPerFrame; ++i) {
      const auto n = static_cast<int64_t>(f * kDspFramesPerFrame + i);
      const double x = at(n), x1 = at(n - 1), x2 = at(n - 2);
      r.XX += x * x, r.XX1 += x * x1, r.XX2 += x * x2;
      r.X1X1 += x1 * x1, r.X1X2 += x1 * x2, r.X2X2 += x2 * x2;
    }
    all.Add(r);
  }

  std::vector<TPair> pairs = {Fit(all)};
  std::vector<uint32_t> owner(perFrame.size(), 0);
  const auto assign = [&] {
    double worstError = -1;
    size_t worst = 0;
    for (size_t f = 0; f < perFrame.size(); ++f) {
      double best = INFINITY;
      for (uint32_t p = 0; p < pairs.size(); ++p) {
        const double e = perFrame[f].Error(pairs[p].A, pairs[p].B);
        if (e < best) best = e, owner[f] = p;
      }
      if (best > worstError) worstError = best, worst = f;
    }
    return worst;
  };
  for (;;) {
    size_t worst = 0;
    for (int round = 0; round < kLloydRounds; ++round) {
      worst = assign();
      std::vector<TCorrelation> sums(pairs.size());
      std::vector<bool> used(pairs.size(), false);
      for (size_t f = 0; f < perFrame.size(); ++f) sums[owner[f]].Add(perFrame[f]), used[owner[f]] = true;
      for (size_t p = 0; p < pairs.size(); ++p)
        if (used[p]) pairs[p] = Fit(sums[p]);
    }
    if (pairs.size() == kPairs) break;
    // A new pair for the frame the current ones predict worst (the audio's hardest part).
    pairs.push_back(perFrame.empty() ? TPair{} : Fit(perFrame[worst]));
  }
  TDspCoefficients coefficients{};
  for (uint32_t p = 0; p < kPairs; ++p) {
    coefficients[2 * p] = static_cast<int16_t>(std::lrint(pairs[p].A * 2048.0));
    coefficients[2 * p + 1] = static_cast<int16_t>(std::lrint(pairs[p].B * 2048.0));
  }
  return coefficients;
}

namespace {

struct TFrameCode {
  uint8_t Header = 0;  // pair << 4 | scale
  std::array<int8_t, kDspFramesPerFrame> Nibbles{};
  std::array<int16_t, kDspFramesPerFrame> Decoded{};
  int64_t Error = INT64_MAX;
};

// Codes 14 samples with one pair and scale from the history, nearest nibble each, as the
// decoder computes: clamp16(nibble * 2^scale + ((c1 h1 + c2 h2 + 1024) >> 11)). Gives up (with
// an error of at least bound) as soon as the error reaches bound.
void CodeFrame(const int32_t* x, int32_t c1, int32_t c2, uint32_t scale, int32_t hist1,
               int32_t hist2, int64_t bound, TFrameCode& code) {
  int64_t error = 0;
  const int32_t unit = 1 << scale;
  for (uint32_t n = 0; n < kDspFramesPerFrame; ++n) {
    const int32_t predicted = static_cast<int32_t>((int64_t{c1} * hist1 + int64_t{c2} * hist2 + 1024) >> 11);
    const double ideal = static_cast<double>(x[n] - predicted) / unit;
    const int32_t nibble = static_cast<int32_t>(std::clamp(std::nearbyint(ideal), -8.0, 7.0));
    const int32_t s = std::clamp(nibble * unit + predicted, -32768, 32767);
    code.Nibbles[n] = static_cast<int8_t>(nibble);
    code.Decoded[n] = static_cast<int16_t>(s);
    const int64_t e = s - x[n];
    error += e * e;
    if (error >= bound) break;
    hist2 = hist1;
    hist1 = s;
  }
  code.Error = error;
}

}  // namespace

bool EncodeDspAdpcm(const std::vector<int16_t>& samples, uint32_t channels, bool sequential,
                    std::optional<uint64_t> loopStart, TDspEncoded& out, std::string& error) {
  if (channels == 0 || channels > kMaxPcmChannels) {
    error = "GC DSP ADPCM cannot be written for " + std::to_string(channels) + " channels";
    return false;
  }
  const uint64_t frames = samples.size() / channels;
  const uint64_t count = (frames + kDspFramesPerFrame - 1) / kDspFramesPerFrame;
  const uint64_t channelBytes = count * kDspFrameBytes;
  TDspEncoded result;
  try {
    result.Data.assign(static_cast<size_t>(channelBytes * channels), 0);
    result.CoefficientBlocks.assign(size_t{kDspCoefficientBlockBytes} * channels, 0);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the GC DSP ADPCM data";
    return false;
  }
  const auto putBE = [](uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  };
  std::array<int32_t, kDspFramesPerFrame> x{};
  for (uint32_t c = 0; c < channels; ++c) {
    const TDspCoefficients coefficients = ComputeDspCoefficients(samples.data() + c, frames, channels);
    int32_t hist1 = 0, hist2 = 0;
    uint8_t firstHeader = 0, loopHeader = 0;
    int32_t loopHist1 = 0, loopHist2 = 0;
    for (uint64_t f = 0; f < count; ++f) {
      for (uint32_t i = 0; i < kDspFramesPerFrame; ++i) {
        const uint64_t n = f * kDspFramesPerFrame + i;
        x[i] = n < frames ? samples[static_cast<size_t>(n * channels + c)] : 0;
      }
      // Every pair with every scale that can matter (beyond 12 the nibbles reach past 16 bits).
      TFrameCode best, trial;
      for (uint32_t p = 0; p < kPairs; ++p) {
        const int32_t c1 = coefficients[2 * p], c2 = coefficients[2 * p + 1];
        for (uint32_t scale = 0; scale <= 12; ++scale) {
          CodeFrame(x.data(), c1, c2, scale, hist1, hist2, best.Error, trial);
          if (trial.Error < best.Error) {
            best = trial;
            best.Header = static_cast<uint8_t>(p << 4 | scale);
          }
        }
      }
      if (loopStart && *loopStart / kDspFramesPerFrame == f) {
        // The decoder state where the loop starts: its frame's header and the two samples before.
        const uint32_t in = static_cast<uint32_t>(*loopStart % kDspFramesPerFrame);
        loopHeader = best.Header;
        loopHist1 = in >= 1 ? best.Decoded[in - 1] : hist1;
        loopHist2 = in >= 2 ? best.Decoded[in - 2] : (in == 1 ? hist1 : hist2);
      }
      if (f == 0) firstHeader = best.Header;
      hist1 = best.Decoded[kDspFramesPerFrame - 1];
      hist2 = best.Decoded[kDspFramesPerFrame - 2];
      uint8_t frame[kDspFrameBytes] = {best.Header};
      for (uint32_t n = 0; n < kDspFramesPerFrame; ++n) {
        const uint8_t nibble = static_cast<uint8_t>(best.Nibbles[n]) & 0x0F;
        frame[1 + n / 2] |= (n & 1) ? nibble : static_cast<uint8_t>(nibble << 4);
      }
      for (uint32_t b = 0; b < kDspFrameBytes; ++b) {
        // Interleaved: two bytes of each channel in turn; sequential: channel after channel.
        const uint64_t position =
            sequential ? c * channelBytes + f * kDspFrameBytes + b
                       : f * kDspFrameBytes * channels + ((b / 2) * channels + c) * 2 + b % 2;
        result.Data[static_cast<size_t>(position)] = frame[b];
      }
    }
    uint8_t* block = result.CoefficientBlocks.data() + size_t{kDspCoefficientBlockBytes} * c;
    for (size_t i = 0; i < 16; ++i) putBE(block + 2 * i, static_cast<uint16_t>(coefficients[i]));
    putBE(block + 32, 0);            // gain
    putBE(block + 34, firstHeader);  // initial predictor/scale
    putBE(block + 36, 0);            // initial hist1, hist2
    putBE(block + 38, 0);
    putBE(block + 40, loopHeader);
    putBE(block + 42, static_cast<uint16_t>(loopHist1));
    putBE(block + 44, static_cast<uint16_t>(loopHist2));
  }
  out = std::move(result);
  return true;
}
