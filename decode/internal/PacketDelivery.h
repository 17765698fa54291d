// What the decoders of size-prefixed packets (Vorbis, Opus) share: reading the next packet behind
// its u16 LE size, and the rule by which decoded frames are handed out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/Decoder.h"
#include "decode/internal/ByteWindow.h"

enum class TPacketRead {
  Packet,  // data and size point at the packet, and the window is past it
  Empty,   // a size of 0
  End,     // no more bytes, or a single zero byte of padding
  Cut,     // the size or the packet reaches past the end of the data
};

inline TPacketRead ReadSizedPacket(TByteWindow& window, const uint8_t*& data, size_t& size) {
  const uint8_t* sizeBytes = window.Peek(2);
  if (!sizeBytes) {
    const uint8_t* last = window.Remaining() == 1 ? window.Peek(1) : nullptr;
    return window.Remaining() == 0 || (last && *last == 0) ? TPacketRead::End : TPacketRead::Cut;
  }
  size = sizeBytes[0] | (size_t{sizeBytes[1]} << 8);
  window.Skip(2);
  if (size == 0) return TPacketRead::Empty;
  data = window.Peek(size);
  if (!data) return TPacketRead::Cut;
  window.Skip(size);
  return TPacketRead::Packet;
}

// The delivery state of one sub-sound: exactly SampleCount frames of Channels 16-bit samples.
struct TPacketDelivery {
  uint64_t SampleCount = 0;
  uint32_t Channels = 0;
  uint64_t Delivered = 0;
  bool Ended = false;    // the packets have ended
  bool Damaged = false;  // a packet was cut short or rejected
  void Restart() {
    Delivered = 0;
    Ended = false;
    Damaged = false;
  }
};

// Fills out with whole frames: what the last packet decoded first, then the next packet. Once the
// packets end, silence fills up to SampleCount, at most kMaxSilentTailFrames of it (more is
// damage); damage reports Damaged once the frames decoded before it have been delivered.
// decoder gives size_t Ready() (decoded frames waiting), Take(out, frames) (writes that many as
// 16-bit little-endian samples and drops them) and bool DecodeNext(bool& ended) (decodes the next
// packet or sets ended; false on damage).
template <class TDecoder>
TDecodeStatus DeliverPackets(TPacketDelivery& d, TDecoder& decoder, uint8_t* out, size_t capacity,
                             size_t& produced) {
  produced = 0;
  const size_t frameBytes = size_t{d.Channels} * 2;
  if (d.Delivered >= d.SampleCount) return TDecodeStatus::Ok;
  if (d.Damaged) return TDecodeStatus::Damaged;
  if (capacity < frameBytes) return TDecodeStatus::Unsupported;
  size_t room = capacity / frameBytes;
  while (room > 0 && d.Delivered < d.SampleCount) {
    const uint64_t wanted = std::min<uint64_t>(room, d.SampleCount - d.Delivered);
    const size_t ready = d.Ended ? 0 : decoder.Ready();
    size_t take = 0;
    if (ready > 0) {
      take = static_cast<size_t>(std::min<uint64_t>(ready, wanted));
      decoder.Take(out + produced, take);
    } else if (d.Ended) {
      if (d.SampleCount - d.Delivered > kMaxSilentTailFrames) {
        d.Damaged = true;
        break;
      }
      take = static_cast<size_t>(wanted);
      std::memset(out + produced, 0, take * frameBytes);
    } else {
      if (!decoder.DecodeNext(d.Ended)) {
        d.Damaged = true;
        break;
      }
      continue;
    }
    produced += take * frameBytes;
    room -= take;
    d.Delivered += take;
  }
  if (d.Damaged && produced == 0) return TDecodeStatus::Damaged;
  return TDecodeStatus::Ok;
}
