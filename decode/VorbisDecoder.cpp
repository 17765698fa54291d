// Vorbis sub-sounds: headerless packets, each behind its size as u16 LE, decoded with libvorbis
// to 16-bit PCM after rebuilding the three Vorbis headers.
//
// The identification header is built from the sub-sound's channels and rate and the block sizes
// of the setup header; the comment header is empty; the setup header is the one whose CRC32 the
// bank stores, made from the encoder settings the setup index names for it. Packets go straight to libvorbis, without an Ogg container.
//
// Length: libvorbis delivers nothing for the first packet, so the output lines up with the
// encoder's input from its first sample; it stops after exactly SampleCount frames (the last
// packet decodes a little past the end). A packet size of 0 is an empty packet, which lets zero
// padding at the end pass. When all packets are whole but decode to fewer frames, silence fills
// up to SampleCount (at most kMaxSilentTailFrames of it, more is damage); a packet cut short by
// the end of the data, or one libvorbis rejects, reports Damaged once the samples decoded before
// it have been delivered.
#include "decode/Decoder.h"
#include "decode/VorbisSetups.h"
#include "decode/internal/PacketDelivery.h"
#include "format/FsbLayout.h"
#include "format/VorbisHeader.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<uint8_t> EmptyCommentHeader() {
  std::vector<uint8_t> h = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  PutVorbisU32(h, 0);  // vendor string length
  PutVorbisU32(h, 0);  // comment count
  h.push_back(1);
  return h;
}

int16_t ToPcm16(float v) {
  if (std::isnan(v)) return 0;
  const float scaled = v * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrint(scaled));
}


class TVorbisDecoder final : public IDecoder {
 public:
  TVorbisDecoder(const TSubSound& sound, TByteSource& source)
      : window_(source, sound.DataOffset, sound.DataOffset + sound.DataSize),
        delivery_{sound.FrameCount, sound.Channels},
        channels_(sound.Channels) {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }

  ~TVorbisDecoder() override {
    if (dspReady_) {
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }

  TDecodeStatus Open(const TVorbisSetup& setup, uint32_t rate) {
    auto id = VorbisIdentificationHeader(channels_, rate, setup.BlockSizes);
    auto comments = EmptyCommentHeader();
    auto code = setup.Packet;
    if (!HeaderIn(id, 0) || !HeaderIn(comments, 1) || !HeaderIn(code, 2))
      return TDecodeStatus::Unsupported;
    if (static_cast<uint32_t>(info_.channels) != channels_) return TDecodeStatus::Unsupported;
    if (vorbis_synthesis_init(&dsp_, &info_) != 0) return TDecodeStatus::Unsupported;
    if (vorbis_block_init(&dsp_, &block_) != 0) {
      vorbis_dsp_clear(&dsp_);
      return TDecodeStatus::Unsupported;
    }
    dspReady_ = true;
    return TDecodeStatus::Ok;
  }

  uint32_t Bits() const override { return 16; }

  TDecodeStatus Restart() override {
    window_.Rewind();
    if (vorbis_synthesis_restart(&dsp_) != 0) return TDecodeStatus::Damaged;
    packetNumber_ = 3;
    delivery_.Restart();
    return TDecodeStatus::Ok;
  }

  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override {
    return DeliverPackets(delivery_, *this, out, capacity, produced);
  }

 private:
  bool HeaderIn(std::vector<uint8_t>& bytes, int number) {
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.packetno = number;
    return vorbis_synthesis_headerin(&info_, &comment_, &packet) == 0;
  }

 public:
  // What DeliverPackets asks of the decoder.
  size_t Ready() {
    const int ready = vorbis_synthesis_pcmout(&dsp_, &pcm_);
    return ready > 0 ? static_cast<size_t>(ready) : 0;
  }

  void Take(uint8_t* out, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < channels_; ++c) {
        const auto u = static_cast<uint16_t>(ToPcm16(pcm_[c][f]));
        *out++ = static_cast<uint8_t>(u & 0xFF);
        *out++ = static_cast<uint8_t>(u >> 8);
      }
    }
    vorbis_synthesis_read(&dsp_, static_cast<int>(frames));
  }

  // Reads the next packet and hands it to libvorbis; false on damage. An empty packet is skipped.
  bool DecodeNext(bool& ended) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    switch (ReadSizedPacket(window_, data, size)) {
      case TPacketRead::Cut: return false;
      case TPacketRead::Empty: return true;
      case TPacketRead::End: ended = true; return true;
      case TPacketRead::Packet: break;
    }
    ogg_packet packet{};
    packet.packet = const_cast<uint8_t*>(data);
    packet.bytes = static_cast<long>(size);
    packet.granulepos = -1;
    packet.packetno = packetNumber_++;
    if (vorbis_synthesis(&block_, &packet) != 0) return false;
    return vorbis_synthesis_blockin(&dsp_, &block_) == 0;
  }

 private:
  TByteWindow window_;
  TPacketDelivery delivery_;
  uint32_t channels_;
  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  bool dspReady_ = false;
  int64_t packetNumber_ = 3;
  float** pcm_ = nullptr;  // what vorbis_synthesis_pcmout gave for Take
};

}  // namespace

std::unique_ptr<IDecoder> CreateVorbisDecoder(const TSubSound& sound, TByteSource& source,
                                              TDecodeStatus& status) {
  status = TDecodeStatus::Unsupported;
  if (!sound.HasVorbisCrc || sound.Channels == 0 || sound.Channels > kFsbMaxChannels ||
      sound.Frequency == 0 || sound.Frequency > INT32_MAX)
    return nullptr;
  if (sound.DataOffset > UINT64_MAX - sound.DataSize) {
    status = TDecodeStatus::Damaged;
    return nullptr;
  }
  const auto setup = FindVorbisSetup(sound.VorbisCrc);
  if (!setup) return nullptr;
  auto decoder = std::make_unique<TVorbisDecoder>(sound, source);
  status = decoder->Open(*setup, sound.Frequency);
  if (status != TDecodeStatus::Ok) return nullptr;
  return decoder;
}
