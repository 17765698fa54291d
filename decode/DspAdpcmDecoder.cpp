// Decoder for GC DSP ADPCM: 8-byte frames of 14 samples with per-channel coefficient pairs.
// Several channels are interleaved every 2 bytes, or stored one after the other.
#include "decode/Codecs.h"
#include "format/ByteLoad.h"

#include <array>

namespace {

constexpr uint32_t kFrameBytes = 8;
constexpr uint32_t kFramesPerBlock = 14;
constexpr uint32_t kInterleaveBytes = 2;  // of each channel in turn
constexpr size_t kCoefficientBlockBytes = fsb4::kDspCoefficientBytes;

int16_t BigEndian16(const uint8_t* p) { return static_cast<int16_t>(LoadBE16(p)); }

struct TChannelState {
  std::array<int32_t, 16> Coefficients{};
  int32_t InitialHist1 = 0;
  int32_t InitialHist2 = 0;
  int32_t Hist1 = 0;
  int32_t Hist2 = 0;
};

class TDspAdpcmDecoder : public TBlockDecoder {
 public:
  TDspAdpcmDecoder(const TSubSound& sound, TByteSource& source)
      : TBlockDecoder(sound.Channels, sound.FrameCount, kFramesPerBlock),
        states_(sound.Channels),
        frames_(sound, source, kFrameBytes, kFramesPerBlock, kInterleaveBytes) {
    for (uint32_t c = 0; c < sound.Channels; ++c) {
      const uint8_t* block = sound.DspCoefficients.data() + c * kCoefficientBlockBytes;
      TChannelState& state = states_[c];
      for (size_t i = 0; i < 16; ++i) state.Coefficients[i] = BigEndian16(block + 2 * i);
      // After the coefficients: gain, initial predictor/scale, then the two history values.
      state.InitialHist1 = BigEndian16(block + 36);
      state.InitialHist2 = BigEndian16(block + 38);
    }
    ResetState();
  }

 protected:
  void ResetState() override {
    for (TChannelState& state : states_) {
      state.Hist1 = state.InitialHist1;
      state.Hist2 = state.InitialHist2;
    }
  }

  TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) override {
    if (!frames_.Read(block)) return TDecodeStatus::Damaged;
    for (uint32_t c = 0; c < channels_; ++c) DecodeFrame(frames_.Frame(c), states_[c], samples + c);
    return TDecodeStatus::Ok;
  }

 private:
  void DecodeFrame(const uint8_t* frame, TChannelState& state, int16_t* out) const {
    // High nibble: which of the 8 coefficient pairs; low nibble: the scale exponent.
    const size_t pair = (frame[0] >> 4) & 7;
    const int32_t c1 = state.Coefficients[2 * pair];
    const int32_t c2 = state.Coefficients[2 * pair + 1];
    const int64_t scale = int64_t{1} << (frame[0] & 0x0F);
    for (uint32_t n = 0; n < kFramesPerBlock; ++n) {
      const uint8_t byte = frame[1 + n / 2];
      int32_t nibble = (n & 1) ? (byte & 0x0F) : (byte >> 4);
      if (nibble >= 8) nibble -= 16;
      const int64_t sum = nibble * scale * 2048 + 1024 + int64_t{c1} * state.Hist1 +
                          int64_t{c2} * state.Hist2;
      const int16_t s = Clamp16(sum >> 11);
      state.Hist2 = state.Hist1;
      state.Hist1 = s;
      out[size_t{n} * channels_] = s;
    }
  }

  std::vector<TChannelState> states_;
  TChannelFrames frames_;
};

}  // namespace

std::unique_ptr<IDecoder> CreateDspAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status) {
  if (!DecodableChannels(sound, status)) return nullptr;
  if (sound.DspCoefficients.size() < kCoefficientBlockBytes * sound.Channels) {
    status = TDecodeStatus::Damaged;  // no coefficients for every channel
    return nullptr;
  }
  status = TDecodeStatus::Ok;
  return std::make_unique<TDspAdpcmDecoder>(sound, source);
}
