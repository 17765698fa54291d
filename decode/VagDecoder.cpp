// Decoder for VAG (PS-ADPCM): 16-byte frames of 28 samples per channel, each with one of five
// prediction filters and a shift. Several channels take turns frame by frame, or are stored one
// after the other.
#include "decode/Codecs.h"

namespace {

constexpr uint32_t kFrameBytes = vag::kFrameBytes;
constexpr uint32_t kSamplesPerFrame = vag::kFramesPerFrame;

struct TVagHistory {
  int32_t Hist1 = 0;  // the previous two values before clamping
  int32_t Hist2 = 0;
};

class TVagDecoder : public TBlockDecoder {
 public:
  TVagDecoder(const TSubSound& sound, TByteSource& source)
      : TBlockDecoder(sound.Channels, sound.FrameCount, kSamplesPerFrame),
        history_(sound.Channels),
        frames_(sound, source, kFrameBytes, kSamplesPerFrame, kFrameBytes) {}

 protected:
  void ResetState() override {
    for (TVagHistory& h : history_) h = TVagHistory{};
  }

  TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) override {
    if (!frames_.Read(block)) return TDecodeStatus::Damaged;
    for (uint32_t c = 0; c < channels_; ++c)
      DecodeFrame(frames_.Frame(c), history_[c], samples + c);
    return TDecodeStatus::Ok;
  }

 private:
  void DecodeFrame(const uint8_t* frame, TVagHistory& h, int16_t* out) const {
    if (frame[1] == vag::kFlagSilent) {
      for (uint32_t n = 0; n < kSamplesPerFrame; ++n) out[size_t{n} * channels_] = 0;
      return;
    }
    uint32_t filter = frame[0] >> 4;
    uint32_t shift = frame[0] & 0x0F;
    if (filter >= vag::kFilterCount) filter = 0;
    if (shift > vag::kMaxShift) shift = 9;
    const int64_t c1 = vag::kFilters[filter][0];
    const int64_t c2 = vag::kFilters[filter][1];
    const int64_t scale = int64_t{1} << (20 - shift);
    for (uint32_t n = 0; n < kSamplesPerFrame; ++n) {
      const uint8_t byte = frame[2 + n / 2];
      int32_t nibble = (n & 1) ? (byte >> 4) : (byte & 0x0F);
      if (nibble >= 8) nibble -= 16;
      // The filter in 64ths with 8 fraction bits: (c / 64) * 256 = c * 4, exactly.
      const int64_t sum = nibble * scale + 4 * (c1 * h.Hist1 + c2 * h.Hist2);
      const int32_t s = static_cast<int32_t>(sum >> 8);
      h.Hist2 = h.Hist1;
      h.Hist1 = s;
      out[size_t{n} * channels_] = Clamp16(s);
    }
  }

  std::vector<TVagHistory> history_;
  TChannelFrames frames_;
};

}  // namespace

std::unique_ptr<IDecoder> CreateVagDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status) {
  if (!DecodableChannels(sound, status)) return nullptr;
  status = TDecodeStatus::Ok;
  return std::make_unique<TVagDecoder>(sound, source);
}
