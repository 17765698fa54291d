// The decoders of this library for PCM and the ADPCM kinds, the codec dispatch, and the
// buffered, bounds-checked input they read the stored bytes through.
#pragma once

#include "decode/Decoder.h"
#include "format/FsbLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Sequential reads of one byte range of the bank through a buffer; a read that reaches outside
// the range or past the end of the file fails instead of delivering made-up bytes.
class TInput {
 public:
  TInput(TByteSource& source, uint64_t start, uint64_t size, size_t bufferSize = 65536);
  // Copies count bytes from position (relative to the range start); false when they are not
  // all there.
  bool Get(uint64_t position, uint8_t* dest, size_t count);
  uint64_t Size() const { return size_; }

 private:
  TByteSource& source_;
  uint64_t start_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferPosition_ = 0;
  size_t bufferLength_ = 0;
};

// The stored frames of an ADPCM sub-sound whose blocks hold a frame of frameBytes for each
// channel, framesPerBlock frames of audio each: its channels stored one after the other (one
// input per channel, each through a buffer of its own so they do not evict each other), or
// interleaved in units of unitBytes (one input over all the data).
class TChannelFrames {
 public:
  TChannelFrames(const TSubSound& sound, TByteSource& source, uint32_t frameBytes,
                 uint32_t framesPerBlock, uint32_t unitBytes);
  // Reads the frames of block number block; false when they are not all there.
  bool Read(uint64_t block);
  // The frame of channel c in the block read last.
  const uint8_t* Frame(uint32_t c) const { return frames_.data() + size_t{c} * frameBytes_; }

 private:
  uint32_t channels_;
  uint32_t frameBytes_;
  uint32_t unitBytes_;
  bool sequential_;
  std::vector<TInput> inputs_;
  std::vector<uint8_t> stored_;  // an interleaved block as stored
  std::vector<uint8_t> frames_;  // channel by channel
};

// True when sound has channels a decoder can be made for, one up to as many as a bank holds;
// else status says why (none is damage, more is not supported).
bool DecodableChannels(const TSubSound& sound, TDecodeStatus& status);

// Base of the decoders that turn fixed blocks of stored bytes into blocks of 16-bit frames.
// Blocks are asked for in order from the first one after each Restart.
class TBlockDecoder : public IDecoder {
 public:
  uint32_t Bits() const override { return 16; }
  TDecodeStatus Restart() override;
  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override;

 protected:
  TBlockDecoder(uint32_t channels, uint64_t totalFrames, uint32_t framesPerBlock);
  // Decodes block number block into samples (framesPerBlock frames, channels interleaved).
  virtual TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) = 0;
  virtual void ResetState() {}
  uint32_t channels_;

 private:
  uint64_t totalFrames_;
  uint32_t framesPerBlock_;
  uint64_t position_ = 0;
  uint64_t decodedBlock_ = UINT64_MAX;
  std::vector<int16_t> samples_;
};

inline int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

std::unique_ptr<IDecoder> CreatePcmDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateImaAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateDspAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateFadpcmDecoder(const TSubSound& sound, TByteSource& source,
                                              TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateVagDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status);

// Picks the decoder for the sub-sound's codec; nullptr with Unsupported for codecs the codec table
// does not mark as decoded.
std::unique_ptr<IDecoder> CreateDecoder(const TSubSound& sound, TByteSource& source,
                                        TDecodeStatus& status);
