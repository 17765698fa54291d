// Buffered input, the block decoder base and the choice of decoder by codec.
#include "decode/Codecs.h"

#include "format/CodecTable.h"

#include <algorithm>
#include <cstring>

// Turns the stored bytes of a sub-sound into frames of audio in layers. TInput makes
// bounds-checked reads from one byte range, TChannelFrames uses one or more of them to lay out a
// block's frames channel by channel, and TBlockDecoder hands out the blocks its subclasses decode
// in whatever number of frames fits the caller's buffer. CreateDecoder picks the decoder by codec.
// TBlockDecoder keeps its position between reads until Restart takes it back to the first block.
TInput::TInput(TByteSource& source, uint64_t start, uint64_t size, size_t bufferSize)
    : source_(source), start_(start), size_(size), buffer_(bufferSize) {}

bool TInput::Get(uint64_t position, uint8_t* dest, size_t count) {
  // The order matters: size_ - count would wrap round if count were larger than the range.
  if (count > size_ || position > size_ - count) return false;
  // With 100 bytes buffered from position 50, 20 bytes at 120 are copied from index 70; 40 bytes
  // at 120 find only 30 left and go on to a refill.
  if (position >= bufferPosition_ && position - bufferPosition_ <= bufferLength_ &&
      count <= bufferLength_ - (position - bufferPosition_)) {
    std::memcpy(dest, buffer_.data() + (position - bufferPosition_), count);
    return true;
  }
  if (count > buffer_.size()) {
    return source_.ReadAt(start_ + position, dest, count) == count;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - position));
  bufferPosition_ = position;
  // A short read leaves the length at what arrived, so later hits cannot return bytes that were
  // not read.
  bufferLength_ = source_.ReadAt(start_ + position, buffer_.data(), want);
  if (bufferLength_ < count) return false;
  std::memcpy(dest, buffer_.data(), count);
  return true;
}

TChannelFrames::TChannelFrames(const TSubSound& sound, TByteSource& source, uint32_t frameBytes,
                               uint32_t framesPerBlock, uint32_t unitBytes)
    : channels_(sound.Channels),
      frameBytes_(frameBytes),
      unitBytes_(unitBytes),
      sequential_(sound.ChannelsSequential && sound.Channels > 1),
      frames_(size_t{frameBytes} * sound.Channels) {
  if (!sequential_) {
    inputs_.emplace_back(source, sound.DataOffset, sound.DataSize);
    // Units of a whole frame already lie channel by channel. stored_ then stays empty, which tells
    // Read to fill frames_ directly.
    if (unitBytes_ < frameBytes_ && channels_ > 1) stored_.resize(frames_.size());
    return;
  }
  // Rounded up to whole blocks: 30 frames at 14 per block and 8 bytes per frame take 3 blocks, so
  // channel 1 starts at byte 24.
  const uint64_t channelBytes =
      (uint64_t{sound.FrameCount} + framesPerBlock - 1) / framesPerBlock * frameBytes;
  for (uint32_t c = 0; c < channels_; ++c) {
    const uint64_t start = uint64_t{c} * channelBytes;
    // A channel that would start past the data gets an empty range, so its reads fail.
    const uint64_t size = start < sound.DataSize ? sound.DataSize - start : 0;
    inputs_.emplace_back(source, sound.DataOffset + start, size, 4096);
  }
}

bool TChannelFrames::Read(uint64_t block) {
  if (sequential_) {
    for (uint32_t c = 0; c < channels_; ++c) {
      if (!inputs_[c].Get(block * frameBytes_, frames_.data() + size_t{c} * frameBytes_,
                          frameBytes_))
        return false;
    }
    return true;
  }
  if (stored_.empty())
    return inputs_[0].Get(block * frames_.size(), frames_.data(), frames_.size());
  if (!inputs_[0].Get(block * stored_.size(), stored_.data(), stored_.size())) return false;
  // Unit u of channel c is stored at (u * channels + c) * unitBytes.
  const uint8_t* from = stored_.data();
  // With 2 channels, 8-byte frames and 2-byte units, unit 1 of channel 1 comes from byte 6 and
  // goes to byte 10 of frames_.
  for (uint32_t u = 0; u < frameBytes_ / unitBytes_; ++u) {
    for (uint32_t c = 0; c < channels_; ++c) {
      uint8_t* to = frames_.data() + size_t{c} * frameBytes_ + size_t{u} * unitBytes_;
      for (uint32_t b = 0; b < unitBytes_; ++b) *to++ = *from++;
    }
  }
  return true;
}

bool DecodableChannels(const TSubSound& sound, TDecodeStatus& status) {
  if (sound.Channels != 0 && sound.Channels <= kFsbMaxChannels) return true;
  status = sound.Channels == 0 ? TDecodeStatus::Damaged : TDecodeStatus::Unsupported;
  return false;
}

TBlockDecoder::TBlockDecoder(uint32_t channels, uint64_t totalFrames, uint32_t framesPerBlock)
    : channels_(channels),
      totalFrames_(totalFrames),
      framesPerBlock_(framesPerBlock),
      samples_(size_t{framesPerBlock} * channels) {}

TDecodeStatus TBlockDecoder::Restart() {
  position_ = 0;
  // No block has this number, so block 0 is decoded again even if it is still held. Otherwise a
  // decoder with state would reach block 1 without having passed block 0.
  decodedBlock_ = UINT64_MAX;
  ResetState();
  return TDecodeStatus::Ok;
}

TDecodeStatus TBlockDecoder::Read(uint8_t* out, size_t capacity, size_t& produced) {
  produced = 0;
  const size_t frameBytes = size_t{2} * channels_;
  while (position_ < totalFrames_ && capacity - produced >= frameBytes) {
    const uint64_t block = position_ / framesPerBlock_;
    if (block != decodedBlock_) {
      const TDecodeStatus status = DecodeBlock(block, samples_.data());
      if (status != TDecodeStatus::Ok) return status;
      decodedBlock_ = block;
    }
    const uint32_t inBlock = static_cast<uint32_t>(position_ % framesPerBlock_);
    // The nearest limit wins: block, sound or buffer. At position 30 of 100 with 28 frames per
    // block and room for 50, that is min(26, 70, 50) = 26.
    const uint64_t frames = std::min<uint64_t>(
        {uint64_t{framesPerBlock_ - inBlock}, totalFrames_ - position_,
         (capacity - produced) / frameBytes});
    const int16_t* from = samples_.data() + size_t{inBlock} * channels_;
    uint8_t* to = out + produced;
    const size_t count = static_cast<size_t>(frames) * channels_;
    for (size_t i = 0; i < count; ++i) {
      const uint16_t v = static_cast<uint16_t>(from[i]);
      to[2 * i] = static_cast<uint8_t>(v);
      to[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    position_ += frames;
    produced += count * 2;
  }
  return TDecodeStatus::Ok;
}

std::unique_ptr<IDecoder> CreateDecoder(const TSubSound& sound, TByteSource& source,
                                        TDecodeStatus& status) {
  if (sound.Channels == 0) {
    status = TDecodeStatus::Damaged;
    return nullptr;
  }
  status = TDecodeStatus::Unsupported;
  if (!CodecDecoded(sound.Codec)) return nullptr;
  // Which of the decoders below serves each codec the table marks as decoded.
  switch (sound.Codec) {
    case fsbcodec::GcAdpcm: return CreateDspAdpcmDecoder(sound, source, status);
    case fsbcodec::ImaAdpcm: return CreateImaAdpcmDecoder(sound, source, status);
    case fsbcodec::Vag: return CreateVagDecoder(sound, source, status);
    case fsbcodec::Fadpcm: return CreateFadpcmDecoder(sound, source, status);
    case fsbcodec::Mpeg: return CreateMpegDecoder(sound, source, status);
    case fsbcodec::Vorbis: return CreateVorbisDecoder(sound, source, status);
    case fsbcodec::Opus: return CreateOpusDecoder(sound, source, status);
    // Any codec marked as decoded but without a case above ends up here, so a new compressed codec
    // needs its own case.
    default: return CreatePcmDecoder(sound, source, status);
  }
}
