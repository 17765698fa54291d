// MPEG audio frame header decoding from the ISO 11172-3 / 13818-3 header layout.
#include "MpegFrame.h"

namespace {

// Bitrates in kbit/s by index 1..14; index 0 (free format) and 15 are not usable.
constexpr uint16_t kBitratesV1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
constexpr uint16_t kBitratesV2[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // layers II, III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kRatesV1[3] = {44100, 48000, 32000};

}  // namespace

std::optional<TMpegFrameInfo> ParseMpegFrameHeader(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const uint32_t versionBits = (p[1] >> 3) & 3;  // 0 = 2.5, 1 reserved, 2 = 2, 3 = 1
  const uint32_t layerBits = (p[1] >> 1) & 3;    // 0 reserved, 1 = III, 2 = II, 3 = I
  const uint32_t bitrateIndex = p[2] >> 4;
  const uint32_t rateIndex = (p[2] >> 2) & 3;
  const uint32_t padding = (p[2] >> 1) & 1;
  const uint32_t mode = p[3] >> 6;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return std::nullopt;

  TMpegFrameInfo info;
  info.Version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  info.Layer = 4 - layerBits;
  info.SampleRate = kRatesV1[rateIndex] >> (info.Version == 1 ? 0 : info.Version == 2 ? 1 : 2);
  const auto& table = info.Version == 1 ? kBitratesV1 : kBitratesV2;
  info.Bitrate = table[info.Layer - 1][bitrateIndex] * 1000u;
  info.Channels = mode == 3 ? 1 : 2;
  if (info.Layer == 1) {
    info.SamplesPerFrame = 384;
    info.FrameSize = (12 * info.Bitrate / info.SampleRate + padding) * 4;
  } else if (info.Layer == 2 || info.Version == 1) {
    info.SamplesPerFrame = 1152;
    info.FrameSize = 144 * info.Bitrate / info.SampleRate + padding;
  } else {
    // Layer III of MPEG-2 and 2.5 carries one granule per frame: half the samples and bytes.
    info.SamplesPerFrame = 576;
    info.FrameSize = 72 * info.Bitrate / info.SampleRate + padding;
  }
  return info;
}

bool SameMpegStream(const TMpegFrameInfo& a, const TMpegFrameInfo& b) {
  return a.Version == b.Version && a.Layer == b.Layer && a.SampleRate == b.SampleRate;
}
