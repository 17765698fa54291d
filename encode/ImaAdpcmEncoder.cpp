// IMA ADPCM in the bank's block layout. Each block starts anew from its header (the exact first
// sample and a step index the encoder may choose), so blocks are encoded one at a time: the
// header index is picked among the indexes that suit the block best, and the 63 nibbles by a
// beam search over the decoder's states (predictor, index) instead of one nibble at a time.
#include "encode/Encoders.h"
#include "format/ImaAdpcmTables.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

using imaadpcm::kIndexTable;
using imaadpcm::kStepTable;

constexpr uint32_t kNibbles = kImaFramesPerBlock - 1;  // the 64th nibble is not decoded
constexpr size_t kBeamWidth = 8;
constexpr size_t kStartCandidates = 6;
constexpr uint32_t kStartSamples = 16;  // samples that judge a header index

struct TState {
  int32_t Predictor = 0;
  int32_t Index = 0;
};

// The decoder's step for one nibble.
TState Step(TState s, uint32_t nibble) {
  const int32_t step = kStepTable[static_cast<size_t>(s.Index)];
  int32_t diff = step >> 3;
  if (nibble & 1) diff += step >> 2;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 4) diff += step;
  int32_t p = (nibble & 8) ? s.Predictor - diff : s.Predictor + diff;
  s.Predictor = p < -32768 ? -32768 : (p > 32767 ? 32767 : p);
  s.Index = std::clamp(s.Index + kIndexTable[nibble], 0, 88);
  return s;
}

// Nibbles worth trying towards target: the standard encoder's choice (the step's quarters in
// the difference, towards it) and its neighbours in size.
int32_t Candidates(TState s, int32_t target, std::array<uint8_t, 4>& out) {
  const int32_t diff = target - s.Predictor;
  const uint8_t sign = diff < 0 ? 8 : 0;
  const int32_t magnitude = diff < 0 ? -diff : diff;
  const int32_t step = kStepTable[static_cast<size_t>(s.Index)];
  const int32_t code = std::min(magnitude * 4 / step, 7);
  int32_t count = 0;
  for (int32_t k = code - 1; k <= code + 2; ++k)
    if (k >= 0 && k <= 7) out[static_cast<size_t>(count++)] = static_cast<uint8_t>(sign | k);
  return count;
}

// Squared error of the first samples of a block, nearest nibble each, from a header index; stops
// early once it reaches bound.
int64_t GreedyError(const int32_t* x, int32_t index, uint32_t samples, int64_t bound) {
  TState s{x[0], index};
  int64_t sse = 0;
  std::array<uint8_t, 4> candidates{};
  for (uint32_t n = 1; n < samples; ++n) {
    const int32_t count = Candidates(s, x[n], candidates);
    TState best = s;
    int64_t bestError = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
      const TState t = Step(s, candidates[static_cast<size_t>(i)]);
      const int64_t e = int64_t{t.Predictor} - x[n];
      if (e * e < bestError) {
        bestError = e * e;
        best = t;
      }
    }
    s = best;
    sse += bestError;
    if (sse >= bound) break;
  }
  return sse;
}

struct TNode {
  TState State;
  int64_t Error = 0;
  uint8_t Parent = 0;  // position in the previous step's beam (or the start index at step 0)
  uint8_t Nibble = 0;
};

// Encodes one channel's block of 64 samples: the header index, then 63 nibbles.
void EncodeBlock(const int32_t* x, int32_t& headerIndex, std::array<uint8_t, kNibbles>& nibbles) {
  // Start indexes: those whose nibble-by-nibble encoding of the first samples does best, tried
  // from the index whose step suits the first differences outwards so that the bound of the
  // candidates found so far soon cuts the others short.
  int32_t spread = 0;
  for (uint32_t n = 1; n < kStartSamples; ++n) spread += std::abs(x[n] - x[n - 1]);
  spread /= static_cast<int32_t>(kStartSamples - 1);
  const int32_t guess = std::min<int32_t>(
      88, static_cast<int32_t>(std::lower_bound(kStepTable.begin(), kStepTable.end(), spread) -
                               kStepTable.begin()));
  std::array<std::pair<int64_t, int32_t>, kStartCandidates> starts;
  starts.fill({INT64_MAX, 0});
  for (int32_t distance = 0; distance <= 88; ++distance) {
    for (const int32_t side : {-1, 1}) {
      const int32_t index = guess + side * distance;
      if (index < 0 || index > 88 || (distance == 0 && side > 0)) continue;
      const int64_t error = GreedyError(x, index, kStartSamples, starts.back().first);
      if (error >= starts.back().first) continue;
      starts.back() = {error, index};
      std::sort(starts.begin(), starts.end());
    }
  }

  // beams[n] holds the paths after n nibbles; each node points at its parent in beams[n - 1].
  std::array<std::array<TNode, kBeamWidth>, kNibbles + 1> beams;
  std::array<size_t, kNibbles + 1> sizes{};
  for (size_t i = 0; i < kStartCandidates; ++i) beams[0][i].State = {x[0], starts[i].second};
  sizes[0] = kStartCandidates;
  std::vector<TNode> candidates;
  std::array<uint8_t, 4> nibbleChoices{};
  for (uint32_t n = 1; n <= kNibbles; ++n) {
    candidates.clear();
    for (size_t p = 0; p < sizes[n - 1]; ++p) {
      const TNode& parent = beams[n - 1][p];
      const int32_t count = Candidates(parent.State, x[n], nibbleChoices);
      for (int32_t i = 0; i < count; ++i) {
        TNode node;
        node.Nibble = nibbleChoices[static_cast<size_t>(i)];
        node.State = Step(parent.State, node.Nibble);
        const int64_t e = int64_t{node.State.Predictor} - x[n];
        node.Error = parent.Error + e * e;
        node.Parent = static_cast<uint8_t>(p);
        candidates.push_back(node);
      }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const TNode& a, const TNode& b) { return a.Error < b.Error; });
    size_t kept = 0;
    for (const TNode& c : candidates) {
      // Paths that reach the same decoder state have the same future: the better one stays.
      bool seen = false;
      for (size_t k = 0; k < kept && !seen; ++k)
        seen = beams[n][k].State.Predictor == c.State.Predictor &&
               beams[n][k].State.Index == c.State.Index;
      if (seen) continue;
      beams[n][kept++] = c;
      if (kept == kBeamWidth) break;
    }
    sizes[n] = kept;
  }
  size_t at = 0;  // the best path ends first
  for (uint32_t n = kNibbles; n >= 1; --n) {
    nibbles[n - 1] = beams[n][at].Nibble;
    at = beams[n][at].Parent;
  }
  headerIndex = beams[0][at].State.Index;
}

}  // namespace

bool EncodeImaAdpcm(const std::vector<int16_t>& samples, uint32_t channels, TBytes& out,
                    std::string& error) {
  if (channels < 1 || channels > 2) {
    error = "IMA ADPCM is written for 1 or 2 channels, not " + std::to_string(channels);
    return false;
  }
  const uint64_t frames = samples.size() / channels;
  const uint64_t blocks = (frames + kImaFramesPerBlock - 1) / kImaFramesPerBlock;
  const size_t blockBytes = size_t{kImaBlockBytesPerChannel} * channels;
  try {
    out.assign(static_cast<size_t>(blocks) * blockBytes, 0);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the IMA ADPCM data";
    return false;
  }
  std::array<int32_t, kImaFramesPerBlock> x{};
  std::array<uint8_t, kNibbles> nibbles{};
  for (uint64_t b = 0; b < blocks; ++b) {
    uint8_t* block = out.data() + b * blockBytes;
    for (uint32_t c = 0; c < channels; ++c) {
      // Past the end the last sample holds, which costs the fewest bits.
      for (uint32_t i = 0; i < kImaFramesPerBlock; ++i) {
        const uint64_t f = std::min(b * kImaFramesPerBlock + i, frames - 1);
        x[i] = samples[static_cast<size_t>(f * channels + c)];
      }
      int32_t index = 0;
      EncodeBlock(x.data(), index, nibbles);
      uint8_t* header = block + 4 * c;
      header[0] = static_cast<uint8_t>(x[0] & 0xFF);
      header[1] = static_cast<uint8_t>((x[0] >> 8) & 0xFF);
      header[2] = static_cast<uint8_t>(index);
      header[3] = 0;
      uint8_t* data = block + 4 * channels;
      for (uint32_t n = 0; n < kNibbles; ++n) {
        // Byte n/2 of this channel: groups of 4 bytes, channels taking turns; low nibble first.
        const uint32_t byteOfChannel = n / 2;
        const uint32_t at = (byteOfChannel / 4) * 4 * channels + 4 * c + byteOfChannel % 4;
        data[at] |= static_cast<uint8_t>((n & 1) ? nibbles[n] << 4 : nibbles[n]);
      }
    }
  }
  return true;
}
