// Stored PCM: every width and byte order decodes back to exactly what was given.
#include "tests/encode/EncodeTestSupport.h"

#include "format/ByteLoad.h"
#include "format/FsbLayout.h"

#include <limits>

using namespace encodetest;

namespace {

TEST(PcmEncoder, EveryLayoutDecodesBackExactly) {
  // 16-bit values, with both ends of the range, hold exactly in every layout.
  const std::vector<int16_t> values = {0, 1, -1, 256, -256, 32767, -32768, 12345, -23456, 128};
  const TPcmAudio pcm = PcmFrom16(values, 2, 44100);
  struct TCase {
    const char* Label;
    TPcmLayout Layout;
  };
  const TCase cases[] = {
      {"16-bit little-endian", {fsbcodec::Pcm16, false, false}},
      {"16-bit big-endian", {fsbcodec::Pcm16, true, false}},
      {"float", {fsbcodec::PcmFloat, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TBytes data;
    std::string error;
    ASSERT_TRUE(EncodePcm(pcm, c.Layout, data, error)) << error;
    TSubSound sound = Sound(c.Layout.Codec, 2, 44100, values.size() / 2);
    sound.BigEndianPcm = c.Layout.BigEndian;
    EXPECT_EQ(Decode(sound, data), values);
  }
}

TEST(PcmEncoder, WideAndNarrowIntegersHoldTheirBits) {
  // 24-bit values are held exactly by a float sample; 32-bit output carries them in its top bits.
  const std::vector<int32_t> values24 = {0, 1, -1, 8388607, -8388608, 1234567, -7654321};
  TPcmAudio pcm;
  pcm.Channels = 1;
  pcm.Rate = 48000;
  for (int32_t v : values24) pcm.Samples.push_back(static_cast<float>(v / 8388608.0));
  std::string error;
  TBytes data;
  ASSERT_TRUE(EncodePcm(pcm, {fsbcodec::Pcm24}, data, error));
  ASSERT_EQ(data.size(), values24.size() * 3);
  for (size_t i = 0; i < values24.size(); ++i) {
    const int32_t got = static_cast<int32_t>((data[3 * i] << 8) | (data[3 * i + 1] << 16) |
                                             (uint32_t{data[3 * i + 2]} << 24)) >> 8;
    EXPECT_EQ(got, values24[i]) << i;
  }
  ASSERT_TRUE(EncodePcm(pcm, {fsbcodec::Pcm32}, data, error));
  for (size_t i = 0; i < values24.size(); ++i) {
    const int32_t got = static_cast<int32_t>(LoadLE32(data.data() + 4 * i));
    // Full scale +1.0 clips to the largest 32-bit value.
    const int64_t want = std::min<int64_t>(int64_t{values24[i]} * 256, INT32_MAX);
    EXPECT_EQ(got, want) << i;
  }

  // 8-bit: unsigned in FSB5 (decoded as stored), signed when asked; rounded to the nearest.
  const TPcmAudio eight = PcmFrom16({0, 127, 129, -32768, 32767, -129}, 1, 8000);
  ASSERT_TRUE(EncodePcm(eight, {fsbcodec::Pcm8}, data, error));
  EXPECT_EQ(data, (TBytes{0x80, 0x80, 0x81, 0x00, 0xFF, 0x7F}));
  ASSERT_TRUE(EncodePcm(eight, {fsbcodec::Pcm8, false, true}, data, error));
  EXPECT_EQ(data, (TBytes{0x00, 0x00, 0x01, 0x80, 0x7F, 0xFF}));
  TSubSound sound = Sound(fsbcodec::Pcm8, 1, 8000, 6);
  sound.Pcm8Signed = true;
  sound.DataSize = data.size();
  TMemoryByteSource source(data);
  TDecodeStatus status;
  auto decoder = CreateDecoder(sound, source, status);
  ASSERT_NE(decoder, nullptr);
  uint8_t out[6];
  size_t produced = 0;
  ASSERT_EQ(decoder->Read(out, sizeof out, produced), TDecodeStatus::Ok);
  EXPECT_EQ(TBytes(out, out + produced), (TBytes{0x80, 0x80, 0x81, 0x00, 0xFF, 0x7F}));
}

TEST(PcmEncoder, OutOfRangeAndNanSamplesClipOrFallSilent) {
  TPcmAudio pcm;
  pcm.Channels = 1;
  pcm.Rate = 44100;
  pcm.Samples = {2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
  TBytes data;
  std::string error;
  ASSERT_TRUE(EncodePcm(pcm, {fsbcodec::Pcm16}, data, error));
  EXPECT_EQ(data, (TBytes{0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}));
  EXPECT_FALSE(EncodePcm(pcm, {fsbcodec::Vorbis}, data, error));
  EXPECT_NE(error.find("no PCM codec"), std::string::npos) << error;
}

}  // namespace
