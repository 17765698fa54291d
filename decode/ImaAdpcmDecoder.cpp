// Decoder for IMA ADPCM in 36-byte blocks per channel (mono, or stereo with the data of the two
// channels alternating in groups of 4 bytes). Each block gives 64 frames: the header sample,
// then 63 nibbles, low nibble first; the 64th nibble of a channel is not used.
#include "Codecs.h"

#include <array>

namespace {

constexpr std::array<int16_t, 89> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int8_t, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                -1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint32_t kBlockBytesPerChannel = 36;
constexpr uint32_t kFramesPerBlock = 64;

class TImaAdpcmDecoder : public TBlockDecoder {
 public:
  TImaAdpcmDecoder(const TSubSound& sound, TByteSource& source)
      : TBlockDecoder(sound.Channels, sound.SampleCount, kFramesPerBlock),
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
