// Decoder for stored PCM: 8-bit, 16-bit (either byte order), 24-bit, 32-bit integer and float.
// Integer widths keep their width; float becomes 16-bit.
#include "decode/Codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads stored frames in bounded chunks and rewrites them as output PCM. position_ is the only
// state that changes between calls, since each file offset is computed from it and no sample
// depends on an earlier one. Read picks the chunk size and Convert changes the bytes.
class TPcmDecoder : public IDecoder {
 public:
  // The buffer holds whole input frames, at least one: 24-bit stereo has 6-byte frames, so 65536 /
  // 6 = 10922 frames, or 65532 bytes. The channel count must not be zero, because inFrame_ is a
  // divisor here and in Read.
  TPcmDecoder(const TSubSound& sound, TByteSource& source, uint32_t inWidth, uint32_t outWidth)
      : sound_(sound),
        source_(source),
        inFrame_(size_t{inWidth} * sound.Channels),
        outFrame_(size_t{outWidth} * sound.Channels),
        outWidth_(outWidth),
        buffer_(std::max<size_t>(65536 / inFrame_, 1) * inFrame_) {}

  uint32_t Bits() const override { return outWidth_ * 8; }

  TDecodeStatus Restart() override {
    position_ = 0;
    return TDecodeStatus::Ok;
  }

  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override {
    produced = 0;
    // Only whole output frames are written, so a capacity below outFrame_ gives Ok with nothing
    // produced.
    while (position_ < sound_.FrameCount && capacity - produced >= outFrame_) {
      // Frames still stored: a bank that stores fewer than it declares delivers those first.
      const uint64_t at = position_ * inFrame_;
      // Rounds down, so a partial last frame is never delivered: with 10 stored bytes and 4-byte
      // frames, 2 frames are read, and at position 2 the result is (10 - 8) / 4 = 0.
      const uint64_t stored = at < sound_.DataSize ? (sound_.DataSize - at) / inFrame_ : 0;
      if (stored == 0) return TDecodeStatus::Damaged;
      const uint64_t frames = std::min<uint64_t>(
          {sound_.FrameCount - position_, (capacity - produced) / outFrame_,
           buffer_.size() / inFrame_, stored});
      const size_t bytes = static_cast<size_t>(frames) * inFrame_;
      // On a short read position_ stays put and produced still counts the chunks converted before
      // it.
      if (source_.ReadAt(sound_.DataOffset + at, buffer_.data(), bytes) != bytes) {
        return TDecodeStatus::Damaged;
      }
      Convert(buffer_.data(), bytes, out + produced);
      position_ += frames;
      produced += static_cast<size_t>(frames) * outFrame_;
    }
    return TDecodeStatus::Ok;
  }

 private:
  void Convert(const uint8_t* in, size_t bytes, uint8_t* out) const {
    switch (sound_.Codec) {
      case fsbcodec::Pcm8:
        for (size_t i = 0; i < bytes; ++i) {
          // Flipping the top bit moves signed samples to the unsigned output range: -128 (0x80)
          // becomes 0 and 0 becomes 128.
          out[i] = sound_.Pcm8Signed ? static_cast<uint8_t>(in[i] ^ 0x80) : in[i];
        }
        break;
      case fsbcodec::Pcm16:
        for (size_t i = 0; i + 1 < bytes; i += 2) {
          out[i] = sound_.BigEndianPcm ? in[i + 1] : in[i];
          out[i + 1] = sound_.BigEndianPcm ? in[i] : in[i + 1];
        }
        break;
      case fsbcodec::PcmFloat:
        // Four bytes in give two out, hence the separate output index.
        for (size_t i = 0, o = 0; i + 3 < bytes; i += 4, o += 2) {
          const uint32_t bits = in[i] | (uint32_t{in[i + 1]} << 8) | (uint32_t{in[i + 2]} << 16) |
                                (uint32_t{in[i + 3]} << 24);
          float value;
          static_assert(sizeof value == sizeof bits);
          std::memcpy(&value, &bits, sizeof value);
          // Full scale is 1.0 = 32768; out-of-range values clip, NaN becomes silence.
          double scaled = std::isnan(value) ? 0.0 : std::nearbyint(double{value} * 32768.0);
          // The first clamp keeps infinities and huge values within what the integer cast can
          // hold; Clamp16 then narrows to 16 bits. An input of 0.5 gives 16384 (0x4000), stored as
          // 00 40.
          const int16_t s = Clamp16(static_cast<int64_t>(std::clamp(scaled, -40000.0, 40000.0)));
          out[o] = static_cast<uint8_t>(static_cast<uint16_t>(s));
          out[o + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
        }
        break;
      default:  // 24-bit and 32-bit little-endian integers are already in output form
        std::memcpy(out, in, bytes);
        break;
    }
  }

  TSubSound sound_;
  // Held by reference, so the source must outlive the decoder.
  TByteSource& source_;
  size_t inFrame_;
  size_t outFrame_;
  uint32_t outWidth_;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<IDecoder> CreatePcmDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status) {
  uint32_t inWidth = 0;
  uint32_t outWidth = 0;
  // These widths must match what Convert writes for the codec, as Read sizes its chunks and
  // advances by them.
  switch (sound.Codec) {
    case fsbcodec::Pcm8: inWidth = outWidth = 1; break;
    case fsbcodec::Pcm16: inWidth = outWidth = 2; break;
    case fsbcodec::Pcm24: inWidth = outWidth = 3; break;
    case fsbcodec::Pcm32: inWidth = outWidth = 4; break;
    case fsbcodec::PcmFloat: inWidth = 4; outWidth = 2; break;
    default: status = TDecodeStatus::Unsupported; return nullptr;
  }
  if (!DecodableChannels(sound, status)) return nullptr;
  status = TDecodeStatus::Ok;
  return std::make_unique<TPcmDecoder>(sound, source, inWidth, outWidth);
}
