// Decoder for GC DSP ADPCM: 8-byte frames of 14 samples with per-channel coefficient pairs.
// Several channels are interleaved every 2 bytes, or stored one after the other.
#include "decode/Codecs.h"
#include "format/ByteLoad.h"

#include <array>

namespace {

constexpr uint32_t kFrameBytes = 8;
constexpr uint32_t kFramesPerBlock = 14;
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
        sequential_(sound.ChannelsSequential && sound.Channels > 1),
        channelBytes_((uint64_t{sound.FrameCount} + kFramesPerBlock - 1) / kFramesPerBlock * kFrameBytes),
        states_(sound.Channels),
        group_(size_t{kFrameBytes} * sound.Channels),
        inputs_(ChannelInputs(sound, source, sequential_, channelBytes_)) {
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
    std::array<uint8_t, kFrameBytes> frame{};
    if (!sequential_ && !inputs_[0].Get(block * group_.size(), group_.data(), group_.size())) {
      return TDecodeStatus::Damaged;
    }
    for (uint32_t c = 0; c < channels_; ++c) {
      if (sequential_) {
        if (!inputs_[c].Get(block * kFrameBytes, frame.data(), kFrameBytes)) {
          return TDecodeStatus::Damaged;
        }
      } else {
        // Two bytes of each channel in turn: unit u of channel c sits at (u * channels + c) * 2.
        for (uint32_t u = 0; u < kFrameBytes / 2; ++u) {
          frame[2 * u] = group_[(size_t{u} * channels_ + c) * 2];
          frame[2 * u + 1] = group_[(size_t{u} * channels_ + c) * 2 + 1];
        }
      }
      DecodeFrame(frame.data(), states_[c], samples + c);
    }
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

  bool sequential_;
  uint64_t channelBytes_;
  std::vector<TChannelState> states_;
  std::vector<uint8_t> group_;
  std::vector<TInput> inputs_;
};

}  // namespace

std::unique_ptr<IDecoder> CreateDspAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status) {
  if (sound.Channels == 0 || sound.Channels > kFsbMaxChannels) {
    status = sound.Channels == 0 ? TDecodeStatus::Damaged : TDecodeStatus::Unsupported;
    return nullptr;
  }
  if (sound.DspCoefficients.size() < kCoefficientBlockBytes * sound.Channels) {
    status = TDecodeStatus::Damaged;  // no coefficients for every channel
    return nullptr;
  }
  status = TDecodeStatus::Ok;
  return std::make_unique<TDspAdpcmDecoder>(sound, source);
}
