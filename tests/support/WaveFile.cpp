/*
 * Builds WAV bytes in memory, and sample ramps to fill them, writing the chunks in order and the
 * RIFF size last.
 */
#include "tests/support/WaveFile.h"

Bytes Pcm16Wave(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                std::optional<std::pair<uint32_t, uint32_t>> loop) {
  ByteWriter w;
  w.Text("RIFF").U32(0).Text("WAVE");
  w.Text("fmt ").U32(16).U16(1).U16(static_cast<uint16_t>(channels)).U32(rate)
      .U32(rate * channels * 2).U16(static_cast<uint16_t>(channels * 2)).U16(16);
  w.Text("data").U32(static_cast<uint32_t>(pcm.size() * 2));
  for (const int16_t s : pcm) w.U16(static_cast<uint16_t>(s));
  if (loop) {
    w.Text("smpl").U32(60).Zeros(28).U32(1).U32(0);
    w.U32(0).U32(0).U32(loop->first).U32(loop->second).U32(0).U32(0);
  }
  // The RIFF size leaves out the file's first 8 bytes and is known once the optional smpl chunk is
  // in.
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  return w.Data;
}

std::vector<int16_t> RampPcm(uint32_t frames, uint32_t channels, int16_t step) {
  std::vector<int16_t> pcm(size_t{frames} * channels);
  // Wraps at 30000: with step 37, index 810 gives 14970 and index 811 gives -14993.
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(static_cast<int32_t>(i * step) % 30000 - 15000);
  return pcm;
}
