// Decodes the four-byte header of an MPEG audio frame and computes the frame's length.
#include "MpegAudio.h"

namespace {

// Index 0 is free format (held as 0), index 15 is forbidden (held as 65535).
constexpr uint16_t kBitrateV1L1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                       256, 288, 320, 352, 384, 416, 448, 65535};
constexpr uint16_t kBitrateV1L2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 160, 192, 224, 256, 320, 384, 65535};
constexpr uint16_t kBitrateV1L3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 65535};
constexpr uint16_t kBitrateV2L1[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 144, 160, 176, 192, 224, 256, 65535};
// Serves both Layer II and Layer III, for MPEG-2 as well as MPEG 2.5.
constexpr uint16_t kBitrateV2L23[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                        64, 80, 96, 112, 128, 144, 160, 65535};

// Rows: version id 0 (MPEG 2.5), 1 (reserved), 2 (MPEG-2), 3 (MPEG-1).
constexpr uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
// Rows follow the version id as in kSampleRates; columns are the decoded layer number, not the
// header's layer code. Layer III halves to 576 outside MPEG-1.
constexpr uint16_t kSamplesPerFrame[4][4] = {
    {0, 384, 1152, 576}, {0, 0, 0, 0}, {0, 384, 1152, 576}, {0, 384, 1152, 1152}};
constexpr uint32_t kSlotSize[4] = {0, 4, 1, 1};
// The header codes layers backwards: 3 is Layer I, 1 is Layer III, and 0 is reserved, kept as 0.
constexpr uint8_t kLayerByCode[4] = {0, 3, 2, 1};

}  // namespace

// Once the sync bits match, info is filled even when the result is false, so a caller can still
// look at the fields of a rejected header.
bool DecodeMpegFrameHeader(uint32_t headerWord, TMpegFrameHeader& info) {
  if (ExtractBits(headerWord, 21, 11) != 0x7FF) return false;

  info = TMpegFrameHeader{};
  info.RawHeader = headerWord;
  info.VersionId = static_cast<uint8_t>(ExtractBits(headerWord, 19, 2));
  info.Layer = kLayerByCode[ExtractBits(headerWord, 17, 2)];
  // The header bit is inverted: 0 means a checksum follows.
  info.Protected = ExtractBits(headerWord, 16, 1) == 0;

  const uint32_t bitrateIndex = ExtractBits(headerWord, 12, 4);
  // Must come before the table choice: layer 0 would otherwise fall through to the Layer III
  // bitrates.
  if (info.Layer == 0 || info.VersionId == 1) {
    info.Bitrate = 0;
  } else if (info.VersionId == 3) {
    const uint16_t* table = info.Layer == 1 ? kBitrateV1L1 : info.Layer == 2 ? kBitrateV1L2
                                                                              : kBitrateV1L3;
    info.Bitrate = table[bitrateIndex];
  } else {
    info.Bitrate = info.Layer == 1 ? kBitrateV2L1[bitrateIndex] : kBitrateV2L23[bitrateIndex];
  }

  info.SampleRate = kSampleRates[info.VersionId][ExtractBits(headerWord, 10, 2)];
  info.Padding = ExtractBits(headerWord, 9, 1) != 0;
  info.PrivateBit = ExtractBits(headerWord, 8, 1) != 0;
  info.ChannelMode = static_cast<uint8_t>(ExtractBits(headerWord, 6, 2));
  info.ModeExtension = static_cast<uint8_t>(ExtractBits(headerWord, 4, 2));
  info.CopyrightBit = ExtractBits(headerWord, 3, 1) != 0;
  info.OriginalBit = ExtractBits(headerWord, 2, 1) != 0;
  info.Emphasis = static_cast<uint8_t>(ExtractBits(headerWord, 0, 2));

  // Keeps a reserved sample rate from dividing by zero. Free format and the forbidden bitrate have
  // no computable length either, so FrameLength stays 0 and the final test rejects them.
  if (info.SampleRate != 0 && info.Bitrate != 0 && info.Bitrate != 65535) {
    // One formula for all layers; the largest product (1152 * 384 * 1000) fits in 32 bits.
    const uint32_t samples = kSamplesPerFrame[info.VersionId][info.Layer];
    // Both divisions round down: MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 147456000 /
    // 44100 = 3343, then 417 bytes, or 418 with padding.
    uint32_t length = samples * info.Bitrate * 1000u / info.SampleRate / 8u;
    if (info.Padding) length += kSlotSize[info.Layer];
    info.FrameLength = static_cast<uint16_t>(length);
  }
  // Only the header word is at hand, so the checksum itself is not read from the stream.
  if (info.Protected) info.Crc = 0xFFFF;

  return info.VersionId != 1 && info.Layer != 0 && info.FrameLength > 0;
}
