// Decoder for FADPCM: frames of 0x8C bytes per channel, channels taking turns frame by frame,
// 256 frames each: coefficient indexes and shifts for 8 groups, two history values, then
// 8 groups of 32 nibbles.
#include "decode/Codecs.h"
#include "format/ByteLoad.h"

#include <array>

namespace {

constexpr uint32_t kFrameBytes = 0x8C;
constexpr uint32_t kFramesPerBlock = 256;
constexpr std::array<std::array<int32_t, 2>, 7> kCoefficients = {
    {{0, 0}, {60, 0}, {122, 60}, {115, 52}, {98, 55}, {0, 0}, {0, 0}}};

class TFadpcmDecoder : public TBlockDecoder {
 public:
  TFadpcmDecoder(const TSubSound& sound, TByteSource& source)
      : TBlockDecoder(sound.Channels, sound.FrameCount, kFramesPerBlock),
        input_(source, sound.DataOffset, sound.DataSize) {}

 protected:
  TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) override {
    std::array<uint8_t, kFrameBytes> frame{};
    for (uint32_t c = 0; c < channels_; ++c) {
      const uint64_t at = (block * channels_ + c) * kFrameBytes;
      if (!input_.Get(at, frame.data(), kFrameBytes)) return TDecodeStatus::Damaged;
      const uint32_t coefficientIndexes = LoadLE32(frame.data());
      const uint32_t shifts = LoadLE32(frame.data() + 4);
      int32_t hist1 = static_cast<int16_t>(frame[8] | (frame[9] << 8));
      int32_t hist2 = static_cast<int16_t>(frame[10] | (frame[11] << 8));
      size_t out = c;
      for (uint32_t group = 0; group < 8; ++group) {
        const auto& pair = kCoefficients[((coefficientIndexes >> (4 * group)) & 0xF) % 7];
        const uint32_t shift = (shifts >> (4 * group)) & 0xF;
        for (uint32_t word = 0; word < 4; ++word) {
          const uint32_t nibbles = LoadLE32(frame.data() + 12 + 16 * group + 4 * word);
          for (uint32_t n = 0; n < 8; ++n) {
            // The nibble goes to the top of a signed word, then down by 22 - shift.
            const int32_t top = static_cast<int32_t>(((nibbles >> (4 * n)) & 0xF) << 28);
            int32_t s = top >> (22 - shift);
            s = Clamp16((int64_t{s} + int64_t{hist1} * pair[0] - int64_t{hist2} * pair[1]) >> 6);
            hist2 = hist1;
            hist1 = s;
            samples[out] = static_cast<int16_t>(s);
            out += channels_;
          }
        }
      }
    }
    return TDecodeStatus::Ok;
  }

 private:
  TInput input_;
};

}  // namespace

std::unique_ptr<IDecoder> CreateFadpcmDecoder(const TSubSound& sound, TByteSource& source,
                                              TDecodeStatus& status) {
  if (!DecodableChannels(sound, status)) return nullptr;
  status = TDecodeStatus::Ok;
  return std::make_unique<TFadpcmDecoder>(sound, source);
}
