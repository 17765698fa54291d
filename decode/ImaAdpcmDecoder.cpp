// Decoder for IMA ADPCM in 36-byte blocks per channel (mono, or stereo with the data of the two
// channels alternating in groups of 4 bytes). Each block gives 64 frames: the header sample,
// then 63 nibbles, low nibble first; the 64th nibble of a channel is not used.
#include "decode/Codecs.h"
#include "format/ImaAdpcmTables.h"

#include <array>

namespace {

using imaadpcm::kIndexTable;
using imaadpcm::kStepTable;

constexpr uint32_t kBlockBytesPerChannel = 36;
constexpr uint32_t kFramesPerBlock = 64;

class TImaAdpcmDecoder : public TBlockDecoder {
 public:
  TImaAdpcmDecoder(const TSubSound& sound, TByteSource& source)
      : TBlockDecoder(sound.Channels, sound.FrameCount, kFramesPerBlock),
        input_(source, sound.DataOffset, sound.DataSize) {}

 protected:
  TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) override {
    std::array<uint8_t, 2 * kBlockBytesPerChannel> bytes{};
    const size_t blockBytes = size_t{kBlockBytesPerChannel} * channels_;
    if (!input_.Get(block * blockBytes, bytes.data(), blockBytes)) return TDecodeStatus::Damaged;
    for (uint32_t c = 0; c < channels_; ++c) {
      const uint8_t* header = bytes.data() + 4 * c;
      int32_t predictor = static_cast<int16_t>(header[0] | (header[1] << 8));
      int32_t index = header[2] > 88 ? 88 : header[2];
      samples[c] = static_cast<int16_t>(predictor);
      const uint8_t* data = bytes.data() + 4 * channels_;
      for (uint32_t n = 0; n + 1 < kFramesPerBlock; ++n) {
        // Byte n/2 of this channel's data: groups of 4 bytes, channels taking turns.
        const uint32_t byteOfChannel = n / 2;
        const uint32_t at = (byteOfChannel / 4) * 4 * channels_ + 4 * c + byteOfChannel % 4;
        const uint8_t nibble = (n & 1) ? data[at] >> 4 : data[at] & 0x0F;
        const int32_t step = kStepTable[static_cast<size_t>(index)];
        int32_t diff = step >> 3;
        if (nibble & 1) diff += step >> 2;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 4) diff += step;
        predictor = Clamp16((nibble & 8) ? predictor - diff : predictor + diff);
        index += kIndexTable[nibble];
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        samples[size_t{n + 1} * channels_ + c] = static_cast<int16_t>(predictor);
      }
    }
    return TDecodeStatus::Ok;
  }

 private:
  TInput input_;
};

}  // namespace

std::unique_ptr<IDecoder> CreateImaAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status) {
  // Banks of more than two channels use a layout of their own that is not decoded here.
  if (sound.Channels < 1 || sound.Channels > 2) {
    status = sound.Channels == 0 ? TDecodeStatus::Damaged : TDecodeStatus::Unsupported;
    return nullptr;
  }
  status = TDecodeStatus::Ok;
  return std::make_unique<TImaAdpcmDecoder>(sound, source);
}
