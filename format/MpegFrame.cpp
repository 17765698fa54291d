// MPEG audio frame header decoding from the ISO 11172-3 / 13818-3 header layout.
#include "format/MpegFrame.h"

#include <algorithm>
#include <iterator>

namespace {

// Bitrates in kbit/s by index 1..14; index 0 (free format) and 15 are not usable.
constexpr uint16_t kBitratesV1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
// Layers II and III share their rates here, yet each has a row so that layer - 1 indexes both
// tables alike.
constexpr uint16_t kBitratesV2[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // layers II, III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// MPEG-1 rates; MPEG-2 halves them, MPEG-2.5 quarters them.
constexpr uint32_t kRatesV1[3] = {44100, 48000, 32000};

// count must stay below 32, since shifting a 32-bit value by its full width is undefined.
constexpr uint32_t Bits(uint32_t value, uint32_t shift, uint32_t count) {
  return (value >> shift) & ((1u << count) - 1u);
}

}  // namespace

// Expects the first header byte in the top bits of word. For example, 0xFFFB9064 decodes as MPEG-1
// layer III, 128 kbit/s, 44100 Hz, two channels, with a frame of 417 bytes.
std::optional<TMpegFrameHeader> DecodeMpegFrameHeader(uint32_t word) {
  if (Bits(word, 21, 11) != 0x7FF) return std::nullopt;
  const uint32_t versionId = Bits(word, 19, 2);  // 0 = 2.5, 1 reserved, 2 = 2, 3 = 1
  const uint32_t layerBits = Bits(word, 17, 2);  // 0 reserved, 1 = III, 2 = II, 3 = I
  const uint32_t bitrateIndex = Bits(word, 12, 4);
  const uint32_t rateIndex = Bits(word, 10, 2);
  // These checks also guard the lookups below: layer bits 0 would select a fourth table row, and
  // bitrate index 15 or rate index 3 would read past the end of its array.
  if (versionId == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3) {
    return std::nullopt;
  }

  TMpegFrameHeader h;
  h.Word = word;
  h.VersionId = static_cast<uint8_t>(versionId);
  // MPEG-2.5 is kept as the integer 25, the same code MpegVersionOfRate returns and
  // MpegBitrateAllowed accepts.
  h.Version = versionId == 3 ? 1 : versionId == 2 ? 2 : 25;
  h.Layer = 4 - layerBits;
  // The bit is inverted: 0 means a CRC follows the header.
  h.Protected = Bits(word, 16, 1) == 0;
  const auto& table = h.Version == 1 ? kBitratesV1 : kBitratesV2;
  h.Bitrate = table[h.Layer - 1][bitrateIndex] * 1000u;
  h.SampleRate = kRatesV1[rateIndex] >> (h.Version == 1 ? 0 : h.Version == 2 ? 1 : 2);
  h.Padding = Bits(word, 9, 1) != 0;
  h.PrivateBit = Bits(word, 8, 1) != 0;
  h.ChannelMode = static_cast<uint8_t>(Bits(word, 6, 2));
  h.ModeExtension = static_cast<uint8_t>(Bits(word, 4, 2));
  h.CopyrightBit = Bits(word, 3, 1) != 0;
  h.OriginalBit = Bits(word, 2, 1) != 0;
  h.Emphasis = static_cast<uint8_t>(Bits(word, 0, 2));
  h.Channels = h.ChannelMode == 3 ? 1 : 2;
  const uint32_t padding = h.Padding ? 1 : 0;
  if (h.Layer == 1) {
    // Layer I counts in 4-byte slots.
    h.SamplesPerFrame = 384;
    // The division truncates to whole slots before the multiplication, so padding adds 4 bytes:
    // 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes, or 420 padded.
    h.FrameSize = (12 * h.Bitrate / h.SampleRate + padding) * 4;
  } else if (h.Layer == 2 || h.Version == 1) {
    h.SamplesPerFrame = 1152;
    h.FrameSize = 144 * h.Bitrate / h.SampleRate + padding;
  } else {
    // Layer III of MPEG-2 and 2.5 carries one granule per frame: half the samples and bytes.
    h.SamplesPerFrame = 576;
    h.FrameSize = 72 * h.Bitrate / h.SampleRate + padding;
  }
  return h;
}

// Bitrate, padding and channel mode are not compared, so frames that differ only in those still
// match.
bool SameMpegStream(const TMpegFrameHeader& a, const TMpegFrameHeader& b) {
  return a.Version == b.Version && a.Layer == b.Layer && a.SampleRate == b.SampleRate;
}

// The nine shifted rates are all distinct, so the search order cannot change the answer: 24000
// gives 2, 11025 gives 25, and 96000 gives nothing.
std::optional<uint32_t> MpegVersionOfRate(uint32_t rate) {
  for (const uint32_t version : {1u, 2u, 25u}) {
    const uint32_t shift = version == 1 ? 0 : version == 2 ? 1 : 2;
    for (const uint32_t r : kRatesV1)
      if ((r >> shift) == rate) return version;
  }
  return std::nullopt;
}

bool MpegBitrateAllowed(uint32_t version, uint32_t layer, uint32_t channels, uint32_t kbps) {
  if ((version != 1 && version != 2 && version != 25) || layer < 1 || layer > 3 || kbps == 0 ||
      channels < 1 || channels > 2)
    return false;
  const auto& row = (version == 1 ? kBitratesV1 : kBitratesV2)[layer - 1];
  // The search skips index 0, the free-format entry, so only real table rates match.
  if (std::find(std::begin(row) + 1, std::end(row), kbps) == std::end(row)) return false;
  // MPEG-1 layer II ties bitrate to channel count: 224 kbit/s is refused for mono, and 56 for two
  // channels, while 64 suits both.
  if (version == 1 && layer == 2) {
    if (channels == 1) return kbps <= 192;
    return kbps != 32 && kbps != 48 && kbps != 56 && kbps != 80;
  }
  return true;
}
