// Buffered input, the block decoder base and the choice of decoder by codec.
#include "decode/Codecs.h"

#include "format/CodecTable.h"

#include <algorithm>
#include <cstring>

TInput::TInput(TByteSource& source, uint64_t start, uint64_t size, size_t bufferSize)
    : source_(source), start_(start), size_(size), buffer_(bufferSize) {}

bool TInput::Get(uint64_t position, uint8_t* dest, size_t count) {
  if (count > size_ || position > size_ - count) return false;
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
  bufferLength_ = source_.ReadAt(start_ + position, buffer_.data(), want);
  if (bufferLength_ < count) return false;
  std::memcpy(dest, buffer_.data(), count);
  return true;
}

std::vector<TInput> ChannelInputs(const TSubSound& sound, TByteSource& source, bool sequential,
                                  uint64_t channelBytes) {
  std::vector<TInput> inputs;
  if (!sequential) {
    inputs.emplace_back(source, sound.DataOffset, sound.DataSize);
    return inputs;
  }
  for (uint32_t c = 0; c < sound.Channels; ++c) {
    const uint64_t start = uint64_t{c} * channelBytes;
    const uint64_t size = start < sound.DataSize ? sound.DataSize - start : 0;
    inputs.emplace_back(source, sound.DataOffset + start, size, 4096);
  }
  return inputs;
}

TBlockDecoder::TBlockDecoder(uint32_t channels, uint64_t totalFrames, uint32_t framesPerBlock)
    : channels_(channels),
      totalFrames_(totalFrames),
      framesPerBlock_(framesPerBlock),
      samples_(size_t{framesPerBlock} * channels) {}

TDecodeStatus TBlockDecoder::Restart() {
  position_ = 0;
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
    default: return CreatePcmDecoder(sound, source, status);
  }
}
