// Channel mapping and linear resampling of 16-bit PCM for the player's device fall-back.
#include "window/audio/PcmConverter.h"

#include <algorithm>

#include "window/audio/PcmSource.h"

// Checks a source's layout, fits a loop into its sample and converts PCM piece by piece. Push
// first maps a frame to the output channels, then interpolates between it and the mapped frame
// before it. Both frames and the running counts outlast the call, so one converter serves one
// continuous stream.
std::string CheckPcmLayout(const IPcmSource& source) {
  if (source.Channels() == 0 || source.Channels() > kMaxPcmChannels)
    return "Unsupported channel count " + std::to_string(source.Channels());
  if (source.Rate() < kMinPcmRate || source.Rate() > kMaxPcmRate)
    return "Unsupported sample rate " + std::to_string(source.Rate()) + " Hz";
  return {};
}

std::optional<TPcmLoop> LoopWithin(const std::optional<TPcmLoop>& loop, uint64_t frames) {
  // A sample of no frames fails the last test, which keeps frames - 1 below from wrapping around.
  if (!loop || loop->Start > loop->End || loop->Start >= frames) return std::nullopt;
  return TPcmLoop{loop->Start, std::min(loop->End, frames - 1)};
}

TPcmConverter::TPcmConverter(uint32_t inChannels, uint32_t inRate, uint32_t outChannels,
                             uint32_t outRate)
    : InChannelCount(std::max<uint32_t>(inChannels, 1)),
      InRate(std::max<uint32_t>(inRate, 1)),
      OutChannelCount(std::max<uint32_t>(outChannels, 1)),
      OutRate(std::max<uint32_t>(outRate, 1)),
      PreviousFrame(OutChannelCount),
      CurrentFrame(OutChannelCount) {}

void TPcmConverter::MapFrame(const int16_t* in, int32_t* out) const {
  // The average is cut toward zero: 100 and -301 give -100.
  if (OutChannelCount == 1 && InChannelCount > 1) {
    int64_t sum = 0;
    for (uint32_t c = 0; c < InChannelCount; ++c) sum += in[c];
    out[0] = static_cast<int32_t>(sum / static_cast<int64_t>(InChannelCount));
    return;
  }
  for (uint32_t c = 0; c < OutChannelCount; ++c) out[c] = in[c % InChannelCount];
}

void TPcmConverter::Push(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  if (Identity()) {
    out.insert(out.end(), in, in + frames * InChannelCount);
    InFramesSeen += frames;
    OutFramesMade += frames;
    return;
  }
  for (size_t i = 0; i < frames; ++i, in += InChannelCount) {
    PreviousFrame.swap(CurrentFrame);
    MapFrame(in, CurrentFrame.data());
    const uint64_t index = InFramesSeen++;  // global index of the frame just mapped
    if (InRate == OutRate) {
      out.insert(out.end(), CurrentFrame.begin(), CurrentFrame.end());
      ++OutFramesMade;
      continue;
    }
    // The first frame has no predecessor; output frame 0 is made when the second arrives.
    if (index == 0) continue;
    // Output frame k lies at input position k * inRate / outRate; make every k whose position
    // falls in [index - 1, index), between the previous frame and this one.
    const uint64_t segmentStart = (index - 1) * OutRate;
    const uint64_t segmentEnd = index * OutRate;
    // Whole-number positions keep rounding from building up over a long stream. From 1000 to 2000
    // Hz, input frame 1 covers 0 up to 2000: outputs lie at 0 and 1000, the previous frame and the
    // midpoint.
    while (OutFramesMade * InRate < segmentEnd) {
      const uint64_t at = OutFramesMade * InRate;
      const int64_t fraction = static_cast<int64_t>(at - segmentStart);  // in 1/outRate units
      for (uint32_t c = 0; c < OutChannelCount; ++c) {
        const int64_t a = PreviousFrame[c], b = CurrentFrame[c];
        // The fraction stays below OutRate, so the result lies between a and b and fits 16 bits.
        out.push_back(static_cast<int16_t>(a + (b - a) * fraction / OutRate));
      }
      ++OutFramesMade;
    }
  }
}
