// The MPEG frame header decoder: lengths of every version and layer, fields, rejected words.
#include "format/MpegFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

// Header words are built byte by byte, passed to DecodeMpegFrameHeader and compared with expected
// sizes and fields; a second test checks the rate and bitrate lookups. Word puts its first
// argument in the top byte, the order in which a header is stored, so table rows read like the
// bytes of a stream.
uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

}  // namespace

// The one MPEG header decoder serves the reader's frame copy and the MPEG decoder alike.
TEST(MpegFrameHeader, FieldsLengthsAndRejectedHeaders) {
  struct Case {
    const char* Name;
    uint32_t Word;
    uint32_t FrameSize;  // 0: not a usable header
    uint32_t Samples;
  };
  // In the first row 0x90 selects 128 kbit/s and 44100 Hz, so the size is 144 * 128000 / 44100 =
  // 417.9, cut to 417; the padding bit in 0x92 adds one byte. Layer III of MPEG-2 and 2.5 has half
  // the samples and uses 72 instead: 72 * 64000 / 22050 gives 208.
  const Case cases[] = {
      {"MPEG-1 L3 128k 44100", Word(0xFF, 0xFB, 0x90, 0x64), 417, 1152},
      {"same with padding", Word(0xFF, 0xFB, 0x92, 0x64), 418, 1152},
      {"MPEG-1 L3 224k 44100 (odd length)", Word(0xFF, 0xFB, 0xC0, 0x64), 731, 1152},
      // Layer I counts in 4-byte slots: (12 * 32000 / 44100 + padding) * 4.
      {"MPEG-1 L1 32k 44100", Word(0xFF, 0xFF, 0x10, 0x00), 32, 384},
      {"MPEG-1 L1 32k 44100 padded", Word(0xFF, 0xFF, 0x12, 0x00), 36, 384},
      {"MPEG-1 L1 160k 32000", Word(0xFF, 0xFF, 0x58, 0x04), 240, 384},
      {"MPEG-1 L2 192k 48000", Word(0xFF, 0xFD, 0xA4, 0x04), 576, 1152},
      {"MPEG-2 L3 64k 24000 mono", Word(0xFF, 0xF3, 0x84, 0xC4), 192, 576},
      {"MPEG-2.5 L3 8k 8000", Word(0xFF, 0xE3, 0x18, 0x00), 72, 576},
      {"MPEG-2.5 L2 160k 8000 padded", Word(0xFF, 0xE5, 0xEA, 0x00), 2881, 1152},
      {"MPEG-2 L3 64k 22050", Word(0xFF, 0xF3, 0x80, 0x00), 208, 576},
      {"free format", Word(0xFF, 0xFB, 0x00, 0x00), 0, 0},
      {"bitrate index 15", Word(0xFF, 0xFB, 0xF0, 0x00), 0, 0},
      {"sample rate index 3", Word(0xFF, 0xFB, 0x9C, 0x00), 0, 0},
      {"reserved version", Word(0xFF, 0xEB, 0x90, 0x00), 0, 0},
      {"reserved layer", Word(0xFF, 0xF9, 0x90, 0x00), 0, 0},
      {"no sync", Word(0xFF, 0xD0, 0x90, 0x64), 0, 0},
      {"no sync in the first byte", Word(0xFE, 0xFB, 0x90, 0x64), 0, 0},
  };
  for (const Case& c : cases) {
    const auto info = DecodeMpegFrameHeader(c.Word);
    // A FrameSize of 0 marks a row that must be rejected, so one comparison covers both kinds of
    // row.
    ASSERT_EQ(info.has_value(), c.FrameSize != 0) << c.Name;
    if (!info) continue;
    EXPECT_EQ(info->FrameSize, c.FrameSize) << c.Name;
    EXPECT_EQ(info->SamplesPerFrame, c.Samples) << c.Name;
    EXPECT_EQ(info->Word, c.Word) << c.Name;
  }
  const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
  const auto info = DecodeMpegFrameHeader(bytes);
  ASSERT_TRUE(info);
  // VersionId is the raw two-bit field, where 3 means MPEG-1, while Version is the number derived
  // from it.
  EXPECT_EQ(info->VersionId, 3);
  EXPECT_EQ(info->Version, 1u);
  EXPECT_EQ(info->Layer, 3u);
  EXPECT_FALSE(info->Protected);
  EXPECT_EQ(info->Bitrate, 128000u);
  EXPECT_EQ(info->SampleRate, 44100u);
  EXPECT_EQ(info->ChannelMode, 1);
  EXPECT_EQ(info->Channels, 2u);
  EXPECT_EQ(info->ModeExtension, 2);
  EXPECT_TRUE(info->OriginalBit);
  EXPECT_FALSE(info->CopyrightBit);
  // Clearing the lowest bit of the second byte announces a CRC, so Protected is the inverse of
  // that bit. The CRC lies inside the frame and leaves its size at 417.
  const auto crc = DecodeMpegFrameHeader(Word(0xFF, 0xFA, 0x90, 0x64));
  ASSERT_TRUE(crc);
  EXPECT_TRUE(crc->Protected);
  EXPECT_EQ(crc->FrameSize, 417u);
}


// The rates and bitrates the encoder checks settings against are the ones headers can state.
TEST(MpegFrameHeader, RatesAndBitratesByVersionAndLayer) {
  // Versions are whole numbers, with 25 standing for MPEG-2.5. A rate no header can state gives
  // nullopt.
  const std::pair<uint32_t, std::optional<uint32_t>> rates[] = {
      {44100, 1}, {48000, 1}, {32000, 1}, {22050, 2}, {24000, 2}, {16000, 2},
      {11025, 25}, {12000, 25}, {8000, 25}, {44000, std::nullopt}, {96000, std::nullopt},
      {0, std::nullopt}};
  for (const auto& [rate, version] : rates) EXPECT_EQ(MpegVersionOfRate(rate), version) << rate;

  struct Case {
    uint32_t Version, Layer, Channels, Kbps;
    bool Allowed;
  };
  // Layer II of MPEG-1 ties bitrates to channels: 384 is for stereo only, 32 for mono only, and
  // 192 is allowed in mono. The closing rows use bitrate 0, version 3, layer 4 and three channels,
  // which must return false like any other bitrate that is not allowed.
  const Case bitrates[] = {
      {1, 2, 2, 384, true},  {1, 2, 1, 384, false}, {1, 2, 1, 192, true},  {1, 2, 1, 32, true},
      {1, 2, 2, 32, false},  {1, 2, 2, 80, false},  {1, 2, 2, 64, true},   {1, 2, 2, 40, false},
      {1, 3, 1, 40, true},   {1, 3, 2, 384, false}, {1, 1, 2, 448, true},  {2, 2, 2, 144, true},
      {2, 2, 1, 8, true},    {2, 2, 2, 192, false}, {25, 3, 1, 8, true},   {2, 1, 1, 8, false},
      {1, 3, 2, 0, false},   {3, 3, 2, 128, false}, {1, 4, 2, 128, false}, {1, 3, 3, 128, false}};
  for (const Case& c : bitrates)
    EXPECT_EQ(MpegBitrateAllowed(c.Version, c.Layer, c.Channels, c.Kbps), c.Allowed)
        << "MPEG-" << c.Version << " layer " << c.Layer << ", " << c.Channels << " channel(s), "
        << c.Kbps << " kbit/s";
}
