// Opus sub-sounds: packets, each behind its size as u16 LE, decoded with libopus to 16-bit PCM at
// the sub-sound's rate. A size of 0 ends the packets (what follows is padding).
//
// Length: the first OpusPreSkip(rate) frames the decoder gives are the encoder's lookahead and
// are dropped; then exactly SampleCount frames are delivered. When all packets were whole but
// decode to fewer frames, silence fills up to SampleCount (at most kMaxSilentTailFrames of it,
// more is damage); a packet cut short by the end of the data, or one libopus rejects, reports
// Damaged once the frames decoded before it have been delivered.
#include "decode/Decoder.h"
#include "decode/internal/PacketDelivery.h"
#include "format/FsbLayout.h"

#include <opus/opus.h>

#include <algorithm>

namespace {

// The longest packet Opus has: 120 ms.
constexpr uint32_t kMaxPacketMs = 120;

class TOpusDecoder final : public IDecoder {
 public:
  TOpusDecoder(const TSubSound& sound, TByteSource& source, OpusDecoder* decoder)
      : window_(source, sound.DataOffset, sound.DataOffset + sound.DataSize),
        decoder_(decoder),
        delivery_{sound.FrameCount, sound.Channels},
        channels_(sound.Channels),
        preSkip_(fsb5::OpusPreSkip(sound.Frequency)),
        maxPacketFrames_(sound.Frequency / 1000 * kMaxPacketMs),
        pcm_(size_t{maxPacketFrames_} * sound.Channels) {}
  ~TOpusDecoder() override { opus_decoder_destroy(decoder_); }
  TOpusDecoder(const TOpusDecoder&) = delete;
  TOpusDecoder& operator=(const TOpusDecoder&) = delete;

  uint32_t Bits() const override { return 16; }

  TDecodeStatus Restart() override {
    window_.Rewind();
    if (opus_decoder_ctl(decoder_, OPUS_RESET_STATE) != OPUS_OK) return TDecodeStatus::Damaged;
    delivery_.Restart();
    toSkip_ = preSkip_;
    ready_ = 0;
    readyAt_ = 0;
    return TDecodeStatus::Ok;
  }

  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override {
    return DeliverPackets(delivery_, *this, out, capacity, produced);
  }

  size_t Ready() const { return static_cast<size_t>(ready_); }

  void Take(uint8_t* out, size_t frames) {
    const int16_t* from = pcm_.data() + readyAt_ * channels_;
    for (size_t i = 0; i < frames * channels_; ++i) {
      const auto u = static_cast<uint16_t>(from[i]);
      *out++ = static_cast<uint8_t>(u & 0xFF);
      *out++ = static_cast<uint8_t>(u >> 8);
    }
    ready_ -= frames;
    readyAt_ += frames;
  }

  // Decodes the next packet into pcm_ (after the frames still to skip); a size of 0 ends them.
  bool DecodeNext(bool& ended) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    switch (ReadSizedPacket(window_, data, size)) {
      case TPacketRead::Cut: return false;
      case TPacketRead::Empty:
      case TPacketRead::End: ended = true; return true;
      case TPacketRead::Packet: break;
    }
    const int frames = opus_decode(decoder_, data, static_cast<opus_int32>(size), pcm_.data(),
                                   static_cast<int>(maxPacketFrames_), 0);
    if (frames < 0) return false;
    const uint64_t skipped = std::min<uint64_t>(toSkip_, static_cast<uint64_t>(frames));
    toSkip_ -= skipped;
    readyAt_ = skipped;
    ready_ = static_cast<uint64_t>(frames) - skipped;
    return true;
  }

 private:
  TByteWindow window_;
  OpusDecoder* decoder_;
  TPacketDelivery delivery_;
  uint32_t channels_;
  uint64_t preSkip_;
  uint32_t maxPacketFrames_;
  std::vector<int16_t> pcm_;
  uint64_t toSkip_ = 0;
  uint64_t ready_ = 0;    // decoded frames in pcm_ not yet delivered
  uint64_t readyAt_ = 0;  // where they start
};

}  // namespace

std::string WhyNotDecodableOpus(const TSubSound& sound) {
  if (sound.Channels > 2)
    return "Opus sub-sounds of more than 2 channels are not decoded (none have been seen in banks)";
  if (!fsb5::OpusRateSupported(sound.Frequency))
    return "Opus at " + std::to_string(sound.Frequency) +
           " Hz is not decoded (libopus decodes 8000, 12000, 16000, 24000 or 48000 Hz)";
  return std::string();
}

std::unique_ptr<IDecoder> CreateOpusDecoder(const TSubSound& sound, TByteSource& source,
                                            TDecodeStatus& status) {
  status = TDecodeStatus::Unsupported;
  if (sound.Channels == 0 || !WhyNotDecodableOpus(sound).empty()) return nullptr;
  if (sound.DataOffset > UINT64_MAX - sound.DataSize) {
    status = TDecodeStatus::Damaged;
    return nullptr;
  }
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(static_cast<opus_int32>(sound.Frequency),
                                             static_cast<int>(sound.Channels), &error);
  if (decoder == nullptr || error != OPUS_OK) return nullptr;
  auto result = std::make_unique<TOpusDecoder>(sound, source, decoder);
  status = result->Restart();
  if (status != TDecodeStatus::Ok) return nullptr;
  return result;
}
