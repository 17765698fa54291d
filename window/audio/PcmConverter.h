// Turns interleaved 16-bit PCM of one rate and channel count into another, piece by piece: the
// fall-back when the audio device does not take the sample's own format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TPcmConverter {
 public:
  TPcmConverter(uint32_t inChannels, uint32_t inRate, uint32_t outChannels, uint32_t outRate);

  bool Identity() const { return InChannelCount == OutChannelCount && InRate == OutRate; }
  uint32_t InChannels() const { return InChannelCount; }
  uint32_t OutChannels() const { return OutChannelCount; }

  // Converts `frames` input frames and appends the result to `out`. Channels: mono is copied to
  // every output channel, many to mono is averaged, otherwise output channel c takes input channel
  // c (cycling when there are more outputs). Rate: linear interpolation between neighbouring
  // frames, carried across pieces, so the output of one long piece equals that of many small ones.
  void Push(const int16_t* in, size_t frames, std::vector<int16_t>& out);

 private:
  void MapFrame(const int16_t* in, int32_t* out) const;

  uint32_t InChannelCount, InRate, OutChannelCount, OutRate;
  uint64_t InFramesSeen = 0;   // input frames seen so far
  uint64_t OutFramesMade = 0;  // output frames made so far
  std::vector<int32_t> PreviousFrame, CurrentFrame;
};
